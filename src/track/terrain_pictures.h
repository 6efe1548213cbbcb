// The pictures the terrain is made of: 16-bit grey heights, the shading
// (PPM) and the shadows (PGM), read and written through the picture layer.
#pragma once
#include <cstdint>

struct TerrainPicture {
  uint8_t* pixels;  // from allocate(), rows top to bottom
  int width, height, channels;
};

// Reads a binary or text PPM/PGM. False when it cannot be opened (*missing
// set) or read (reason set).
bool read_terrain_pnm(const char* name, TerrainPicture& picture, bool* missing, char* reason, int size);
// Reads any PNG as 16-bit grey samples (allocate()d).
bool read_terrain_png16(const char* name, uint16_t** samples, int* width, int* height);
// Writes 16-bit grey samples as PNG, replacing the file only when complete.
bool write_terrain_png16(const char* name, int width, int height, const uint16_t* samples);
void free_terrain_picture(TerrainPicture& picture);
