/*
 * Keeps a quadtree over the terrain heightfield that decides each frame where the ground is drawn
 * finely. build_error_pyramid works from the leaves up, level by level. For each node it measures
 * how far the node's two triangles stray from the samples they cover and turns that into a squared
 * split radius. It fills the building array in budgeted slices, then swaps it into radii.
 * refine_terrain clears the split bits, then sets the always-split top levels, nested windows
 * around the eye's cell and every node whose radius reaches the eye. emit_terrain_mesh walks those
 * bits depth first and sends fan triangles to the sink, adding edge midpoints wherever a finer
 * neighbour needs them. create_terrain_lod must run first.
 */
#include "graphics/terrain_lod.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "track/terrain.h"

namespace {

// The change-mask bit of a terrain that asks for new error radii.
constexpr int lod_change_bit = 1;

// Node n lives in 64-bit word n / 64 at bit n % 64.
inline void set_split(TerrainLod& lod, int node) { lod.split[node >> 6] |= uint64_t(1) << (node & 63); }

// Rounds toward negative infinity: floor_div(-1, 4) is -1, where plain division gives 0.
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Height of the node's triangle over sample (i, j); fu, fw are fractions of the node.
struct NodePlane {
  float h00, h10, h01, h11;
  bool same_parity;
};

NodePlane node_plane(const Terrain& t, int x0, int z0, int s, int a, int b) {
  NodePlane p;
  p.h00 = terrain_sample(t, x0, z0);
  p.h10 = terrain_sample(t, x0 + s, z0);
  p.h01 = terrain_sample(t, x0, z0 + s);
  p.h11 = terrain_sample(t, x0 + s, z0 + s);
  // Neighbouring nodes flip the diagonal in a checkerboard pattern decided by the parity of a + b.
  p.same_parity = ((a ^ b) & 1) == 0;
  return p;
}

inline float plane_height(const NodePlane& p, float fu, float fw) {
  if (p.same_parity) {
    // Diagonal from (low x, low z) to (high x, high z).
    if (fu >= fw) return p.h00 + fu * (p.h10 - p.h00) + fw * (p.h11 - p.h10);
    return p.h00 + fw * (p.h01 - p.h00) + fu * (p.h11 - p.h01);
  }
  // The other diagonal runs from (high x, low z) to (low x, high z). Below it the plane passes
  // through h00, h10 and h01; above it through h11, h01 and h10.
  if (fu + fw <= 1) return p.h00 + fu * (p.h10 - p.h00) + fw * (p.h01 - p.h00);
  return p.h11 + (1 - fu) * (p.h01 - p.h11) + (1 - fw) * (p.h10 - p.h11);
}

float row_error(const Terrain& t, const NodePlane& plane, int x0, int z0, int s, int row) {
  float worst = 0;
  float inv = 1.0f / float(s);
  float fw = float(row) * inv;
  // Heights are stored row-major by z, so the node's row starts grid_size floats per row in and x0
  // across. The row's s + 1 samples include both edges.
  const float* heights = t.heights + size_t(z0 + row) * size_t(t.grid_size) + size_t(x0);
  for (int k = 0; k <= s; ++k) {
    float e = fabsf(heights[k] - plane_height(plane, float(k) * inv, fw));
    if (e > worst) worst = e;
  }
  return worst;
}

// Offsets of the 8 finer nodes that touch a node's four children from outside,
// relative to its first child.
const int outside_offsets[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};

float finished_value(const TerrainLod& lod, int d, int a, int b, float error) {
  // Half the diagonal of a node whose side is extent / 2^d.
  float half_diagonal = 0.7071067811865476f * lod.extent * ldexpf(1.0f, -d);
  float r = error / lod.tolerance + half_diagonal;
  // The value is stored squared so it compares directly with squared distances in distance_test.
  // Example: extent 1024, d 2, error 2 and tolerance 0.5 give r = 4 + 181.0 and v about 34200.
  float v = r * r;
  if (d < lod.level) {
    int side = 1 << (d + 1);
    float m = 0;
    for (const auto& o : outside_offsets) {
      int ca = 2 * a + o[0], cb = 2 * b + o[1];
      if (ca < 0 || cb < 0 || ca >= side || cb >= side) continue;
      // These finer nodes belong to neighbouring parents. They are already built because finer
      // levels finish first, and the largest of them, widened by a fixed multiple of the child
      // size, can raise this node's value.
      float value = lod.building[lod_node(d + 1, ca, cb)];
      if (value > m) m = value;
    }
    float reach = sqrtf(m) + ldexpf(1.0f, -(d + 1)) * lod.extent * 3.1622777f * 0.50048828125f;
    if (reach * reach > v) v = reach * reach;
    // A parent's value never falls below a child's, so any node that splits by distance has a
    // split parent and the recursion reaches it.
    for (int k = 0; k < 4; ++k) {
      float child = lod.building[lod_node(d + 1, 2 * a + (k & 1), 2 * b + (k >> 1))];
      if (child > v) v = child;
    }
  }
  return v;
}

}  // namespace

