// The terrain's level-of-detail quadtree: per-node error radii built in
// slices and kept current while the ground deforms, the split decisions made
// every frame around the eye, and the crack-free fans the ground is drawn
// with. Nothing here touches GL, so the mesh rules are tested without a window.
//
// Level d of a level-N terrain has 2^d x 2^d nodes; node (a, b) covers the
// samples a*s ... (a+1)*s in x (likewise z) with s = 2^(N+1-d), so a leaf
// (level N) covers 2 x 2 cells around a sample with both indices odd. Nodes
// are numbered level by level: level d starts at (4^d - 1) / 3.
#pragma once
#include <cstdint>

struct Terrain;

struct TerrainLod {
  int level;       // N
  int node_count;  // (4^(N+1) - 1) / 3
  float extent;
  float tolerance;     // height error per unit of radius
  float* radii;        // split radius^2 per node, what refinement reads
  float* building;     // the array under construction
  uint64_t* split;     // split bits, rebuilt every frame

  // Builder position: level, node within the level, row within the node and
  // the largest error of the node so far.
  bool build_active;
  int build_level, build_node, build_row;
  float build_error;
};

inline int lod_level_start(int d) { return int(((int64_t(1) << (2 * d)) - 1) / 3); }
inline int lod_node(int d, int a, int b) { return lod_level_start(d) + a + (b << d); }
inline bool lod_split(const TerrainLod& lod, int node) { return (lod.split[node >> 6] >> (node & 63)) & 1; }

// Allocates the arrays for the terrain's level (radii zero); false for a
// level the tree can't hold.
bool create_terrain_lod(TerrainLod& lod, const Terrain& terrain, float tolerance);
void free_terrain_lod(TerrainLod& lod);

// Continues building the radii for at most `budget` work units (each row of
// samples examined costs 10 plus its length; budget < 0 is unlimited). When
// the array is complete it replaces the current one and true is returned.
// A new build starts when the terrain's change mask has bit 1 set.
bool build_error_pyramid(TerrainLod& lod, Terrain& terrain, int64_t budget);

// The geometric error of one node: the largest distance in height between a
// sample inside it and the triangle of the node's two that holds it.
float node_error(const Terrain& terrain, int level, int d, int a, int b);

// The split bits for an eye at grid cell (cell_x, cell_z) and world (x, z):
// the always-split top levels, the forced 4 x 4 windows around the eye, then
// the distance test from the root.
void refine_terrain(TerrainLod& lod, int cell_x, int cell_z, float eye_x, float eye_z, float spacing);

// The fan owner of a triangle: the split node whose centre it fans around.
struct TerrainFan {
  int d, a, b;
};

// Receives the triangles of the ground, front to back, as sample indices.
struct TerrainMeshSink {
  void (*triangle)(const TerrainFan& fan, const int v[3][2], void* context);
  void* context;
};

// Culling data: the eye, the forward direction and the height range. With
// `cull` off every node is drawn.
struct TerrainView {
  float eye[3];
  float forward[3];
  float min_height, max_height;
  float spacing;
  bool cull;
};

// Walks the split tree depth first from the root, nearest quadrants first, and
// emits every drawn node's fan. Returns the number of triangles.
int emit_terrain_mesh(const TerrainLod& lod, const TerrainView& view, const TerrainMeshSink& sink);
