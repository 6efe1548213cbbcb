/*
 * Checks the terrain grid against independent double-precision references. allocate_terrain sizes
 * the grid from level and spacing. terrain_height is compared with barycentric interpolation over
 * the triangles that triangle_corners reports. Cached triangle and vertex normals are compared
 * with fresh recomputation after random set_height writes. Further tests cover clamping at the
 * edges, range and lock handling in set_height, shading of dirty samples, normal packing, and
 * reading terrain.hf from memory, a plain file and gzip data while the largest allocation is
 * watched.
 */
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// The generator has a fixed seed, so every run sees the same heights and points. TearDown releases
// whatever make or the test allocated.
struct TerrainFixture : testing::Test {
  Terrain t{};
  std::mt19937 random{12345};

  // Writes uniform heights in [-3, 8) straight into the heights array, bypassing set_height, so
  // there are no range or dirty side effects.
  void make(int level, float spacing) {
    ASSERT_TRUE(allocate_terrain(t, level, spacing, 0, 10));
    std::uniform_real_distribution<float> height(-3, 8);
    for (int j = 0; j < t.grid_size; ++j)
      for (int i = 0; i < t.grid_size; ++i) t.heights[i + j * t.grid_size] = height(random);
  }
  void TearDown() override { release_terrain(t); }

  // Independent reference: the plane of whichever of the cell's two triangles
  // holds (x, z), found by barycentric coordinates in double precision.
  double reference_height(double x, double z) {
    // u and w are coordinates in grid units, and their floors select the cell (i, j).
    double u = x / t.spacing, w = z / t.spacing;
    int i = int(floor(u)), j = int(floor(w));
    // Tries both triangles k of the cell; c receives the three corners in grid units.
    for (int k = 0; k < 2; ++k) {
      int c[3][2];
      triangle_corners(i, j, k, c);
      double px[3], pz[3], ph[3];
      for (int m = 0; m < 3; ++m) {
        px[m] = c[m][0], pz[m] = c[m][1];
        ph[m] = terrain_sample(t, c[m][0], c[m][1]);
      }
      // det is twice the signed area of the triangle. l1 and l2 are the barycentric weights of
      // corners 1 and 2, found by Cramer's rule. The 1e-6 slack lets a point on an edge or a
      // diagonal match either triangle; both planes agree there.
      double det = (px[1] - px[0]) * (pz[2] - pz[0]) - (px[2] - px[0]) * (pz[1] - pz[0]);
      double l1 = ((u - px[0]) * (pz[2] - pz[0]) - (px[2] - px[0]) * (w - pz[0])) / det;
      double l2 = ((px[1] - px[0]) * (w - pz[0]) - (u - px[0]) * (pz[1] - pz[0])) / det;
      if (l1 >= -1e-6 && l2 >= -1e-6 && l1 + l2 <= 1 + 1e-6) return ph[0] + l1 * (ph[1] - ph[0]) + l2 * (ph[2] - ph[0]);
    }
    // Reaching this line means neither triangle of the cell contains the point.
    ADD_FAILURE() << "no triangle holds " << x << ", " << z;
    return 0;
  }

  // Builds world-space corners (x, height, z) scaled by spacing and takes the cross product of two
  // edges. Unlike reference_height it reads the array directly, so the cell must lie inside the
  // grid.
  void reference_normal(int i, int j, int k, float n[3]) {
    int c[3][2];
    triangle_corners(i, j, k, c);
    double v[3][3];
    for (int m = 0; m < 3; ++m) {
      v[m][0] = c[m][0] * double(t.spacing);
      v[m][1] = t.heights[c[m][0] + c[m][1] * t.grid_size];
      v[m][2] = c[m][1] * double(t.spacing);
    }
    double a[3], b[3], r[3];
    for (int m = 0; m < 3; ++m) a[m] = v[1][m] - v[0][m], b[m] = v[2][m] - v[0][m];
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
    // s both normalises and flips the sign so that y is not negative. For example r = (0, -2, 0)
    // gives s = -0.5 and n = (0, 1, 0).
    double s = (r[1] < 0 ? -1 : 1) / sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (int m = 0; m < 3; ++m) n[m] = float(r[m] * s);
  }
};