bool create_terrain_lod(TerrainLod& lod, const Terrain& terrain, float tolerance) {
  free_terrain_lod(lod);
  if (terrain.level < 1 || terrain.level > terrain_max_level) return false;
  lod.level = terrain.level;
  // All levels from 0 to N. Example: N 2 gives (64 - 1) / 3 = 21 nodes, which is 1 + 4 + 16.
  lod.node_count = lod_level_start(terrain.level + 1);
  lod.extent = terrain.extent;
  // A positive floor keeps the division in finished_value finite.
  lod.tolerance = tolerance > 0 ? tolerance : 1e-6f;
  lod.radii = static_cast<float*>(allocate_zeroed(size_t(lod.node_count), sizeof(float)));
  lod.building = static_cast<float*>(allocate_zeroed(size_t(lod.node_count), sizeof(float)));
  lod.split = static_cast<uint64_t*>(allocate_zeroed(size_t(lod.node_count + 63) / 64, sizeof(uint64_t)));
  // Allocation failure ends the program, so the function returns false only for a level the tree
  // can't hold.
  if (!lod.radii || !lod.building || !lod.split) fatal_out_of_memory();
  return true;
}

void free_terrain_lod(TerrainLod& lod) {
  release(lod.radii);
  release(lod.building);
  release(lod.split);
  // Zeroing clears the released pointers and the builder state, so a later create or build starts
  // fresh.
  memset(&lod, 0, sizeof lod);
}

float node_error(const Terrain& t, int level, int d, int a, int b) {
  // Example: level 3 and d 3 give s 2, the leaf's 3 x 3 samples.
  int s = 1 << (level + 1 - d);
  int x0 = a * s, z0 = b * s;
  NodePlane plane = node_plane(t, x0, z0, s, a, b);
  float worst = 0;
  for (int row = 0; row <= s; ++row) {
    float e = row_error(t, plane, x0, z0, s, row);
    if (e > worst) worst = e;
  }
  return worst;
}

bool build_error_pyramid(TerrainLod& lod, Terrain& t, int64_t budget) {
  // With nothing to build, the call counts as finished.
  if (!lod.radii || !t.heights) return true;
  if (!lod.build_active) {
    if (!(t.change_mask & lod_change_bit)) return true;
    // The bit is cleared when the build starts, so a change during the build sets it again and a
    // fresh build follows this one.
    t.change_mask &= ~lod_change_bit;
    lod.build_active = true;
    lod.build_level = lod.level;
    lod.build_node = 0;
    lod.build_row = 0;
    lod.build_error = 0;
  }
  int64_t spent = 0;
  while (lod.build_level >= 0) {
    int d = lod.build_level;
    int side = 1 << d;
    int s = 1 << (lod.level + 1 - d);
    while (lod.build_node < side * side) {
      // Nodes run row-major within the level, the same order lod_node uses.
      int a = lod.build_node & (side - 1), b = lod.build_node >> d;
      int x0 = a * s, z0 = b * s;
      NodePlane plane = node_plane(t, x0, z0, s, a, b);
      while (lod.build_row <= s) {
        // The budget is checked before every row, so a slice stops between rows and later resumes
        // at build_row with build_error kept. Example: with budget 100 and s 8, each row costs 19
        // and six rows run (spent 95 still allows a sixth, which reaches 114).
        if (budget >= 0 && spent >= budget) return false;
        float e = row_error(t, plane, x0, z0, s, lod.build_row);
        if (e > lod.build_error) lod.build_error = e;
        spent += 10 + s + 1;
        ++lod.build_row;
      }
      // finished_value reads the finer level from building, which is why the levels run from N
      // down to the root.
      lod.building[lod_node(d, a, b)] = finished_value(lod, d, a, b, lod.build_error);
      lod.build_row = 0;
      lod.build_error = 0;
      ++lod.build_node;
    }
    lod.build_node = 0;
    --lod.build_level;
  }
  // Every node was rewritten, so the old radii array can serve as the next building array.
  float* finished = lod.building;
  lod.building = lod.radii;
  lod.radii = finished;
  lod.build_active = false;
  return true;
}

