// Frames of the test world: sky over textured, shaded ground, the same scene
// with every texture method, and the projection rules.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "data/settings.h"
#include "gl_window.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/resources.h"
#include "graphics/terrain_render.h"
#include "graphics/text.h"
#include "scene_fixture.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {
// The fixture window's size in pixels, used for every read_back, region_stats and keep_picture
// here.
const int W = 320, H = 240;
}

TEST_F(SceneFixture, SkyAboveTexturedShadedGroundBelow) {
  ASSERT_TRUE(build(0, false));
  std::vector<uint8_t> rgb = draw(overview());
  keep_picture("upload", rgb, W, H);
  // The sky is the top eighth of the frame and the ground the bottom quarter, with rows counted
  // from the top as read_back returns them.
  RegionStats sky = region_stats(rgb, W, 0, 0, W, H / 8);
  RegionStats ground = region_stats(rgb, W, 0, H * 3 / 4, W, H);
  // Sky: bright and blue.
  EXPECT_GT(sky.mean[2], sky.mean[0] + 20);
  EXPECT_GT(sky.mean[2], 150);
  // Ground: darker, not blue, and textured (the tiles and shading vary).
  EXPECT_LT(ground.mean[2], ground.mean[1]);
  EXPECT_GT(ground.deviation[1], 6);
}

TEST_F(SceneFixture, EveryTextureMethodDrawsTheSameScene) {
  struct Case {
    int choice;
    bool dynamic;
    int method;
    bool shaders;
    const char* name;
  } cases[] = {
      {1, false, terrain_method_copy, false, "copy"},
      {2, false, terrain_method_direct, false, "direct"},
      {3, true, terrain_method_copy, true, "shader-copy"},
      {4, true, terrain_method_direct, true, "shader-direct"},
      {4, false, terrain_method_direct, false, "shaders-off"},
  };
  ASSERT_TRUE(build(0, false));
  std::vector<uint8_t> reference = draw(overview());
  for (const Case& c : cases) {
    // The shader flag is global, so it is set for each case before build and restored after the
    // draw; later cases and tests start from the saved value.
    bool saved = g_gl_caps.terrain_shaders;
    // Only choices 3 and 4 may use shaders, and only when the driver's programs are active; the
    // last case keeps choice 4 but builds without dynamic and expects no shaders in use.
    g_gl_caps.terrain_shaders = g_gl_caps.shaders_active && c.choice >= 3;
    ASSERT_TRUE(build(c.choice, c.dynamic)) << c.name;
    EXPECT_EQ(g_terrain.render->method, c.method) << c.name;
    EXPECT_EQ(terrain_uses_shaders(g_terrain), c.shaders && g_gl_caps.shaders_active) << c.name;
    std::vector<uint8_t> rgb = draw(overview());
    g_gl_caps.terrain_shaders = saved;
    keep_picture(c.name, rgb, W, H);
    // Each method must stay within a mean difference of 6 of the frame the upload method drew.
    EXPECT_LT(mean_difference(rgb, reference), 6.0) << c.name;
  }
}

TEST_F(SceneFixture, TitleViewShowsTheTitlePictureAndText) {
  load_fonts_and_hud();
  ASSERT_NE(g_hud_textures.title, 0u);
  view.view = ViewMode::title;
  draw_view(view, W, H);
  glFinish();
  // The title view is drawn by draw_view, not draw, so the frame is finished and read straight
  // from the back buffer.
  std::vector<uint8_t> rgb = read_back(W, H);
  keep_picture("title", rgb, W, H);
  // The 2:1 picture covers the height of a 4:3 window: sky at the top,
  // brown ground at the bottom.
  RegionStats sky = region_stats(rgb, W, 0, 0, W / 4, 40);
  RegionStats ground = region_stats(rgb, W, 0, H - 30, W / 3, H);
  EXPECT_GT(sky.mean[2], sky.mean[0] + 40);
  EXPECT_GT(ground.mean[0], ground.mean[2] + 20);
  // The version text in 0.75 grey at the lower right corner.
  auto grey_pixels = [&](int x0, int x1) {
    int count = 0;
    for (int y = H - 14; y < H; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * W + size_t(x)) * 3];
        // Counts light, near-neutral pixels: every channel above 150 and red within 30 of blue.
        count += p[0] > 150 && p[1] > 150 && p[2] > 150 && std::abs(p[0] - p[2]) < 30;
      }
    return count;
  };
  // Text must show in the rightmost 100 columns of the bottom 14 rows, and none in the leftmost
  // 100.
  EXPECT_GT(grey_pixels(W - 100, W), 5);
  EXPECT_EQ(grey_pixels(0, 100), 0);
  free_fonts();
}