TEST_F(TerrainFixture, GridDimensionsFollowLevelAndSpacing) {
  ASSERT_TRUE(allocate_terrain(t, 6, 0.5f, 0, 10));
  // Level 6 gives 129 samples per side. With spacing 0.5 the 128 spacings span an extent of 64,
  // and the tile size is 1.
  EXPECT_EQ(t.grid_size, 129);
  EXPECT_FLOAT_EQ(t.extent, 64);
  EXPECT_FLOAT_EQ(t.tile_size, 1);
  // The loaded copy begins right after the live heights, in the same allocation.
  EXPECT_EQ(t.loaded_heights, t.heights + 129 * 129);
  EXPECT_FLOAT_EQ(terrain_height(t, 10, 10), 0);
  // These calls are rejected: level 0, a NaN spacing, and a range whose first bound (5) is above
  // its second (1). The null heights afterwards show that a failed call leaves no grid, even
  // though one was allocated earlier.
  EXPECT_FALSE(allocate_terrain(t, 0, 1, 0, 1));
  EXPECT_FALSE(allocate_terrain(t, 6, NAN, 0, 1));
  EXPECT_FALSE(allocate_terrain(t, 6, 1, 5, 1));
  EXPECT_EQ(t.heights, nullptr);
}

TEST_F(TerrainFixture, HeightMatchesTriangleInterpolationEverywhere) {
  make(3, 1.5f);
  std::uniform_real_distribution<float> inside(0, t.extent);
  for (int n = 0; n < 20000; ++n) {
    float x = inside(random), z = inside(random);
    // The tolerance of 1e-4 absorbs the gap between float evaluation and the double reference.
    ASSERT_NEAR(terrain_height(t, x, z), reference_height(x, z), 1e-4) << x << ", " << z;
  }
  // Grid points, cell edges and both kinds of diagonal.
  for (int j = 0; j < t.grid_size - 1; ++j) {
    for (int i = 0; i < t.grid_size - 1; ++i) {
      for (float f : {0.0f, 0.25f, 0.5f, 0.75f}) {
        float x0 = i * t.spacing, z0 = j * t.spacing, s = t.spacing;
        ASSERT_NEAR(terrain_height(t, x0 + f * s, z0), reference_height(x0 + f * s, z0), 1e-4);
        ASSERT_NEAR(terrain_height(t, x0, z0 + f * s), reference_height(x0, z0 + f * s), 1e-4);
        ASSERT_NEAR(terrain_height(t, x0 + f * s, z0 + f * s), reference_height(x0 + f * s, z0 + f * s), 1e-4);
        ASSERT_NEAR(terrain_height(t, x0 + f * s, z0 + s - f * s), reference_height(x0 + f * s, z0 + s - f * s), 1e-4);
      }
      // At grid points the height must equal the stored sample.
      ASSERT_NEAR(terrain_height(t, i * t.spacing, j * t.spacing), t.heights[i + j * t.grid_size], 1e-5);
    }
  }
}

TEST_F(TerrainFixture, BeyondTheEdgesTheEdgeHeightsContinue) {
  make(2, 2);
  std::uniform_real_distribution<float> along(0, t.extent);
  for (int n = 0; n < 200; ++n) {
    float a = along(random);
    // Each coordinate is clamped to [0, extent] on its own axis, so the edge profile continues
    // outward, even at -1e9.
    EXPECT_NEAR(terrain_height(t, -5, a), terrain_height(t, 0, a), 1e-5);
    EXPECT_NEAR(terrain_height(t, t.extent + 7, a), terrain_height(t, t.extent, a), 1e-5);
    EXPECT_NEAR(terrain_height(t, a, -1e9f), terrain_height(t, a, 0), 1e-5);
    EXPECT_NEAR(terrain_height(t, a, t.extent + 0.5f), terrain_height(t, a, t.extent), 1e-5);
  }
  EXPECT_FLOAT_EQ(terrain_height(t, -3, -3), t.heights[0]);
  // Non-finite input still yields a finite height.
  EXPECT_TRUE(std::isfinite(terrain_height(t, NAN, INFINITY)));
}

