/*
 * Keeps a square height field of (2^(level+1)+1)² samples together with caches derived from it:
 * per-triangle normals, per-sample shading bytes and packed normals, and low/high bounds per block
 * of samples. allocate_terrain sizes every array and marks all triangle normals stale. set_height,
 * the per-sample writer here, flags the touched triangles, neighbouring samples and height blocks.
 * The caches catch up lazily: triangle_normal recomputes on read, refresh_terrain_samples rewrites
 * flagged shading and packed normals, and sample_height_range answers only after
 * refresh_height_bounds has run.
 */
#include "track/terrain.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"

Terrain g_terrain;

namespace {

// Bit sets are arrays of 64-bit words, so index 70 is bit 6 of word 1.
inline bool bit_test(const uint64_t* bits, int index) { return (bits[index >> 6] >> (index & 63)) & 1; }
inline void bit_set(uint64_t* bits, int index) { bits[index >> 6] |= uint64_t(1) << (index & 63); }
inline void bit_clear(uint64_t* bits, int index) { bits[index >> 6] &= ~(uint64_t(1) << (index & 63)); }
// Rounds up: 129 samples need 3 words, and the tail bits of the last word belong to no sample.
inline size_t bit_words(size_t count) { return (count + 63) / 64; }

// Each of the q - 1 cells in a row holds two triangles, so triangle k of cell (i, j) has index 2 i
// + k + j times this.
inline int triangles_per_row(const Terrain& t) { return 2 * (t.grid_size - 1); }
inline int triangle_count(const Terrain& t) { return triangles_per_row(t) * (t.grid_size - 1); }
inline int sample_count(const Terrain& t) { return t.grid_size * t.grid_size; }

// Cells per side of a height-bounds block: small enough that a block under a
// bike is mostly ground near it, large enough that the table stays small.
constexpr int height_block_cells = 16;

// The exact range of block (bi, bj), edge samples included.
void measure_block(Terrain& t, int bi, int bj) {
  // Block (bi, bj) spans samples bi b ... bi b + b in x and bj b ... bj b + b in z, so
  // neighbouring blocks share their edge row and column; the pair is stored at bi + bj n.
  int q = t.grid_size, b = t.block_cells;
  float low = t.heights[bi * b + bj * b * q], high = low;
  for (int j = bj * b; j <= bj * b + b; ++j) {
    const float* row = t.heights + size_t(j) * q;
    for (int i = bi * b; i <= bi * b + b; ++i) {
      low = fminf(low, row[i]);
      high = fmaxf(high, row[i]);
    }
  }
  float* bounds = t.block_bounds + 2 * (bi + bj * t.blocks_per_side);
  bounds[0] = low;
  bounds[1] = high;
}

// The blocks whose samples include sample index k: one, or two on a block edge.
inline void blocks_of_sample(const Terrain& t, int k, int& first, int& last) {
  // With b = 16, sample 32 ends block 1 and starts block 2, giving first = 1 and last = 2. Sample
  // 0 has only block 0, and the grid's last sample (n b) is clamped into block n - 1.
  last = k / t.block_cells;
  first = k % t.block_cells == 0 ? last - 1 : last;
  if (first < 0) first = 0;
  if (last > t.blocks_per_side - 1) last = t.blocks_per_side - 1;
}

// An allocation failure ends the program, so callers never get null.
void* zeroed_or_die(size_t bytes) {
  void* block = allocate_zeroed(1, bytes);
  if (!block) fatal_out_of_memory();
  return block;
}

// Grid coordinate of a world coordinate, kept in a range where the int
// conversion is defined; beyond the edges the clamped samples are all equal.
inline float grid_coordinate(float world, float spacing, int q) {
  // The clamp also turns NaN into -2, because fmaxf returns the number, and infinities into the
  // limits, before floorf and the int conversion.
  float u = world / spacing;
  return fminf(fmaxf(u, -2.0f), float(q + 1));
}

}  // namespace