TEST(Projection, WideWindowsKeepTheVerticalExtentOfA43View) {
  float hw, hh, hw43, hh43;
  // Worked: at 1600x900 the half height is tan(35°)·0.75 ≈ 0.525, the same as at 1200x900, and the
  // half width is 0.525·1600/900 ≈ 0.934.
  view_extents(1600, 900, 70, &hw, &hh);
  view_extents(1200, 900, 70, &hw43, &hh43);
  EXPECT_FLOAT_EQ(hh, hh43);
  EXPECT_FLOAT_EQ(hh, float(tan(35 * M_PI / 180) * 0.75));
  EXPECT_FLOAT_EQ(hw, hh * 1600 / 900);
  EXPECT_GT(hw, hw43);
  // Narrow windows keep the horizontal extent.
  view_extents(600, 900, 70, &hw, &hh);
  // At 600x900 the half width is tan(35°) ≈ 0.700 and the half height is 0.700·900/600 = 1.050.
  EXPECT_FLOAT_EQ(hw, float(tan(35 * M_PI / 180)));
  EXPECT_FLOAT_EQ(hh, hw * 900 / 600);
}

TEST(Cameras, ChaseDirectionGhostFadeAndStatueDistance) {
  float a[3] = {0, 0, -1}, v[3] = {20, 0, 0}, d[3];
  third_person_direction(a, v, false, d);
  // At speed 20: a + 0.5 (v - a), leaning well toward the velocity.
  EXPECT_FLOAT_EQ(d[0], 10);
  EXPECT_FLOAT_EQ(d[2], -0.5f);
  // With the third argument true, the result takes no x from the velocity.
  third_person_direction(a, v, true, d);
  EXPECT_FLOAT_EQ(d[0], 0);
  float fast[3] = {0, 5, 31};
  // At this speed the result follows the velocity along z, and its vertical part comes out 0.
  third_person_direction(a, fast, false, d);
  EXPECT_FLOAT_EQ(d[2], 31);
  EXPECT_FLOAT_EQ(d[1], 0);

  // ghost_fade gives 0.5 at 75 against 100, 0 at 10 and 1 at 200.
  EXPECT_FLOAT_EQ(ghost_fade(75, 100), 0.5f);
  EXPECT_FLOAT_EQ(ghost_fade(10, 100), 0);
  EXPECT_FLOAT_EQ(ghost_fade(200, 100), 1);

  // At detail 5, distance 600 is out and 499 is in; at detail 11 even 1e6 is in.
  EXPECT_FALSE(statue_within_detail(600, 5));
  EXPECT_TRUE(statue_within_detail(499, 5));
  EXPECT_TRUE(statue_within_detail(1e6f, 11));

  Camera c = {};
  float eye[3] = {1, 2, 3}, target[3] = {1, 2, -7};
  look_at(c, eye, target);
  // Looking along -z: right +x, up +y, backward +z.
  const float expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(c.rotation[k], expected[k], 1e-6) << k;
}

TEST_F(SceneFixture, FlaresShowOnlyWhereTheirPointIsBrightAndUncovered) {
  ASSERT_TRUE(build(0, false));
  LensFlare flare = {};
  flare.direction = true;
  // The first flare lies in the sun's direction; the second points down into the ground.
  for (int k = 0; k < 3; ++k) flare.point[k] = g_lighting.sun[k];
  flare.element_count = 1;
  flare.elements[0] = {0, 1, {1, 1, 1}, 0.1f, 0};
  vector_append(g_lighting.flares, flare);
  LensFlare ground = flare;  // straight down into the dark ground
  ground.point[0] = 0.2f, ground.point[1] = -1, ground.point[2] = 0.3f;
  vector_append(g_lighting.flares, ground);

  Camera at_sun = {};
  at_sun.fov = 90;
  float eye[3] = {100, 60, 100};
  // The eye looks straight along the sun direction, so the first flare should project to the
  // centre of the screen at full intensity.
  float sun[3] = {eye[0] + g_lighting.sun[0], eye[1] + g_lighting.sun[1], eye[2] + g_lighting.sun[2]};
  look_at(at_sun, eye, sun);
  draw(at_sun);
  EXPECT_GT(g_lighting.flares.data[0].intensity, 0.99f);
  EXPECT_NEAR(g_lighting.flares.data[0].screen[0], 0, 1e-3);
  EXPECT_EQ(g_lighting.flares.data[1].intensity, 0);  // outside the view

  Camera down = {};
  down.fov = 90;
  float below[3] = {eye[0] + 0.2f, eye[1] - 1, eye[2] + 0.3f};
  look_at(down, eye, below);
  g_lighting.flares.data[0].intensity = 0;
  draw(down);
  EXPECT_EQ(g_lighting.flares.data[1].intensity, 0);  // in view, but the ground is dark
  // The flares vector belongs to the global lighting and is freed so later tests do not draw these
  // two flares.
  vector_free(g_lighting.flares);
}