namespace {

struct RefineContext {
  TerrainLod* lod;
  float eye_x, eye_z, spacing;
};

void distance_test(RefineContext& c, int d, int a, int b) {
  TerrainLod& lod = *c.lod;
  int node = lod_node(d, a, b);
  float s = float(1 << (lod.level + 1 - d)) * c.spacing;
  float dx = (float(a) + 0.5f) * s - c.eye_x, dz = (float(b) + 0.5f) * s - c.eye_z;
  // A node splits when it is already forced, or when its squared radius exceeds the squared
  // horizontal distance from its centre to the eye.
  if (!lod_split(lod, node) && !(lod.radii[node] > dx * dx + dz * dz)) return;
  set_split(lod, node);
  // Leaves are marked but have no children to test.
  if (d == lod.level) return;
  // Only split nodes recurse, so subtrees far from the eye are skipped.
  for (int k = 0; k < 4; ++k) distance_test(c, d + 1, 2 * a + (k & 1), 2 * b + (k >> 1));
}

}  // namespace

void refine_terrain(TerrainLod& lod, int cell_x, int cell_z, float eye_x, float eye_z, float spacing) {
  if (!lod.split) return;
  int n = lod.level;
  // All bits are cleared each frame; nothing carries over from the last eye position.
  memset(lod.split, 0, sizeof(uint64_t) * (size_t(lod.node_count + 63) / 64));
  // Nodes larger than a texture block are always split.
  if (n >= 5) {
    int always = lod_level_start(n - 5) + 1;
    for (int node = 0; node < always; ++node) set_split(lod, node);
  }
  // Forced windows, finest first, each widened where the finer one reaches its side.
  int finer_sx = 0, finer_ex = 0, finer_sz = 0, finer_ez = 0;
  for (int d = n; d >= 1; --d) {
    int half = 1 << (n - d), side = 1 << d;
    // A node spans 2 * half cells. The window starts one node before the node holding the cell
    // (shifted by half a node) and is four nodes wide.
    int sx = clampi(floor_div(cell_x - half, 2 * half) - 1, 0, side - 4);
    int sz = clampi(floor_div(cell_z - half, 2 * half) - 1, 0, side - 4);
    // At level 1 the side is 2, so the upper bound side - 4 is negative and clampi returns -2;
    // these lines lift it back to 0.
    sx = sx < 0 ? 0 : sx;
    sz = sz < 0 ? 0 : sz;
    int ex = sx + 4, ez = sz + 4;
    if (d < n) {
      // When the finer window reaches exactly this window's edge, this window grows by one node on
      // that side so the finer window is surrounded.
      if (finer_ex == 2 * ex) ++ex;
      if (finer_sx == 2 * sx) --sx;
      if (finer_ez == 2 * ez) ++ez;
      if (finer_sz == 2 * sz) --sz;
    }
    // The widening and the fixed four-node width can run past the grid, so both ends are clamped
    // to 0 ... side.
    sx = clampi(sx, 0, side), ex = clampi(ex, 0, side);
    sz = clampi(sz, 0, side), ez = clampi(ez, 0, side);
    for (int b = sz; b < ez; ++b)
      for (int a = sx; a < ex; ++a) set_split(lod, lod_node(d, a, b));
    finer_sx = sx, finer_ex = ex, finer_sz = sz, finer_ez = ez;
  }
  // The distance test runs after the forced bits, so it also recurses through forced nodes.
  RefineContext c = {&lod, eye_x, eye_z, spacing};
  distance_test(c, 0, 0, 0);
}

