// The level-of-detail tree: error radii, split decisions and crack-free fans.
#include "graphics/terrain_lod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

#include "track/terrain.h"

namespace {

struct Triangle {
  TerrainFan fan;
  int v[3][2];
};

struct LodFixture : testing::Test {
  Terrain t{};
  TerrainLod lod{};
  std::mt19937 random{2024};

  // Rolling hills with a few small bumps, so radii differ a lot across the grid.
  void make(int level, float spacing, float roughness) {
    ASSERT_TRUE(allocate_terrain(t, level, spacing, 0, 40));
    std::uniform_real_distribution<float> bump(0, 1);
    for (int j = 0; j < t.grid_size; ++j)
      for (int i = 0; i < t.grid_size; ++i)
        t.heights[i + j * t.grid_size] =
            roughness * (3 * sinf(float(i) * 0.05f) * cosf(float(j) * 0.03f) + (bump(random) < 0.005f ? 0.3f : 0));
    ASSERT_TRUE(create_terrain_lod(lod, t, 0.125f / 70));
    ASSERT_TRUE(build_error_pyramid(lod, t, -1));
  }
  void TearDown() override {
    free_terrain_lod(lod);
    release_terrain(t);
  }

  std::vector<Triangle> mesh(float x, float y, float z, bool cull, const float forward[3] = nullptr) {
    refine_terrain(lod, int(floorf(x / t.spacing)), int(floorf(z / t.spacing)), x, z, t.spacing);
    TerrainView view = {{x, y, z}, {0, 0, -1}, t.min_height, t.max_height, t.spacing, cull};
    if (forward)
      for (int k = 0; k < 3; ++k) view.forward[k] = forward[k];
    std::vector<Triangle> out;
    TerrainMeshSink sink = {[](const TerrainFan& fan, const int v[3][2], void* c) {
                              Triangle tri;
                              tri.fan = fan;
                              for (int k = 0; k < 3; ++k) tri.v[k][0] = v[k][0], tri.v[k][1] = v[k][1];
                              static_cast<std::vector<Triangle>*>(c)->push_back(tri);
                            },
                            &out};
    int count = emit_terrain_mesh(lod, view, sink);
    EXPECT_EQ(count, int(out.size()));
    return out;
  }

  // Every edge inside the grid is used once in each direction by triangles
  // that all face up, and the triangles cover the grid exactly once.
  void expect_watertight(const std::vector<Triangle>& tris, const char* where) {
    auto key = [](int ax, int az, int bx, int bz) {
      return uint64_t(ax) << 48 | uint64_t(az) << 32 | uint64_t(bx) << 16 | uint64_t(bz);
    };
    std::vector<uint64_t> edges;
    int64_t twice_area = 0;
    int last = t.grid_size - 1;
    for (const Triangle& tri : tris) {
      int64_t ux = tri.v[1][0] - tri.v[0][0], uz = tri.v[1][1] - tri.v[0][1];
      int64_t wx = tri.v[2][0] - tri.v[0][0], wz = tri.v[2][1] - tri.v[0][1];
      int64_t up = uz * wx - ux * wz;  // y of (v1 - v0) x (v2 - v0)
      ASSERT_GT(up, 0) << where;
      twice_area += up;
      for (int k = 0; k < 3; ++k)
        edges.push_back(key(tri.v[k][0], tri.v[k][1], tri.v[(k + 1) % 3][0], tri.v[(k + 1) % 3][1]));
    }
    EXPECT_EQ(twice_area, int64_t(2) * last * last) << where;
    std::sort(edges.begin(), edges.end());
    int cracks = 0;
    for (size_t k = 0; k < edges.size(); ++k) {
      uint64_t e = edges[k];
      int ax = int(e >> 48), az = int(e >> 32 & 0xFFFF), bx = int(e >> 16 & 0xFFFF), bz = int(e & 0xFFFF);
      bool border = (ax == bx && (ax == 0 || ax == last)) || (az == bz && (az == 0 || az == last));
      bool twice = k + 1 < edges.size() && edges[k + 1] == e;
      bool reversed = std::binary_search(edges.begin(), edges.end(), key(bx, bz, ax, az));
      if (twice || (!border && !reversed)) ++cracks;
    }
    EXPECT_EQ(cracks, 0) << where;
  }
};

}  // namespace

TEST_F(LodFixture, FansNeverCrackAnywhereTheEyeGoes) {
  make(7, 1.0f, 1.0f);
  std::uniform_real_distribution<float> place(-40, t.extent + 40), height(1, 200);
  for (int trial = 0; trial < 60; ++trial) {
    float x = place(random), z = place(random), y = height(random);
    char where[96];
    snprintf(where, sizeof where, "eye (%.1f %.1f %.1f)", x, y, z);
    std::vector<Triangle> tris = mesh(x, y, z, false);
    expect_watertight(tris, where);
    // The ground mixes several levels of detail, so the rules are exercised.
    std::vector<int> levels;
    for (const Triangle& tri : tris) levels.push_back(tri.fan.d);
    std::sort(levels.begin(), levels.end());
    EXPECT_GE(std::unique(levels.begin(), levels.end()) - levels.begin(), 3) << where;
  }
  // Sharper ground and a coarser tolerance mix levels differently.
  free_terrain_lod(lod);
  ASSERT_TRUE(create_terrain_lod(lod, t, 0.5f));
  t.change_mask = 7;
  ASSERT_TRUE(build_error_pyramid(lod, t, -1));
  for (int trial = 0; trial < 30; ++trial) expect_watertight(mesh(place(random), 10, place(random), false), "coarse");
}