bool allocate_terrain(Terrain& terrain, int level, float spacing, float min_height, float max_height) {
  // Releasing first means a failed call leaves the terrain empty rather than holding arrays of an
  // earlier size.
  release_terrain(terrain);
  if (level < 1 || level > terrain_max_level) {
    show_messagef("Bad height field level %d", level);
    return false;
  }
  if (!std::isfinite(spacing) || spacing <= 0 || !std::isfinite(min_height) || !std::isfinite(max_height) ||
      !(max_height >= min_height)) {
    show_message("Bad height field parameters");
    return false;
  }
  // Level 1 gives q = 5 and level 6 gives q = 129, so each side always has 2^(level+1) cells.
  int q = (1 << (level + 1)) + 1;
  terrain.level = level;
  terrain.grid_size = q;
  terrain.spacing = spacing;
  terrain.tile_size = 2 * spacing;
  terrain.extent = spacing * float(1 << (level + 1));
  terrain.min_height = min_height;
  terrain.max_height = max_height;

  size_t samples = size_t(q) * q;
  // One allocation holds two grids, the live heights followed by loaded_heights, so only heights
  // is released.
  terrain.heights = static_cast<float*>(allocate_or_die(sizeof(float) * samples * 2));
  terrain.loaded_heights = terrain.heights + samples;
  for (size_t k = 0; k < samples * 2; ++k) terrain.heights[k] = min_height;
  terrain.shading = static_cast<uint8_t*>(zeroed_or_die(samples * 3));
  terrain.shadows = static_cast<uint8_t*>(zeroed_or_die(samples));
  terrain.packed_normals = nullptr;

  size_t triangles = size_t(triangle_count(terrain));
  terrain.triangle_normals = static_cast<float*>(zeroed_or_die(sizeof(float) * 3 * triangles));
  terrain.triangle_dirty = static_cast<uint64_t*>(zeroed_or_die(sizeof(uint64_t) * bit_words(triangles)));
  // Every triangle normal starts stale, so the first triangle_normal call computes it.
  memset(terrain.triangle_dirty, 0xff, sizeof(uint64_t) * bit_words(triangles));
  terrain.shading_dirty = static_cast<uint64_t*>(zeroed_or_die(sizeof(uint64_t) * bit_words(samples)));
  terrain.normal_dirty = static_cast<uint64_t*>(zeroed_or_die(sizeof(uint64_t) * bit_words(samples)));
  terrain.change_mask = 7;
  terrain.locked = 0;

  int cells = q - 1;
  // cells is a power of two, so the block size divides it: 128 cells give 8 blocks of 16, and 4
  // cells give one block of 4.
  terrain.block_cells = cells < height_block_cells ? cells : height_block_cells;
  terrain.blocks_per_side = cells / terrain.block_cells;
  size_t blocks = size_t(terrain.blocks_per_side) * size_t(terrain.blocks_per_side);
  terrain.block_bounds = static_cast<float*>(zeroed_or_die(sizeof(float) * 2 * blocks));
  terrain.block_dirty = static_cast<uint64_t*>(zeroed_or_die(sizeof(uint64_t) * bit_words(blocks)));
  // The first refresh_height_bounds measures every block.
  terrain.bounds_current = false;
  return true;
}

void release_terrain(Terrain& terrain) {
  release(terrain.heights);
  release(terrain.shading);
  release(terrain.shadows);
  release(terrain.packed_normals);
  release(terrain.triangle_normals);
  release(terrain.triangle_dirty);
  release(terrain.shading_dirty);
  release(terrain.normal_dirty);
  release(terrain.block_bounds);
  release(terrain.block_dirty);
  // After zeroing, heights is null, which the other functions test before touching the grid.
  memset(&terrain, 0, sizeof terrain);
}

void remember_loaded_heights(Terrain& terrain) {
  if (!terrain.heights) return;
  memcpy(terrain.loaded_heights, terrain.heights, sizeof(float) * sample_count(terrain));
  mark_height_bounds_stale(terrain);
}

// Odd cells (i ^ j odd) are split along the diagonal from (i + 1, j) to (i, j + 1), even cells
// from (i, j) to (i + 1, j + 1). a is the row-j corner off that diagonal, and d the x distance
// from it. Example: even cell, fu = 0.75, fw = 0.1 gives a = i + 1 and d = 0.25, so d + fw <= 1
// and the plane through (i + 1, j), (i, j) and (i + 1, j + 1) is used.
float terrain_height(const Terrain& t, float x, float z) {
  if (!t.heights) return 0;
  int q = t.grid_size;
  float u = grid_coordinate(x, t.spacing, q);
  float w = grid_coordinate(z, t.spacing, q);
  int i = int(floorf(u));
  int j = int(floorf(w));
  float fu = u - float(i);
  float fw = w - float(j);
  int a, b;
  float d;
  if ((i ^ j) & 1) {
    a = i;
    b = i + 1;
    d = fu;
  } else {
    a = i + 1;
    b = i;
    d = 1 - fu;
  }
  // On a's side the plane through (a, j), (b, j) and (a, j + 1) applies; otherwise the plane
  // through (b, j + 1), (a, j + 1) and (b, j).
  if (d + fw <= 1) {
    float h = terrain_sample(t, a, j);
    return h + d * (terrain_sample(t, b, j) - h) + fw * (terrain_sample(t, a, j + 1) - h);
  }
  float h = terrain_sample(t, b, j + 1);
  return h + (1 - d) * (terrain_sample(t, a, j + 1) - h) + (1 - fw) * (terrain_sample(t, b, j) - h);
}