TEST_F(TerrainFixture, CachedNormalsEqualRecomputationAfterWrites) {
  make(3, 1);
  // Level 3 gives q = 9 samples per side.
  int q = t.grid_size;
  // Fill the cache, then write and compare after every batch of writes.
  float n[3];
  // Reading every vertex normal first fills the cache, so the later checks test that writes
  // invalidate it.
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) sample_normal(t, i, j, n);
  // Indices run from -1 to q inclusive, so some writes fall outside the grid and must be ignored.
  std::uniform_int_distribution<int> index(-1, q);
  std::uniform_real_distribution<float> height(-20, 20);
  for (int round = 0; round < 30; ++round) {
    for (int w = 0; w < 5; ++w) set_height(t, index(random), index(random), height(random));
    // After each batch of five writes, every cached triangle normal is compared with a fresh
    // reference.
    for (int j = 0; j < q - 1; ++j) {
      for (int i = 0; i < q - 1; ++i) {
        for (int k = 0; k < 2; ++k) {
          float want[3];
          reference_normal(i, j, k, want);
          const float* got = triangle_normal(t, i, j, k);
          for (int m = 0; m < 3; ++m) ASSERT_NEAR(got[m], want[m], 1e-5) << i << "," << j << "," << k;
        }
      }
    }
    // Vertex normals: the sum of the 8 or 4 touching triangles.
    for (int j = 0; j < q; ++j) {
      for (int i = 0; i < q; ++i) {
        float sum[3] = {0, 0, 0};
        int touching = 0;
        // Vertex (i, j) can only touch triangles in the up to four cells whose lower corners are
        // (i-1 or i, j-1 or j); cells outside the grid are skipped.
        for (int cj = j - 1; cj <= j; ++cj) {
          for (int ci = i - 1; ci <= i; ++ci) {
            if (ci < 0 || cj < 0 || ci >= q - 1 || cj >= q - 1) continue;
            for (int k = 0; k < 2; ++k) {
              int c[3][2];
              triangle_corners(ci, cj, k, c);
              bool touches = false;
              for (int m = 0; m < 3; ++m) touches |= c[m][0] == i && c[m][1] == j;
              if (!touches) continue;
              ++touching;
              float tn[3];
              reference_normal(ci, cj, k, tn);
              for (int m = 0; m < 3; ++m) sum[m] += tn[m];
            }
          }
        }
        bool interior = i > 0 && j > 0 && i < q - 1 && j < q - 1;
        if (interior) {
          // Interior vertices touch 8 triangles when i ^ j is even and 4 when it is odd, so the
          // diagonals meet at every other vertex.
          ASSERT_EQ(touching, ((i ^ j) & 1) ? 4 : 8);
        }
        // The expected vertex normal is the normalised sum of the unit normals of the touching
        // triangles.
        float length = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        sample_normal(t, i, j, n);
        for (int m = 0; m < 3; ++m) ASSERT_NEAR(n[m], sum[m] / length, 1e-5);
      }
    }
  }
}

TEST_F(TerrainFixture, SurfaceNormalIsTheCrossProductOfTheTriangleUnder) {
  make(2, 2);
  std::uniform_real_distribution<float> inside(0, t.extent);
  for (int k = 0; k < 500; ++k) {
    float x = inside(random), z = inside(random), n[3];
    surface_normal(t, x, z, n);
    EXPECT_GE(n[1], 0);
    // The normal is not unit length: its y equals spacing squared, as the cross product of the
    // triangle's world-space edges would give.
    EXPECT_NEAR(n[1], t.spacing * t.spacing, 1e-4);
    // The plane through (x, h, z) with this normal predicts nearby heights of the same triangle.
    float h = terrain_height(t, x, z);
    float dx = 1e-3f, hx = terrain_height(t, x + dx, z);
    // On the plane, n·(dx, dh, 0) = 0, so the x slope dh/dx is -n[0]/n[1].
    float slope = -n[0] / n[1];
    // Points whose small step crosses into the next cell column are skipped.
    if (floorf((x + dx) / t.spacing) != floorf(x / t.spacing)) continue;
    EXPECT_NEAR((hx - h) / dx, slope, 0.05) << x << "," << z;
  }
}