TEST_F(SceneFixture, TheStockTrackLooksTheSameWithEveryTextureMethod) {
  ASSERT_TRUE(scan_tracks());
  Camera camera = {};
  camera.fov = 90;
  float eye[3] = {300, 60, 250}, target[3] = {520, 5, 520};
  look_at(camera, eye, target);
  std::vector<uint8_t> reference;
  for (int choice : {0, 1, 2}) {
    // Choices 0 to 2 map to the upload, copy and direct methods, as the capability test checks.
    g_settings.render_texture.chosen = choice;
    // load_track takes the track directory from g_track, so it is set before each load.
    snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
    ASSERT_TRUE(load_track()) << choice;
    EXPECT_EQ(g_terrain.render->method, terrain_method_for_choice(choice));
    std::vector<uint8_t> rgb = draw(camera);
    char name[32];
    snprintf(name, sizeof name, "rabbithill-%d", choice);
    keep_picture(name, rgb, W, H);
    free_track();
    RegionStats ground = region_stats(rgb, W, 0, H / 2, W, H);
    // A red spread above 10 in the lower half shows textured ground rather than a flat fill.
    EXPECT_GT(ground.deviation[0], 10) << choice;
    // The first choice's frame becomes the reference that the other choices are compared with.
    if (reference.empty()) {
      reference = rgb;
    } else {
      EXPECT_LT(mean_difference(rgb, reference), 6.0) << choice;
    }
  }
  free_track_list();
}

TEST_F(SceneFixture, MessageLinesShowAtTheTopLeftOldestFirst) {
  load_fonts();
  ASSERT_TRUE(build(0, false));
  clear_messages(g_messages);
  g_message_lines = 5;
  auto frame = [&] {
    g_frame.width = W;
    g_frame.height = H;
    // The frame size is set on g_frame before drawing, so render_world draws the world and
    // draw_status_lines puts the messages over it.
    render_world(view, overview(), 0);
    draw_status_lines(0);
    glFinish();
    return read_back(W, H);
  };
  std::vector<uint8_t> plain = frame();
  show_message("First message line");
  // The leading ANSI escape asks for bold red, so this line should come out red, not white.
  show_message("\033[1;31mSecond in red");
  std::vector<uint8_t> rgb = frame();
  keep_picture("messages", rgb, W, H);
  // Lines are 1/16 of the half-height (7.5 pixels here), top left down: the
  // first in white, the second below it in red.
  auto changed = [&](int y0, int y1, int* reddish) {
    int n = 0;
    *reddish = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < W; ++x) {
        size_t k = (size_t(y) * W + size_t(x)) * 3;
        int d = std::abs(rgb[k] - plain[k]) + std::abs(rgb[k + 1] - plain[k + 1]) + std::abs(rgb[k + 2] - plain[k + 2]);
        // A pixel counts as changed only when its summed channel difference from the plain frame
        // reaches 60, and as red when red exceeds both green and blue by more than 60.
        if (d < 60) continue;
        ++n;
        *reddish += rgb[k] > rgb[k + 1] + 60 && rgb[k] > rgb[k + 2] + 60;
      }
    return n;
  };
  int red_first, red_second, red_below;
  // With 7.5-pixel lines, rows 2 to 9 hold the first line and rows 11 to 17 the second; nothing
  // may change from row 30 down.
  EXPECT_GT(changed(2, 10, &red_first), 20);
  EXPECT_GT(changed(11, 18, &red_second), 20);
  EXPECT_EQ(changed(30, H, &red_below), 0);
  EXPECT_EQ(red_first, 0);
  EXPECT_GT(red_second, 10);
  clear_messages(g_messages);
  free_fonts();
}
