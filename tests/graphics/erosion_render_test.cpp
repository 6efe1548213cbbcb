// The ground a wheel digs reaches the ground textures through the renderer's
// dirty marks: only the textures over the crater are redrawn, and the frame
// changes there.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/terrain_render.h"
#include "scene_fixture.h"
#include "sim/deformation.h"
#include "track/surfaces.h"
#include "track/terrain.h"

TEST_F(SceneFixture, ErosionReachesTheGroundTexturesThroughTheDirtyMarks) {
  ASSERT_TRUE(build(0, false));  // upload: textures are stamped at once
  Terrain& t = g_terrain;
  TerrainRenderState& r = *t.render;
  // A deep, wide pit shows from the overview camera.
  for (int s = 0; s < t.surface_count; ++s) {
    ErosionParams& e = t.surfaces[s].erosion;
    e.erode_radius = 10;
    e.erode_displacement = 10;
    e.erode_min_slope = -4, e.erode_max_slope = 4;
    e.erode_limit_count = 2;
    e.erode_limit_depth[1] = 8;
  }
  Camera camera = overview();
  std::vector<uint8_t> before = draw(camera);
  for (int level = 0; level < terrain_ring_levels; ++level)
    for (const RingTexture& tex : r.rings[level]) ASSERT_EQ(tex.dirty, 0);
  for (int k = 0; k < r.blocks_per_side * r.blocks_per_side; ++k) ASSERT_EQ(r.blocks[k].state, 0);

  ErosionHooks linked = g_erosion_hooks;
  g_erosion_hooks.mark_dirty = mark_terrain_dirty;  // as the program links it
  reset_erosion_queue();
  // At sample (60, 60), thrown toward -x.
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(queue_erosion_event(g_erosion_queue, {120, 120, 1, 0, 15}));
  for (int clock = 0; g_erosion_queue.count > 0; ++clock) erosion_step(t, nullptr, 100 * 1024, clock);
  g_erosion_hooks = linked;

  // The changed samples and what covers them.
  int q = t.grid_size, x0 = q, z0 = q, x1 = -1, z1 = -1;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i)
      if (t.heights[i + j * q] != t.loaded_heights[i + j * q])
        x0 = std::min(x0, i), z0 = std::min(z0, j), x1 = std::max(x1, i), z1 = std::max(z1, j);
  ASSERT_GE(x1, x0);
  EXPECT_LT(t.heights[60 + 60 * q] - t.loaded_heights[60 + 60 * q], -2);
  int stamped = 0;
  for (int level = 0; level < terrain_ring_levels; ++level)
    for (const RingTexture& tex : r.rings[level]) {
      if (!tex.dirty) continue;
      ++stamped;
      int samples = 2 << level;
      int tx0 = tex.column * samples, tz0 = tex.row * samples;
      EXPECT_FALSE(tx0 > x1 + 1 || tx0 + samples < x0 - 1 || tz0 > z1 + 1 || tz0 + samples < z0 - 1)
          << "level " << level << " texture " << tex.column << "," << tex.row << " lies off the change";
    }
  EXPECT_GT(stamped, 0);
  EXPECT_GT(r.blocks[0].state, 0);
  for (int k = 1; k < r.blocks_per_side * r.blocks_per_side; ++k) EXPECT_EQ(r.blocks[k].state, 0) << k;

  // Once the dirty pass is through, the frame shows the pit.
  for (int frame = 0; frame < 400; ++frame) update_terrain_textures(t);
  std::vector<uint8_t> after = draw(camera);
  keep_picture("eroded", after, 320, 240);  // the fixture's window size
  EXPECT_GT(mean_difference(after, before), 0.01);
}