TEST_F(TerrainFixture, HeightWritesWidenTheRangeAndRespectEdgesAndLock) {
  ASSERT_TRUE(allocate_terrain(t, 2, 1, 0, 10));
  int q = t.grid_size;
  // change_mask is cleared first, so only this write's bits appear: the write sets it to 7 and
  // lowers min_height to -2.
  t.change_mask = 0;
  set_height(t, 3, 4, -2);
  EXPECT_FLOAT_EQ(t.min_height, -2);
  EXPECT_FLOAT_EQ(t.heights[3 + 4 * q], -2);
  EXPECT_EQ(t.change_mask, 7);
  // Writing 12 raises max_height above its initial bound of 10.
  set_height(t, 0, 0, 12);
  EXPECT_FLOAT_EQ(t.max_height, 12);
  // Outside the grid nothing changes.
  t.change_mask = 0;
  // Indices -1 and q are outside the grid. These writes set no mask bits and do not widen the
  // range.
  set_height(t, -1, 0, 50);
  set_height(t, q, 2, 50);
  set_height(t, 2, q, 50);
  EXPECT_EQ(t.change_mask, 0);
  EXPECT_FLOAT_EQ(t.max_height, 12);
  t.locked = 1;
  // While locked is set, the write is ignored completely: neither the height nor the mask changes.
  set_height(t, 1, 1, 50);
  EXPECT_FLOAT_EQ(t.heights[1 + q], 0);
  EXPECT_EQ(t.change_mask, 0);
  // The loaded copy is untouched by writes.
  EXPECT_FLOAT_EQ(t.loaded_heights[3 + 4 * q], 0);
}

TEST_F(TerrainFixture, RefreshShadesAndPacksOnlyDirtySamples) {
  ASSERT_TRUE(allocate_terrain(t, 2, 1, 0, 10));
  int q = t.grid_size;
  // Sample 0 is marked fully shadowed. Its packed y comes out 0, while unshadowed sample 1 gets
  // 255.
  t.shadows[0] = 255;
  create_packed_normals(t);
  // Flat ground: normal (0, 1, 0) packs x and z as 0 - 128 and y as the light value.
  EXPECT_EQ(t.packed_normals[3 * 1 + 0], 128);
  EXPECT_EQ(t.packed_normals[3 * 1 + 1], 255);
  EXPECT_EQ(t.packed_normals[3 * 1 + 2], 128);
  EXPECT_EQ(t.packed_normals[1], 0);
  float sun[3] = {0, 1, 0}, colour[3] = {1, 1, 0.5f}, ambient[3] = {0.5f, 0.5f, 0.5f};
  // Marking every sample dirty makes the first refresh shade all of them.
  mark_all_samples_dirty(t);
  refresh_terrain_samples(t, sun, colour, ambient);
  EXPECT_EQ(t.shading[3 * 1 + 0], 191);  // (1 + 0.5) / 2 * 255
  EXPECT_EQ(t.shading[3 * 1 + 2], 127);  // (0.5 + 0.5) / 2 * 255
  EXPECT_EQ(t.shading[0], 63);           // fully shadowed: ambient only
  // A raised sample re-shades its neighbourhood and nothing else.
  memset(t.shading, 0, size_t(q) * q * 3);
  set_height(t, 4, 4, 3);
  refresh_terrain_samples(t, sun, colour, ambient);
  EXPECT_EQ(t.shading[3 * (0 + 0 * q)], 0);
  EXPECT_NE(t.shading[3 * (3 + 4 * q)], 0);
  EXPECT_LT(t.shading[3 * (3 + 4 * q)], 191);  // tilted away from a vertical sun
  // The neighbour's packed normal is recomputed as well.
  EXPECT_NE(t.packed_normals[3 * (3 + 4 * q)], 128);

  float tilted[3] = {0.6f, 0.8f, 0}, packed_in[3] = {1.5f, -2, 0};
  uint8_t packed[3];
  // An x of 0.6 packs as 76 and an x of 1.5 as 127, each before the shift by 128, so a component
  // beyond 1 saturates.
  pack_normal(tilted, 0, packed);
  EXPECT_EQ(packed[0], uint8_t(76 - 128));
  pack_normal(packed_in, 10, packed);
  EXPECT_EQ(packed[0], uint8_t(127 - 128));
  EXPECT_EQ(packed[1], 245);
}

}  // namespace