namespace {

struct MeshContext {
  const TerrainLod* lod;
  const TerrainView* view;
  const TerrainMeshSink* sink;
  int triangles;
};

bool node_visible(const MeshContext& c, int x0, int z0, int s) {
  const TerrainView& v = *c.view;
  if (!v.cull) return true;
  // Takes the box corner furthest along forward, using the view's whole height range. A node is
  // culled only when even that corner lies behind the eye's plane.
  float x = float(v.forward[0] >= 0 ? x0 + s : x0) * v.spacing;
  float y = v.forward[1] >= 0 ? v.max_height : v.min_height;
  float z = float(v.forward[2] >= 0 ? z0 + s : z0) * v.spacing;
  float along = (x - v.eye[0]) * v.forward[0] + (y - v.eye[1]) * v.forward[1] + (z - v.eye[2]) * v.forward[2];
  return along >= 0;
}

void emit(MeshContext& c, const TerrainFan& fan, const int* p0, const int* p1, const int* p2) {
  int v[3][2] = {{p0[0], p0[1]}, {p1[0], p1[1]}, {p2[0], p2[1]}};
  ++c.triangles;
  // Triangles are counted even when there is no callback.
  if (c.sink->triangle) c.sink->triangle(fan, v, c.sink->context);
}

// Edges 0 N (high z), 1 E (high x), 2 S (low z), 3 W (low x); quadrant k lies
// between edge k and edge k + 1 around the centre: 0 NE, 1 SE, 2 SW, 3 NW.
const int edge_neighbour[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
// Each quadrant's child offset within the 2 x 2 children; quadrant k touches edges k and k + 1.
const int quadrant_child[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};

void draw_node(MeshContext& c, int d, int a, int b) {
  const TerrainLod& lod = *c.lod;
  int s = 1 << (lod.level + 1 - d);
  int x0 = a * s, z0 = b * s, h = s / 2;
  if (!node_visible(c, x0, z0, s)) return;
  int side = 1 << d;
  TerrainFan fan = {d, a, b};
  const int centre[2] = {x0 + h, z0 + h};
  // Perimeter in the order that keeps triangles facing up: edge middles and the
  // corner after each.
  const int mid[4][2] = {{x0 + h, z0 + s}, {x0 + s, z0 + h}, {x0 + h, z0}, {x0, z0 + h}};
  const int corner[4][2] = {{x0 + s, z0 + s}, {x0 + s, z0}, {x0, z0}, {x0, z0 + s}};

  bool child_split[4] = {false, false, false, false};
  if (d < lod.level)
    for (int k = 0; k < 4; ++k)
      child_split[k] = lod_split(lod, lod_node(d + 1, 2 * a + quadrant_child[k][0], 2 * b + quadrant_child[k][1]));
  bool use_mid[4];
  for (int e = 0; e < 4; ++e) {
    int na = a + edge_neighbour[e][0], nb = b + edge_neighbour[e][1];
    // Grid edges always use their midpoint. So do edges shared with a split neighbour at this
    // level, because that neighbour's fan uses the midpoint as a vertex.
    bool outside = na < 0 || nb < 0 || na >= side || nb >= side;
    // A split child next to the edge needs the middle as its corner.
    use_mid[e] = outside || lod_split(lod, lod_node(d, outside ? 0 : na, outside ? 0 : nb)) || child_split[e] ||
                 child_split[(e + 3) & 3];
  }

  // Nearest quadrant first, then its two neighbours, then the opposite one.
  const TerrainView& v = *c.view;
  bool east = v.eye[0] >= float(centre[0]) * v.spacing, north = v.eye[2] >= float(centre[1]) * v.spacing;
  // Starts with the quadrant holding the eye. Example: an eye north-east of the centre gives the
  // order 0, 1, 3, 2.
  int first = north ? (east ? 0 : 3) : (east ? 1 : 2);
  const int order[4] = {first, (first + 1) & 3, (first + 3) & 3, (first + 2) & 3};
  bool edge_done[4] = {false, false, false, false};
  for (int k : order) {
    // A split quadrant is drawn by its child's own fan instead.
    if (child_split[k]) {
      draw_node(c, d + 1, 2 * a + quadrant_child[k][0], 2 * b + quadrant_child[k][1]);
      continue;
    }
    int in = k, out = (k + 1) & 3;
    const int* previous_corner = corner[(k + 3) & 3];
    const int* next_corner = corner[(k + 1) & 3];
    if (use_mid[in]) {
      emit(c, fan, centre, mid[in], corner[k]);
    } else if (!edge_done[in]) {
      emit(c, fan, centre, previous_corner, corner[k]);
      edge_done[in] = true;
    }
    if (use_mid[out]) {
      emit(c, fan, centre, corner[k], mid[out]);
    } else if (!edge_done[out]) {
      emit(c, fan, centre, corner[k], next_corner);
      edge_done[out] = true;
    }
  }
}

}  // namespace

int emit_terrain_mesh(const TerrainLod& lod, const TerrainView& view, const TerrainMeshSink& sink) {
  if (!lod.split) return 0;
  MeshContext c = {&lod, &view, &sink, 0};
  // The root is always drawn; its children are drawn only where their split bits are set.
  draw_node(c, 0, 0, 0);
  return c.triangles;
}
