/*
 * Builds a small test scene for rendering checks and offers helpers to compare and save the
 * pictures it draws. SetUp opens the GL test window, resets settings and options to first-start
 * values and makes the three tile pictures. build then lays out the terrain, lighting, surfaces
 * and textures in the global terrain, and draw renders it through a camera and reads the pixels
 * back. release undoes build and runs before each build and in TearDown.
 */
#include "scene_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "core/options.h"
#include "data/pixels.h"
#include "data/settings.h"
#include "gl_window.h"
#include "graphics/gl_caps.h"
#include "graphics/shaders.h"
#include "graphics/terrain_render.h"
#include "graphics/textures.h"
#include "platform/window.h"
#include "track/lighting.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

const int test_width = 320, test_height = 240;

// A tile picture: a base colour with a little deterministic grain.
Picture tile(uint8_t r, uint8_t g, uint8_t b, int seed) {
  Picture p = {};
  allocate_picture(p, 64, 64, 3);
  // The seed is spread by a multiplicative hash before the linear congruential steps, so each seed
  // gives its own fixed grain.
  uint32_t state = uint32_t(seed) * 2654435761u + 1;
  for (int k = 0; k < 64 * 64; ++k) {
    state = state * 1664525u + 1013904223u;
    // The top five bits give 0..31, so grain runs from -16 to 15 around the base colour; clamping
    // keeps the channels within 0..255.
    int grain = int(state >> 27) - 16;
    uint8_t* px = p.pixels + k * 3;
    px[0] = uint8_t(std::clamp(r + grain, 0, 255));
    px[1] = uint8_t(std::clamp(g + grain, 0, 255));
    px[2] = uint8_t(std::clamp(b + grain, 0, 255));
  }
  build_mips(p, false);
  return p;
}

Picture g_tiles[3];
bool g_tiles_made = false;

}  // namespace

void SceneFixture::SetUp() {
  StockData::SetUp();
  if (!gl_test_window()) GTEST_SKIP() << "no display for GL";
  view = FrameView{};
  view.view = ViewMode::title;
  view.orbit_distance = 10.0f;
  view.orbit_height = 5.0f;
  // The settings and render values of a first start.
  settings_defaults(g_settings);
  apply_graphics_preset(g_settings, 0);
  default_start_options(g_options);
  derive_render_values(g_options, g_settings);
  // The tiles are made once per process and reused by every later SetUp, so their pixels outlive
  // any single test.
  if (!g_tiles_made) {
    g_tiles[0] = tile(150, 110, 70, 1);   // dirt
    g_tiles[1] = tile(90, 140, 60, 2);    // grass
    g_tiles[2] = tile(140, 140, 135, 3);  // stone
    g_tiles_made = true;
  }
}

void SceneFixture::TearDown() {
  release();
  StockData::TearDown();
}

bool SceneFixture::build(int render_method, bool dynamic_lighting) {
  // Clearing first lets build be called again in one test without leaving the previous terrain and
  // textures behind.
  release();
  Terrain& t = g_terrain;
  if (!allocate_terrain(t, 7, 2.0f, 0, 30)) return false;
  int q = t.grid_size;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i)
      t.heights[i + j * q] = 10 + 8 * sinf(float(i) * 0.045f) * cosf(float(j) * 0.03f) + 0.02f * float(i + j);
  remember_loaded_heights(t);
  load_lighting("test");
  g_lighting.dynamic_lighting = dynamic_lighting;
  mark_all_samples_dirty(t);
  refresh_terrain_samples(t, g_lighting.sun, g_lighting.sun_colour, g_lighting.ambient);

  t.surface_count = 3;
  t.surfaces = static_cast<SurfaceType*>(allocate_zeroed(3, sizeof(SurfaceType)));
  int side = 1 << t.level;
  t.tilemap = static_cast<uint8_t*>(allocate_zeroed(size_t(side) * size_t(side), 1));
  for (int v = 0; v < side; ++v)
    for (int u = 0; u < side; ++u) t.tilemap[u + v * side] = uint8_t(((u / 9) + (v / 13)) % 3);
  for (int s = 0; s < 3; ++s) {
    SurfaceType& surface = t.surfaces[s];
    surface_defaults(surface);
    surface.texture = upload_texture(g_tiles[s].pixels, 64, 64, 3, 0);
    surface.image = g_tiles[s].pixels;
    surface.image_width = surface.image_height = 64;
  }
  choose_terrain_texture_method(t, render_method);
  // The packed normals must exist before the LOD and textures are built for a shader method.
  if (terrain_uses_shaders(t)) create_packed_normals(t);
  build_terrain_lod(t);
  return create_terrain_textures(t);
}

void SceneFixture::release() {
  Terrain& t = g_terrain;
  release_terrain_render(t);
  // Textures are deleted while the surfaces array still holds their ids, before release_surfaces
  // frees it.
  for (int s = 0; s < t.surface_count; ++s)
    if (t.surfaces[s].texture) delete_uploaded_texture(t.surfaces[s].texture);
  release_surfaces(t);
  release_terrain(t);
}

std::vector<uint8_t> SceneFixture::draw(const Camera& camera) {
  std::vector<uint8_t> rgb;
  // The frame size is set again on every pass before render_world, and only the last pass's image
  // is read after glFinish.
  for (int pass = 0; pass < 20; ++pass) {
    g_frame.width = test_width;
    g_frame.height = test_height;
    render_world(view, camera, 0);
  }
  glFinish();
  return read_back(test_width, test_height);
}

Camera SceneFixture::overview() const {
  Camera c = {};
  c.fov = 90;
  float eye[3] = {60, 45, 60}, target[3] = {256, 10, 256};
  look_at(c, eye, target);
  return c;
}

double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // A huge value on mismatched or empty input makes any "below a threshold" check fail.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t k = 0; k < a.size(); ++k) sum += std::abs(int(a[k]) - int(b[k]));
  return sum / double(a.size());
}

void keep_picture(const char* name, const std::vector<uint8_t>& rgb, int width, int height) {
  const char* dir = getenv("ZQ_TEST_PICTURES");
  // Without the variable, or when the file cannot be opened, nothing is written and no error is
  // reported.
  if (!dir) return;
  std::string path = std::string(dir) + "/" + name + ".ppm";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  fwrite(rgb.data(), 1, rgb.size(), f);
  fclose(f);
}
