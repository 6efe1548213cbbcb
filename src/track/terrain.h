// The terrain height field: the grid of heights, what is derived from it
// (normals, shading, packed normals) and the one write through which heights change.
#pragma once
#include <cstdint>

struct SurfaceType;         // track/surfaces.h
struct TerrainRenderState;  // the terrain renderer's LOD pyramid and textures

// Grid levels the allocator accepts. Track files need at least
// terrain_min_file_level, since the renderer's texture blocks number
// 2^(level - 6) per side; smaller grids serve tests and tools.
constexpr int terrain_min_file_level = 6;
constexpr int terrain_max_level = 12;

struct Terrain {
  int level;        // N
  int grid_size;    // Q = 2^(N+1) + 1 samples per side
  float spacing;    // distance between neighbouring samples
  float tile_size;  // 2 * spacing
  float extent;     // spacing * 2^(N+1)
  float min_height;
  float max_height;

  // Row-major: sample (i, j) at i + j * Q. loaded_heights shares the allocation.
  float* heights;
  float* loaded_heights;

  uint8_t* shading;         // RGB per sample at half scale (255 stands for 2)
  uint8_t* shadows;         // 0 none ... 255 full
  uint8_t* packed_normals;  // 3 bytes per sample, only with shader terrain

  // Unit normals of the 2 (Q-1)^2 triangles: row j holds 2 triangles,
  // cell i's first at 2i and its second at 2i + 1.
  float* triangle_normals;
  uint64_t* triangle_dirty;  // one bit per triangle
  uint64_t* shading_dirty;   // one bit per sample
  uint64_t* normal_dirty;    // one bit per sample

  int change_mask;  // 7 after every height write; the renderers clear their bits
  int locked;       // height writes are ignored while non-zero

  // Height range (low, high) of each block of block_cells x block_cells
  // cells, its edge samples included, so contact tests can skip ground that
  // lies out of reach. set_height widens the blocks it touches and marks them
  // for refresh_height_bounds to make exact again; heights written directly
  // (loading, tests) leave the bounds stale until the next refresh.
  float* block_bounds;
  uint64_t* block_dirty;  // one bit per block
  int block_cells;
  int blocks_per_side;
  bool bounds_current;

  // Surface table and tile map, owned by the surface loader (track/surfaces.h).
  SurfaceType* surfaces;
  int surface_count;
  uint8_t* tilemap;

  // Level-of-detail pyramid and textures, owned by the terrain renderer.
  TerrainRenderState* render;
};

// The loaded track's terrain.
extern Terrain g_terrain;

// Allocates the grids for level N: heights all min_height (loaded_heights the
// same), shading black, no shadows, every triangle normal dirty, no sample dirty.
// Frees what the record held first. Returns false (with a message) for a level
// outside 1 ... terrain_max_level or a spacing or range that is not finite and
// positive; running out of memory is fatal.
bool allocate_terrain(Terrain& terrain, int level, float spacing, float min_height, float max_height);

// Frees the arrays this module owns and leaves an empty record. The surface
// table and render state must have been released by their owners.
void release_terrain(Terrain& terrain);

// Copies heights into loaded_heights (right after loading).
void remember_loaded_heights(Terrain& terrain);

// The height of sample (i, j), each index clamped into the grid.
inline float terrain_sample(const Terrain& terrain, int i, int j) {
  int last = terrain.grid_size - 1;
  i = i < 0 ? 0 : (i > last ? last : i);
  j = j < 0 ? 0 : (j > last ? last : j);
  return terrain.heights[i + j * terrain.grid_size];
}

// The surface height at a world position; beyond the edges the edge heights
// continue flat.
float terrain_height(const Terrain& terrain, float x, float z);

// The corners of triangle k (0 or 1) of cell (i, j) as grid indices, in the
// order the collision code and the normal cache use.
void triangle_corners(int i, int j, int k, int corners[3][2]);

// The cached unit normal of triangle k of cell (i, j), pointing up; recomputed
// when its dirty bit is set. The cell must lie inside the grid.
const float* triangle_normal(Terrain& terrain, int i, int j, int k);

// The vertex normal at a grid sample (indices clamped into the grid).
void sample_normal(Terrain& terrain, int i, int j, float normal[3]);

// The cross product of two world-space edges of the triangle under (x, z),
// not normalised, with y >= 0.
void surface_normal(const Terrain& terrain, float x, float z, float normal[3]);

// The only write to heights after loading: widens the range, sets change_mask,
// marks the surrounding samples and triangles dirty. Ignored outside the grid,
// while locked, and for a height that is not finite.
void set_height(Terrain& terrain, int i, int j, float h);

// Makes the block bounds exact: every block when they are stale, else the
// blocks set_height marked.
void refresh_height_bounds(Terrain& terrain);
// Marks the block bounds stale (after heights were written directly).
inline void mark_height_bounds_stale(Terrain& terrain) { terrain.bounds_current = false; }
// The highest and lowest sample among columns i0 ... i1 and rows j0 ... j1
// (clamped into the grid), or a wider range holding them. False when the
// bounds are stale or missing.
bool sample_height_range(const Terrain& terrain, int i0, int i1, int j0, int j1, float& low, float& high);

// Marks every sample's shading and packed normal for recomputation.
void mark_all_samples_dirty(Terrain& terrain);

// Recomputes shading (and packed normals, where they exist) of the dirty
// samples and clears their bits. The sun vector points toward the sun; colours
// are in 0 ... 2 like the stored shading.
void refresh_terrain_samples(Terrain& terrain, const float sun[3], const float sun_colour[3], const float ambient[3]);

// The packed form of a unit normal and a shadow value (three bytes).
void pack_normal(const float normal[3], uint8_t shadow, uint8_t packed[3]);

// Allocates packed_normals (shader terrain) and fills it for every sample.
void create_packed_normals(Terrain& terrain);