// Uses the same split as terrain_height: k = 0 is the triangle with the x = i edge, k = 1 the one
// with the x = i + 1 edge, and s picks the diagonal end that forms the third corner.
void triangle_corners(int i, int j, int k, int c[3][2]) {
  int s = ((i ^ j) & 1) ? 0 : 1;
  if (k == 0) {
    c[0][0] = i, c[0][1] = j;
    c[1][0] = i, c[1][1] = j + 1;
    c[2][0] = i + 1, c[2][1] = j + s;
  } else {
    c[0][0] = i + 1, c[0][1] = j + 1;
    c[1][0] = i + 1, c[1][1] = j;
    c[2][0] = i, c[2][1] = j + 1 - s;
  }
}

namespace {

// Cross product of the triangle's edges V1 - V0 and V2 - V0 in world units, y >= 0.
void triangle_cross(const Terrain& t, int i, int j, int k, float n[3]) {
  int c[3][2];
  triangle_corners(i, j, k, c);
  float v[3][3];
  for (int m = 0; m < 3; ++m) {
    v[m][0] = float(c[m][0]) * t.spacing;
    v[m][1] = terrain_sample(t, c[m][0], c[m][1]);
    v[m][2] = float(c[m][1]) * t.spacing;
  }
  float e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
  float e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  if (n[1] < 0) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
}

}  // namespace

const float* triangle_normal(Terrain& t, int i, int j, int k) {
  // Recomputes only while the triangle's dirty bit is set; set_height sets the bits of the eight
  // triangles around a sample.
  int index = 2 * i + k + j * triangles_per_row(t);
  float* n = t.triangle_normals + 3 * index;
  if (bit_test(t.triangle_dirty, index)) {
    triangle_cross(t, i, j, k, n);
    // For every grid triangle the y part of the cross product is spacing squared, so this length
    // is never zero.
    float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] /= length, n[1] /= length, n[2] /= length;
    bit_clear(t.triangle_dirty, index);
  }
  return n;
}

// Averages the unit normals of the triangles that have (i, j) as a corner, taken from up to four
// cells (fewer on an edge), then rescales the sum to unit length. A cell adds one triangle, or two
// when the sample lies on its diagonal.
void sample_normal(Terrain& t, int i, int j, float normal[3]) {
  normal[0] = 0, normal[1] = 1, normal[2] = 0;
  if (!t.heights) return;
  int last = t.grid_size - 1;
  // Samples outside the grid get the normal of the nearest edge sample.
  i = i < 0 ? 0 : (i > last ? last : i);
  j = j < 0 ? 0 : (j > last ? last : j);
  float sum[3] = {0, 0, 0};
  for (int cj = j - 1; cj <= j; ++cj) {
    for (int ci = i - 1; ci <= i; ++ci) {
      if (ci < 0 || cj < 0 || ci >= last || cj >= last) continue;
      for (int k = 0; k < 2; ++k) {
        int c[3][2];
        triangle_corners(ci, cj, k, c);
        bool touches = false;
        for (int m = 0; m < 3; ++m) touches |= c[m][0] == i && c[m][1] == j;
        if (!touches) continue;
        const float* n = triangle_normal(t, ci, cj, k);
        sum[0] += n[0], sum[1] += n[1], sum[2] += n[2];
      }
    }
  }
  float length = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  // Without a grid the straight-up default is kept.
  if (length > 0) normal[0] = sum[0] / length, normal[1] = sum[1] / length, normal[2] = sum[2] / length;
}

// Picks the single triangle under (x, z) with terrain_height's split, and leaves the cross product
// at its world-unit length instead of unit length.
void surface_normal(const Terrain& t, float x, float z, float normal[3]) {
  normal[0] = 0, normal[1] = 1, normal[2] = 0;
  if (!t.heights) return;
  int q = t.grid_size;
  float u = grid_coordinate(x, t.spacing, q);
  float w = grid_coordinate(z, t.spacing, q);
  int i = int(floorf(u));
  int j = int(floorf(w));
  float fu = u - float(i);
  float fw = w - float(j);
  bool odd = (i ^ j) & 1;
  float d = odd ? fu : 1 - fu;
  // The triangle holding the anchor corner (a, j) is the first of an odd cell
  // and the second of an even one.
  bool anchor_side = d + fw <= 1;
  triangle_cross(t, i, j, anchor_side == odd ? 0 : 1, normal);
}

