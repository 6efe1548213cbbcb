// Ground textures: windows, placeholders, base textures, method choice and the
// dirty-texture scheduling after the ground changes.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/options.h"
#include "graphics/gl_caps.h"
#include "graphics/terrain_render.h"
#include "scene_fixture.h"
#include "track/terrain.h"

TEST(GroundTextures, WindowsPlaceholdersAndBaseTextures) {
  // Ring windows follow the eye and clamp at the edges (level 9: 512 cells).
  EXPECT_EQ(ring_origin(500, 0, 9), 248);  // floor((500 - 1) / 2) - 1
  EXPECT_EQ(ring_origin(-300, 3, 9), 0);
  EXPECT_EQ(ring_origin(5000, 3, 9), (1 << 6) - 4);
  EXPECT_EQ(ring_origin(5000, 5, 9), (1 << 4) - 4);

  // Checkerboards darken with the level; the corner square is black.
  const int brightness[6] = {255, 212, 170, 127, 85, 42};
  for (int t = 0; t < 6; ++t) {
    int square = 64 >> t;
    EXPECT_EQ(placeholder_texel(t, 0, 0), 0) << t;
    EXPECT_EQ(placeholder_texel(t, square, 0), brightness[t]) << t;
    EXPECT_EQ(placeholder_texel(t, square, square), 0) << t;
  }
  EXPECT_EQ(placeholder_texel(6, 16, 0), 0);

  // Base textures: 384 samples each with 64 of border; the last ones smaller.
  EXPECT_EQ(base_textures_per_side(6), 1);
  EXPECT_EQ(base_textures_per_side(9), 3);
  EXPECT_EQ(base_textures_per_side(10), 6);
  EXPECT_EQ(base_texture_size(10, 0), 512);
  EXPECT_EQ(base_texture_size(6, 0), 512);  // 129 + 128 samples
  EXPECT_EQ(base_textures_per_side(11), 11);
  EXPECT_EQ(base_texture_size(11, 10), 512);  // 4097 - 3840 + 128 samples
}

namespace {

std::vector<uint8_t> texture_pixels(unsigned id, int size) {
  std::vector<uint8_t> px(size_t(size) * size_t(size) * 3);
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

}  // namespace

TEST_F(SceneFixture, TextureLevelsChooseTheRingsInUse) {
  int saved = g_options.ground_texture_detail_level;
  struct Case {
    int detail_level;
    int first_ring;
  } cases[] = {{0, 0}, {1, 1}, {6, 6}, {8, 6}};
  for (const Case& c : cases) {
    g_options.ground_texture_detail_level = c.detail_level;
    ASSERT_TRUE(build(0, false));
    TerrainRenderState& r = *g_terrain.render;
    EXPECT_EQ(r.first_ring, c.first_ring);
    for (int t = 0; t < terrain_ring_levels; ++t) EXPECT_EQ(r.rings[t][0].id != 0, t >= c.first_ring) << t;
    draw(overview());
    // Blocks are composed at once; every ring in use gets its textures in time.
    for (int k = 0; k < r.blocks_per_side * r.blocks_per_side; ++k) EXPECT_EQ(r.blocks[k].state, 0);
    if (c.first_ring < terrain_ring_levels) {
      EXPECT_TRUE(r.rings[terrain_ring_levels - 1][5].ready);
    }
  }
  g_options.ground_texture_detail_level = saved;
}

TEST_F(SceneFixture, DirectWithoutFramebuffersFallsBackToUpload) {
  bool saved = g_gl_caps.has_framebuffer_object;
  g_gl_caps.has_framebuffer_object = false;
  ASSERT_TRUE(build(2, false));
  EXPECT_EQ(g_terrain.render->method, terrain_method_upload);
  g_gl_caps.has_framebuffer_object = saved;
  ASSERT_TRUE(build(2, false));
  EXPECT_EQ(g_terrain.render->method, terrain_method_direct);
}

TEST_F(SceneFixture, ADeformationReachesTheGroundThroughBaseRefreshAndDirtyPass) {
  for (int choice : {1, 0}) {
    ASSERT_TRUE(build(choice, false));
    Terrain& t = g_terrain;
    TerrainRenderState& r = *t.render;
    draw(overview());
    int size = r.texture_size;
    std::vector<uint8_t> before = texture_pixels(r.blocks[0].id, size);
    // Dig a round pit at sample (40, 40): its sides turn toward and away from the sun.
    for (int j = 28; j <= 52; ++j)
      for (int i = 28; i <= 52; ++i) {
        float r = sqrtf(float((i - 40) * (i - 40) + (j - 40) * (j - 40)));
        if (r < 12) set_height(t, i, j, t.heights[i + j * t.grid_size] - 6 * (1 - r / 12));
      }
    mark_terrain_dirty(t, 27, 27, 53, 53);
    if (choice == 1) {
      update_terrain_textures(t);
      EXPECT_EQ(texture_pixels(r.blocks[0].id, size), before) << "copy: nothing before the base refresh";
      EXPECT_EQ(r.stats.dirty_bases, 1);
      refresh_base_textures(t, 0);
      EXPECT_GT(r.blocks[0].state, 0);
    } else {
      EXPECT_GT(r.blocks[0].state, 0) << "upload: stamped at once";
    }
    // One dirty texture a frame, the oldest first.
    for (int frame = 0; frame < 200 && r.blocks[0].state != 0; ++frame) update_terrain_textures(t);
    EXPECT_EQ(r.blocks[0].state, 0);
    std::vector<uint8_t> after = texture_pixels(r.blocks[0].id, size);
    int largest = 0;
    for (size_t k = 0; k < after.size(); ++k) largest = std::max(largest, std::abs(int(after[k]) - int(before[k])));
    EXPECT_GT(largest, 8) << choice;
  }
}

TEST_F(SceneFixture, MovingTheEyeKeepsTexturesThatStayInTheWindow) {
  ASSERT_TRUE(build(0, false));
  TerrainRenderState& r = *g_terrain.render;
  draw(overview());
  RingTexture kept = r.rings[3][5];
  ASSERT_TRUE(kept.ready);
  Camera moved = overview();
  moved.eye[0] += 32;  // one level-3 texture (16 samples) along x
  float forward[3] = {-moved.rotation[2], -moved.rotation[5], -moved.rotation[8]};
  set_terrain_camera(g_terrain, moved.eye, forward);
  update_terrain_textures(g_terrain);
  const RingTexture& now = r.rings[3][4];
  EXPECT_EQ(now.id, kept.id);
  EXPECT_TRUE(now.ready);
  EXPECT_EQ(now.column, kept.column);
}
