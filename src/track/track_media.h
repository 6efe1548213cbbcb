// What the track asks of the texture and model tables: loading by name, the
// generations that let a reload purge what the new track no longer uses, and
// the texture memory count.
#pragma once
#include <cstdint>

// A texture by data-tree name ("@" added when missing); 0 when it can't be loaded.
unsigned load_track_texture(const char* name);
// CPU pixels of a picture (the software terrain method); none on failure.
const uint8_t* load_track_image(const char* name, int* width, int* height);
// A track reload begins: new texture and model generations, memory count 0.
void begin_track_media_generation();
// Deletes the textures and models no longer requested since the reload.
void purge_track_media();
unsigned long texture_memory_bytes();