void set_height(Terrain& t, int i, int j, float h) {
  // Writes are ignored without a grid, while locked, for non-finite heights and outside the grid.
  if (!t.heights || t.locked || !std::isfinite(h)) return;
  int q = t.grid_size;
  if (i < 0 || j < 0 || i >= q || j >= q) return;
  t.heights[i + j * q] = h;
  // Bounds are only widened here, so a lowered peak leaves the block's high too high until
  // refresh_height_bounds re-measures the flagged blocks.
  if (t.bounds_current) {
    int bi0, bi1, bj0, bj1;
    blocks_of_sample(t, i, bi0, bi1);
    blocks_of_sample(t, j, bj0, bj1);
    for (int bj = bj0; bj <= bj1; ++bj)
      for (int bi = bi0; bi <= bi1; ++bi) {
        int index = bi + bj * t.blocks_per_side;
        float* bounds = t.block_bounds + 2 * index;
        bounds[0] = fminf(bounds[0], h);
        bounds[1] = fmaxf(bounds[1], h);
        bit_set(t.block_dirty, index);
      }
  }
  // The terrain's min and max heights only grow.
  if (h > t.max_height) t.max_height = h;
  if (h < t.min_height) t.min_height = h;
  t.change_mask = 7;
  // The eight neighbours' normals use triangles that include this sample, so their shading and
  // packed normals go stale too.
  for (int sj = j - 1; sj <= j + 1; ++sj) {
    if (sj < 0 || sj >= q) continue;
    for (int si = i - 1; si <= i + 1; ++si) {
      if (si < 0 || si >= q) continue;
      bit_set(t.shading_dirty, si + sj * q);
      bit_set(t.normal_dirty, si + sj * q);
    }
  }
  int per_row = triangles_per_row(t);
  // Cells i - 1 and i in rows j - 1 and j are the four cells with this sample as a corner; columns
  // 2 i - 2 ... 2 i + 1 are their two triangles each.
  for (int row = j - 1; row <= j; ++row) {
    if (row < 0 || row > q - 2) continue;
    for (int column = 2 * i - 2; column <= 2 * i + 1; ++column) {
      if (column < 0 || column > 2 * q - 3) continue;
      bit_set(t.triangle_dirty, column + row * per_row);
    }
  }
}

void refresh_height_bounds(Terrain& t) {
  if (!t.heights || !t.block_bounds) return;
  int n = t.blocks_per_side;
  size_t words = bit_words(size_t(n) * size_t(n));
  if (!t.bounds_current) {
    for (int bj = 0; bj < n; ++bj)
      for (int bi = 0; bi < n; ++bi) measure_block(t, bi, bj);
    memset(t.block_dirty, 0, sizeof(uint64_t) * words);
    t.bounds_current = true;
    return;
  }
  for (size_t word = 0; word < words; ++word) {
    uint64_t pending = t.block_dirty[word];
    while (pending) {
      // The lowest set bit gives the block index bi + bj n, and pending & (pending - 1) clears it,
      // so each flagged block is measured once.
      int index = int(word * 64) + __builtin_ctzll(pending);
      pending &= pending - 1;
      measure_block(t, index % n, index / n);
    }
    t.block_dirty[word] = 0;
  }
}

// Works from whole blocks, so while heights change through set_height the answer can be wider than
// the samples' own range but never narrower. Returns false until refresh_height_bounds has run.
bool sample_height_range(const Terrain& t, int i0, int i1, int j0, int j1, float& low, float& high) {
  if (!t.bounds_current || !t.block_bounds) return false;
  int last = t.grid_size - 1, b = t.block_cells, n = t.blocks_per_side;
  i0 = i0 < 0 ? 0 : (i0 > last ? last : i0);
  i1 = i1 < 0 ? 0 : (i1 > last ? last : i1);
  j0 = j0 < 0 ? 0 : (j0 > last ? last : j0);
  j1 = j1 < 0 ? 0 : (j1 > last ? last : j1);
  // Block k holds samples k b ... k b + b; the last block also the grid's edge.
  int bi0 = i0 / b, bi1 = i1 / b, bj0 = j0 / b, bj1 = j1 / b;
  if (bi1 > n - 1) bi1 = n - 1;
  if (bj1 > n - 1) bj1 = n - 1;
  // A reversed range can shrink to the single block of i1.
  if (bi0 > bi1) bi0 = bi1;
  if (bj0 > bj1) bj0 = bj1;
  const float* first = t.block_bounds + 2 * (bi0 + bj0 * n);
  low = first[0], high = first[1];
  for (int bj = bj0; bj <= bj1; ++bj)
    for (int bi = bi0; bi <= bi1; ++bi) {
      const float* bounds = t.block_bounds + 2 * (bi + bj * n);
      low = fminf(low, bounds[0]);
      high = fmaxf(high, bounds[1]);
    }
  return true;
}