TEST_F(LodFixture, DeeperTreesStayWatertight) {
  make(9, 0.5f, 3.0f);
  for (float x : {0.0f, 100.0f, 511.0f})
    for (float z : {3.3f, 300.0f}) expect_watertight(mesh(x, 5, z, false), "deep");
}

TEST_F(LodFixture, RadiiNestAndCoverNeighbours) {
  make(7, 1.0f, 1.0f);
  int n = lod.level;
  for (int d = 0; d < n; ++d) {
    int side = 1 << d;
    for (int b = 0; b < side; ++b)
      for (int a = 0; a < side; ++a) {
        float v = lod.radii[lod_node(d, a, b)];
        for (int k = 0; k < 4; ++k) EXPECT_GE(v, lod.radii[lod_node(d + 1, 2 * a + (k & 1), 2 * b + (k >> 1))]);
        float own = node_error(t, n, d, a, b) / lod.tolerance + 0.70710678f * t.extent / float(side);
        EXPECT_GE(v, own * own * 0.9999f);
      }
  }
}

TEST_F(LodFixture, SlicedBuildMatchesTheWholeBuild) {
  make(7, 1.0f, 1.0f);
  std::vector<float> whole(lod.radii, lod.radii + lod.node_count);
  t.heights[5 + 9 * t.grid_size] += 3;  // a write asks for a new pyramid
  set_height(t, 5, 9, t.heights[5 + 9 * t.grid_size]);
  int calls = 1;
  while (!build_error_pyramid(lod, t, 8000)) ++calls;
  EXPECT_GT(calls, 10);
  std::vector<float> sliced(lod.radii, lod.radii + lod.node_count);
  t.change_mask = 7;
  ASSERT_TRUE(build_error_pyramid(lod, t, -1));
  for (int k = 0; k < lod.node_count; ++k) ASSERT_EQ(sliced[size_t(k)], lod.radii[k]) << k;
  EXPECT_NE(std::vector<float>(lod.radii, lod.radii + lod.node_count), whole);
  // Nothing changed since: no new build.
  EXPECT_TRUE(build_error_pyramid(lod, t, 10));
}

TEST_F(LodFixture, FlatGroundRefinesOnlyTheForcedWindowsAndTopLevels) {
  make(7, 1.0f, 0.0f);
  for (int k = 0; k < lod.node_count; ++k) EXPECT_GE(lod.radii[k], 0);
  EXPECT_EQ(node_error(t, 7, 0, 0, 0), 0.0f);
  // With no forced window the eye far away splits only the top levels.
  refine_terrain(lod, 100000, 100000, 1e7f, 1e7f, t.spacing);
  int split = 0;
  for (int k = 0; k < lod.node_count; ++k) split += lod_split(lod, k);
  // Top levels (0 ... N-6 and one node of N-5) plus one clamped 4 x 4 corner window per level.
  int window_nodes = 0;
  for (int d = 1; d <= 7; ++d) window_nodes += d == 1 ? 4 : 16;
  EXPECT_LE(split, lod_level_start(2) + 1 + window_nodes);
}

TEST_F(LodFixture, AnEyeOutsideTheTerrainClampsTheWindowsToTheNearestEdge) {
  make(7, 1.0f, 1.0f);
  refine_terrain(lod, -500, 40, -500, 40, t.spacing);
  // At the finest level the window hugs the low-x edge.
  int side = 1 << 7;
  bool edge = false, far = false;
  for (int b = 0; b < side; ++b) {
    edge = edge || lod_split(lod, lod_node(7, 0, b));
    far = far || lod_split(lod, lod_node(7, 8, b));
  }
  EXPECT_TRUE(edge);
  EXPECT_FALSE(far);
  expect_watertight(mesh(-500, 3, 40, false), "outside");
}

TEST_F(LodFixture, NodesBehindTheEyeAreCulled) {
  make(7, 1.0f, 1.0f);
  float ahead[3] = {0, 0, 1};
  std::vector<Triangle> all = mesh(128, 5, 128, false), culled = mesh(128, 5, 128, true, ahead);
  EXPECT_LT(culled.size(), all.size());
  // Whatever is drawn belongs to a node that reaches in front of the eye.
  for (const Triangle& tri : culled) {
    int s = 1 << (lod.level + 1 - tri.fan.d);
    EXPECT_GE((tri.fan.b + 1) * s, 128);
  }
}