#include <zlib.h>

#include "data/files.h"
#include "data/image_files.h"
#include "test_support.h"
#include "track/terrain_files.h"

namespace {

// "terrain.hf" from memory, from a plain file and from gzip data: samples that
// are there are read; a header that promises more than the data hold fails
// without allocating for it.
TEST(TerrainHf, ShortSamplesCostNoLargeAllocation) {
  std::string dir = make_scratch_dir("terrain_hf");
  // The header is followed by 129² two-byte samples, low byte first, each holding its own index,
  // so sample 1000 must read back as 1000.
  std::string whole = "6 2 -1 5\n:";
  const int q = 129;
  for (int k = 0; k < q * q; ++k) whole += std::string{char(k & 255), char(k >> 8 & 255)};
  // Expected outcomes: level 11 with no samples fails, being one byte short fails, a header with
  // no ':' succeeds without samples, and level 12 is rejected.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"whole level 6", whole, true},
      {"level 11 and no samples", "11 1 0 1\n:", false},
      {"level 6 one byte short", whole.substr(0, whole.size() - 1), false},
      {"heights from the picture", "7 1 0 1\n", true},
      {"bad level", "12 1 0 1\n:", false},
  };
  for (const Case& c : cases) {
    // The same bytes are written plain and gzipped, so all three forms read identical content.
    write_text_file(dir + "/plain", c.bytes);
    gzFile gz = gzopen((dir + "/packed.gz").c_str(), "wb");
    gzwrite(gz, c.bytes.data(), unsigned(c.bytes.size()));
    gzclose(gz);
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.what) + (form == 0 ? " in memory" : form == 1 ? " in a file" : " gzipped"));
      TerrainHeader header;
      GreyPicture samples;
      bool has_samples = false;
      char reason[200];
      bool ok = false;
      // Records the largest single allocation made while the lambda runs. An ASSERT inside the
      // lambda returns only from the lambda.
      size_t largest = largest_allocation_during([&] {
        if (form == 0) {
          ok = read_terrain_hf_bytes(c.bytes.data(), c.bytes.size(), &header, &samples, &has_samples, reason,
                                     sizeof reason);
          return;
        }
        Stream* s = open_data((dir + (form == 1 ? "/plain" : "/packed.gz")).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        if (form == 2) {
          ASSERT_TRUE(start_gzip(s));
        }
        ok = read_terrain_hf(s, &header, &samples, &has_samples, reason, sizeof reason);
        close_data(s);
      });
      EXPECT_EQ(ok, c.ok) << reason;
      if (ok && has_samples) {
        ASSERT_EQ(samples.width, q);
        EXPECT_EQ(samples.samples[1000], 1000);
        EXPECT_EQ(header.level, 6);
      } else {
        // Without samples the picture stays empty, so the final free handles both outcomes.
        EXPECT_EQ(samples.samples, nullptr);
        // Growing with gzip data may briefly hold twice what arrived.
        if (allocation_watch_available()) {
          // At level 11 a grid of 2049² two-byte samples would need about 8 MB, which is well
          // above this 4 MiB bound.
          EXPECT_LT(largest, size_t(4) << 20);
        }
      }
      free_grey_picture(samples);
    }
  }
}

}  // namespace