void mark_all_samples_dirty(Terrain& t) {
  if (!t.heights) return;
  size_t words = bit_words(size_t(sample_count(t)));
  // Every bit is set, including the tail of the last word, which is why refresh_terrain_samples
  // stops at q * q.
  memset(t.shading_dirty, 0xff, sizeof(uint64_t) * words);
  memset(t.normal_dirty, 0xff, sizeof(uint64_t) * words);
}

// Each component is scaled to -127 ... 127 and stored offset by 128 modulo 256: 1.0 gives 255, 0
// gives 128, -1.0 gives 1, and a non-finite value gives 128. The y byte is then replaced by 255 -
// shadow, so only x and z of the normal are kept.
void pack_normal(const float normal[3], uint8_t shadow, uint8_t packed[3]) {
  for (int m = 0; m < 3; ++m) {
    float scaled = normal[m] * 127.0f;
    int v = std::isfinite(scaled) ? int(fminf(fmaxf(scaled, -127.0f), 127.0f)) : 0;
    packed[m] = uint8_t(v - 128);
  }
  packed[1] = uint8_t(255 - shadow);
}

void refresh_terrain_samples(Terrain& t, const float sun[3], const float sun_colour[3], const float ambient[3]) {
  if (!t.heights) return;
  int q = t.grid_size;
  int words = int(bit_words(size_t(sample_count(t))));
  for (int word = 0; word < words; ++word) {
    // Normal bits count only once packed normals exist. Both words are cleared afterwards, so
    // earlier normal changes are dropped, and create_packed_normals packs every sample anyway.
    uint64_t pending = t.shading_dirty[word] | (t.packed_normals ? t.normal_dirty[word] : 0);
    while (pending) {
      int bit = __builtin_ctzll(pending);
      pending &= pending - 1;
      int index = word * 64 + bit;
      // Bits past the last sample come from the full-word fill, and indices only grow within a
      // word, so the rest of the word can be skipped.
      if (index >= q * q) break;
      float n[3];
      sample_normal(t, index % q, index / q, n);
      if (bit_test(t.shading_dirty, index)) {
        float lit = n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2];
        // A shadow of 255 removes the sun entirely, and 0 keeps all of it.
        lit = fminf(fmaxf(lit, 0.0f), 1.0f) * (1.0f - float(t.shadows[index]) / 255.0f);
        for (int c = 0; c < 3; ++c) {
          // Example: sun colour 1, lit 0.5 and ambient 0.2 give (0.5 + 0.2) / 2 * 255 = 89.25,
          // stored as 89; a sum of 2 maps to 255.
          float value = (sun_colour[c] * lit + ambient[c]) / 2 * 255;
          t.shading[3 * index + c] = uint8_t(fminf(fmaxf(value, 0.0f), 255.0f));
        }
      }
      if (t.packed_normals && bit_test(t.normal_dirty, index)) pack_normal(n, t.shadows[index], t.packed_normals + 3 * index);
    }
    t.shading_dirty[word] = 0;
    t.normal_dirty[word] = 0;
  }
}

// Packs every sample from scratch and clears its normal bit, but leaves shading bits for
// refresh_terrain_samples, which from then on also keeps these normals current.
void create_packed_normals(Terrain& t) {
  if (!t.heights) return;
  int q = t.grid_size;
  release(t.packed_normals);
  t.packed_normals = static_cast<uint8_t*>(zeroed_or_die(size_t(q) * q * 3));
  for (int j = 0; j < q; ++j) {
    for (int i = 0; i < q; ++i) {
      float n[3];
      sample_normal(t, i, j, n);
      pack_normal(n, t.shadows[i + j * q], t.packed_normals + 3 * (i + j * q));
      bit_clear(t.normal_dirty, i + j * q);
    }
  }
}
