// The terrain files of a track directory: "terrain.hf" (a text header and
// optional binary heights), "terrain.png", "shadingx2.ppm" / "shading.ppm",
// "shadows.pgm", and the surfaces and tile map that hang on the grid.
#pragma once
#include <cstddef>
#include <cstdint>

struct Terrain;

// Track files give levels 6 ... 11: the renderer's texture blocks need
// 2^(N - 6) per side, and N = 11 (4097 x 4097 samples) is already 16.8
// million heights.
constexpr int terrain_max_file_level = 11;

// The "Terrain Rendering Method" choice that composes ground textures on the CPU.
constexpr int software_terrain_method = 0;

// The terrain header as read from "terrain.hf".
struct TerrainHeader {
  int level;
  float spacing;
  float min_height, max_height;
};

// Loads the terrain of track_dir (no "@", no trailing "/") with the chosen
// terrain rendering method. Every failure shows a message naming the file
// and leaves the record empty.
bool load_terrain(Terrain& terrain, const char* track_dir, int render_method);

// Releases the terrain and everything hanging on it (surfaces, tile map,
// renderer state).
void free_terrain(Terrain& terrain);

// Writes terrain.hf, terrain.png, shading.ppm, shadingx2.ppm and tilemap into
// the track directory (the track editor's save). False with a message on failure.
bool save_terrain(Terrain& terrain, const char* track_dir);

// Reads "terrain.hf": the text header and, after a ":", the binary samples
// into `samples` (*has_samples set once the ":" is seen; without it the
// heights come from "terrain.png"). False with the reason (size bytes) when
// the header is bad or the samples are short; nothing is allocated for
// samples the data do not hold.
struct Stream;
struct GreyPicture;
bool read_terrain_hf(Stream* stream, TerrainHeader* header, GreyPicture* samples, bool* has_samples, char* reason,
                     int size);
bool read_terrain_hf_bytes(const void* bytes, size_t count, TerrainHeader* header, GreyPicture* samples,
                           bool* has_samples, char* reason, int size);

// The grid pictures "shadingx2.ppm" / "shading.ppm" (3 channels) and
// "shadows.pgm" (1): a PPM or PGM of grid_size x grid_size. The picture is
// kept for every fault but `unreadable` (reason set), so the caller can say
// what it was.
enum class GridFault { none, unreadable, wrong_kind, wrong_size };
struct Picture;
GridFault read_grid_picture(Stream* stream, int grid_size, int channels, Picture* picture, char* reason);

// Checks a header; false with the reason when it cannot describe a terrain.
bool terrain_header_ok(const TerrainHeader& header, char* reason, int size);

// The 16-bit sample of a height within the header's range (what save writes).
uint16_t height_sample(float height, float min_height, float max_height);
