// Drawing the height field: the level-of-detail tree (graphics/terrain_lod.h)
// covered by ground textures composed at run time from the surface tiles,
// the decals and the terrain's shading: six rings of 4 x 4 small textures
// around the camera and one texture per 128 x 128-sample block for the
// distance. Textures are composed on the CPU (method 1, "upload"), by the GPU
// into the back buffer (2, "copy") or into the texture through a framebuffer
// object (3, "direct"), optionally with per-pixel lighting (shader terrain).
#pragma once
#include <cstdint>

#include "base/vector.h"
#include "graphics/terrain_lod.h"

struct Terrain;

constexpr int terrain_ring_levels = 6;
constexpr int terrain_ring_textures = 16;  // a 4 x 4 window per level
constexpr int terrain_block_level = 6;     // blocks count as ring level 6
constexpr int terrain_block_samples = 128;

struct RingTexture {
  unsigned id, normal_id, specular_id;
  int column, row;  // texture index within its level's grid
  bool ready;
  int dirty;  // 0 clean, else the frame it became dirty
};

struct BlockTexture {
  unsigned id, normal_id, specular_id;
  int state;  // -1 compose at once, 0 clean, else the frame it became dirty
};

struct BaseTexture {
  unsigned id;
  int first_x, first_z;  // sample at texel (0, 0): the core start minus 64
  int size;              // texels per side
  bool dirty;
};

struct TerrainDecal {
  unsigned texture, normal_texture, specular_texture;
  const uint8_t* image;  // CPU picture for the upload method
  int image_width, image_height, image_channels;
  float x, z, angle, size, aspect;
  float sine, cosine;
};

struct TerrainRenderStats {
  int vertices;           // "Ground polygons"
  int composed;           // tile quads and decals drawn into ground textures ("Decals")
  int oldest_dirty_age;   // "Terrain texture age"
  int dirty_bases;        // "Reshades pending"
};

struct TerrainRenderState {
  int method;          // 1 upload, 2 copy, 3 direct
  bool shaders;        // shader terrain: normal and specular textures, packed normals
  int texture_size;    // S
  bool mipmaps;        // ground mipmaps on and possible
  int first_ring;      // finest ring level in use (6: none)
  int frame;           // frames since load, for dirty stamps (starts at 1)

  TerrainLod lod;
  RingTexture rings[terrain_ring_levels][terrain_ring_textures];
  int origin[terrain_ring_levels][2];
  BlockTexture* blocks;
  int blocks_per_side;
  BaseTexture* bases;
  int bases_per_side;
  int base_cursor;  // round-robin position of the base refresh

  Vector<TerrainDecal> decals;
  Vector<int> decal_buckets[64];  // 8 x 8 over the terrain, by bounding box

  // Per-surface extras of shader terrain and the upload method.
  unsigned* surface_normals;
  unsigned* surface_speculars;
  int* surface_channels;  // of the CPU pictures (upload method)
  unsigned flat_normal, no_specular;  // stand-ins for missing pictures

  unsigned framebuffer;  // method 3
  bool radeon_x1270;     // big decals drawn in pieces

  // Camera, written each frame by the frame renderer.
  float eye[3], forward[3];
  int eye_cell[2];
  int octant;  // bit 0 x >= 0, bit 1 y >= 0, bit 2 z >= 0 of the forward direction

  TerrainRenderStats stats;
};

// Terrain load steps (called by the terrain loader).
// Fixes the texture method from the "Terrain Rendering Method" choice and
// shows which one is in use.
void choose_terrain_texture_method(Terrain& terrain, int render_method);
// Whether this terrain is drawn with shader terrain (and so needs packed normals).
bool terrain_uses_shaders(const Terrain& terrain);
// Builds the error pyramid from the loaded heights (unlimited budget).
void build_terrain_lod(Terrain& terrain);
// "Creating low detail textures" (base textures) and "Creating LOD textures"
// (ring and block placeholders); false with "Error creating low LOD textures".
bool create_terrain_textures(Terrain& terrain);
// Frees the pyramid and deletes every texture of the terrain.
void release_terrain_render(Terrain& terrain);

// Decals (the terrain load's "decals" file, the editor).
int add_terrain_decal(Terrain& terrain, const char* texture_name, float x, float z, float angle, float size,
                      float aspect);
void remove_terrain_decal(Terrain& terrain, int index);

// The main loop's background work: a slice of the error pyramid every pass,
// one base texture every 2^reshade_delay passes.
void terrain_background_work(Terrain& terrain, int64_t pass, int reshade_delay);
// Continues the error pyramid; true when a build finished (or none was due).
bool terrain_build_error_pyramid(Terrain& terrain, int64_t budget);
// Re-uploads up to count dirty base textures (0: all), round-robin, and stamps
// the ring and block textures over them dirty.
void refresh_base_textures(Terrain& terrain, int count);

// A rectangle of samples changed (deformation, editor).
void mark_terrain_dirty(Terrain& terrain, int x0, int z0, int x1, int z1);
void mark_all_terrain_dirty(Terrain& terrain);

// Per frame: the camera, then the texture work, then drawing.
void set_terrain_camera(Terrain& terrain, const float eye[3], const float forward[3]);
void update_terrain_textures(Terrain& terrain);
void draw_terrain(Terrain& terrain);

// Helpers of the texture windows, exposed for tests.
// The window origin of ring level t (texture units) for an eye cell.
int ring_origin(int eye_cell, int t, int level);
// Base textures per side and the texel size of base k.
int base_textures_per_side(int level);
int base_texture_size(int level, int k);
// The placeholder checkerboard value of texel (x, y) of ring level t (0 ... 255);
// blocks use level 6 (black squares of 16 texels).
uint8_t placeholder_texel(int t, int x, int y);
