// Ground kinds: the surface table read from "tileinfo" (or the older
// "texturelist"), the tile map that names a surface per 2 x 2 height cells,
// the transition codes that let one surface blend into another, and painting.
#pragma once
#include <cstddef>
#include <cstdint>

struct Terrain;

constexpr int max_surface_types = 256;
constexpr int max_friction_points = 8;
constexpr int max_roll_resist_points = 8;
constexpr int max_roost_types = 4;
constexpr int max_erode_limits = 8;
constexpr int surface_name_length = 47;
constexpr int surface_path_bytes = 256;  // texture names, terminating zero included
// Speed of an unused friction point.
constexpr float unused_friction_speed = 1048576.0f;

struct FrictionPoint {
  float coefficient;
  float speed;
};

struct RollResistPoint {
  float a, b, c;
};

enum RoostKind { roost_disabled = 0, roost_dirt = 1, roost_splash = 2 };

// One kind of dirt a spinning rear wheel throws.
struct RoostType {
  int kind;          // RoostKind
  unsigned texture;  // texture id, 0 until loaded
  float count;
  float dig;  // accepted and kept; nothing reads it
  float slip_threshold;
  float slow_angle, fast_angle;  // radians
  float slow_speed, fast_speed;
  float size, grow, drag, vscale, randomize;
  uint8_t r, g, b, a;
  int8_t fade_r, fade_g, fade_b, fade_a;  // change per tic
  char texture_name[surface_path_bytes];
};

// How the ground of a surface deforms under the wheels (44 four-byte values).
struct ErosionParams {
  float erode_depth;
  float erode_lower, erode_upper;
  float erode_displacement;
  float erode_radius;
  float erode_inner_depth, erode_inner_radius;
  float erode_min_slope, erode_max_slope;
  float erode_off_speed, erode_on_speed;
  float erode_slip_lower, erode_slip_upper;
  float erode_slip_base_scale, erode_slip_scale;
  float erode_downhill_scale;
  // Depth limits: depths strictly increasing, with the outer and inner crater factors.
  float erode_limit_depth[max_erode_limits];
  float erode_limit_outer[max_erode_limits];
  float erode_limit_inner[max_erode_limits];
  float erode_project_to_ground;
  float erode_lateral_scale;
  float erode_front_scale;
  int erode_limit_count;
};

struct SurfaceType {
  char name[surface_name_length + 1];
  unsigned texture;  // ground texture id, 0 until loaded (or without a texture)
  // CPU pixels of the ground texture for the software terrain method (its renderer fills them).
  const uint8_t* image;
  int image_width, image_height;

  int slip_function;  // 0 ... 2; other values behave like 0
  FrictionPoint friction[max_friction_points];            // sorted by speed
  int friction_count;                                     // points given (at least 1)
  RollResistPoint roll_resist[max_roll_resist_points];    // sorted by c
  int roll_resist_count;                                  // points given (at least 1)
  RoostType roost[max_roost_types];
  ErosionParams erosion;
  // base index * 65536 + other index * 256 + corner mask; -256 matches nothing.
  int transition;

  char texture_path[surface_path_bytes];  // the texture as written in the file
  char texture_file[surface_path_bytes];  // its file name without directories
};

// Defaults of a "tileinfo" block: no roost, default friction, rolling
// resistance and erosion.
void surface_defaults(SurfaceType& surface);
void roost_defaults(RoostType& roost);
void erosion_defaults(ErosionParams& erosion);

// A surface that stands in when a terrain has no surface table.
const SurfaceType& default_surface();

// The index of the surface under a world position: tile column and row
// clamped into the map. 0 when the terrain has no tile map.
int surface_at(const Terrain& terrain, float x, float z);
// The surface record under a world position (default_surface() without a table).
const SurfaceType& surface_type_at(const Terrain& terrain, float x, float z);

// Warnings of the text readers go here (and to the log); tests collect them.
struct SurfaceWarnings {
  void (*warn)(const char* text, void* context);
  void* context;
};

// Parses "tileinfo" text into table (room for max_surface_types), returning
// the number of surfaces. Texture names are recorded, not loaded.
int parse_tileinfo(const char* text, size_t length, SurfaceType* table, const SurfaceWarnings* warnings);
// Parses the older one-line-per-surface "texturelist".
int parse_texturelist(const char* text, size_t length, SurfaceType* table);

// Fills every surface's transition code from the texture file names.
void compute_transitions(SurfaceType* table, int count);
// The surface type (base or other) of corner 8, 4, 2 or 1 of a surface.
int corner_type(const SurfaceType& surface, int corner);

// Sets cell (u, v) to surface s and adapts the neighbours' transition surfaces.
void paint_tile(Terrain& terrain, int u, int v, int s);

// Replaces every tile map byte that names no surface by the last surface.
void clamp_tilemap(uint8_t* tilemap, size_t cells, int surface_count);

// Loading inside the terrain load: "Loading tileinfo" (tileinfo, else
// texturelist) and "Loading tilemap". Both show a message naming the file and
// return false on failure. load_surfaces loads the ground pictures too: as
// CPU images for the software terrain method, else as textures.
bool load_surfaces(Terrain& terrain, const char* track_dir, bool software_method);
bool load_tilemap(Terrain& terrain, const char* track_dir);
// Reads the tile map of a level-`level` terrain (one byte per 2 x 2 height
// cells, 4^level bytes) into `tilemap`; returns the bytes there were, and
// *extra says whether more followed.
struct Stream;
int64_t read_tilemap(Stream* stream, int level, uint8_t* tilemap, bool* extra);
// Writes "tilemap" into the track directory; false (with a message) on failure.
bool save_tilemap(const Terrain& terrain, const char* track_dir);
// Frees the surface table and the tile map.
void release_surfaces(Terrain& terrain);
