// What the track asks of the texture and model tables and of the terrain
// renderer, which sit above it: the program fills in g_track_media at
// start-up. Empty entries load nothing and draw nothing, so tracks load
// without graphics (tools, simulation tests, servers).
#pragma once
#include <cstdint>

struct Model;
struct Terrain;

struct TrackMedia {
  // A texture by "@" name, loaded on first use; 0 when it can't be loaded.
  unsigned (*load_texture)(const char* name);
  // CPU pixels (with their mip chain) of a picture by "@" name; none on failure.
  const uint8_t* (*load_image)(const char* name, int* width, int* height, int* channels);
  // A track reload begins: new texture and model generations, memory count 0.
  void (*begin_generation)();
  // Deletes the textures and models not requested since the reload began.
  void (*purge)();
  // Texture memory of the current track, in bytes.
  int64_t (*texture_bytes)();
  // Fixes how ground textures are made from the "Terrain Rendering Method" choice.
  void (*choose_terrain_method)(Terrain& terrain, int render_method);
  // Whether the terrain is drawn with shader terrain (and so needs packed normals).
  bool (*terrain_uses_shaders)(const Terrain& terrain);
  // Builds the renderer's error pyramid from freshly loaded heights.
  void (*build_terrain_lod)(Terrain& terrain);
  // Creates the ground textures; false, after showing why, when that fails.
  bool (*create_terrain_textures)(Terrain& terrain);
  // Frees the renderer's pyramid and textures of the terrain.
  void (*release_terrain_render)(Terrain& terrain);
  // A model by "@" name and its bounding radius about its origin; none when
  // it can't be loaded.
  Model* (*load_model)(const char* name, float* radius);
  // Whether shader programs are active (statues then load their maps).
  bool (*shaders_active)();
  // Adds a decal to the ground textures: its index, or -1 when its picture
  // can't be loaded.
  int (*add_decal)(Terrain& terrain, const char* texture, float x, float z, float angle, float size, float aspect);
  // A texture's animation starts at a tic, or stops.
  void (*start_animation)(unsigned texture, int64_t tic);
  void (*stop_animation)(unsigned texture);
};

extern TrackMedia g_track_media;

// A texture by data-tree name ("@" added when missing); 0 when it can't be loaded.
unsigned load_track_texture(const char* name);
// CPU pixels of a picture (the software terrain method); none on failure.
const uint8_t* load_track_image(const char* name, int* width, int* height);
// A track reload begins: new texture and model generations, memory count 0.
void begin_track_media_generation();
// Deletes the textures and models no longer requested since the reload.
void purge_track_media();
unsigned long texture_memory_bytes();

// The terrain renderer's load steps through g_track_media (nothing without one).
void choose_track_terrain_method(Terrain& terrain, int render_method);
bool track_terrain_uses_shaders(const Terrain& terrain);
void build_track_terrain_lod(Terrain& terrain);
bool create_track_terrain_textures(Terrain& terrain);
void release_track_terrain_render(Terrain& terrain);
Model* load_track_model(const char* name, float* radius);
bool track_shaders_active();
int add_track_decal(Terrain& terrain, const char* texture, float x, float z, float angle, float size, float aspect);
void restart_track_animation(unsigned old_texture, unsigned new_texture, int64_t tic);
