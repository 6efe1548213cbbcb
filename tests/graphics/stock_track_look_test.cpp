// The stock track as the program shows it at 1280 x 720 from the start
// straight, at the height of the rider behind the bike: nothing undrawn in
// the frame, and ground that does not repeat at the 2 ft tile cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/stream.h"
#include "data/settings.h"
#include "gl_window.h"
#include "graphics/gl_caps.h"
#include "graphics/cameras.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track_media.h"
#include "track/track.h"
#include "scene_fixture.h"
#include "test_support.h"

namespace {

using Frame = VideoFrame;

Frame last_frame(const std::string& out) {
  std::vector<Frame> frames = video_frames(out);
  return frames.empty() ? Frame() : frames.back();
}

// Normalised autocorrelation, at each lag, of a row's luminance steps (the
// differences of neighbouring pixels, so smooth shading does not count).
std::vector<double> row_autocorrelation(const Frame& f, int y, int x0, int x1, int max_lag) {
  int n = x1 - x0 - 1;
  std::vector<double> step(static_cast<size_t>(n));
  auto luma = [&](int x) {
    const uint8_t* p = f.at(x, y);
    return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
  };
  double mean = 0;
  for (int x = 0; x < n; ++x) mean += step[size_t(x)] = luma(x0 + x + 1) - luma(x0 + x);
  mean /= n;
  double energy = 0;
  for (double& d : step) d -= mean, energy += d * d;
  std::vector<double> r(size_t(max_lag) + 1, 0.0);
  if (energy <= 0) return r;
  for (int lag = 1; lag <= max_lag; ++lag) {
    double sum = 0;
    for (int x = 0; x + lag < n; ++x) sum += step[size_t(x)] * step[size_t(x + lag)];
    r[size_t(lag)] = sum / energy * double(n) / double(n - lag);
  }
  return r;
}

// How strongly the ground repeats at its projected tile period. On a plane
// seen without roll, the depth's inverse grows linearly with the distance
// below the horizon, so a 2 ft cell spans P(y) = slope x (y - horizon)
// pixels across row y. A repeat makes the rows' autocorrelations peak at
// P(y) above their values at 3/4 and 5/4 of it. Rather than derive the
// chase camera's projection, the slope and the horizon are searched for the
// strongest mean peak over the rows: a real repeat lines up across rows at
// the true values, while chance peaks of single rows do not.
double repeat_strength(const Frame& f, int x0, int x1, int y0, int y1, double* best_slope, int* best_horizon) {
  const int max_lag = 240, min_lag = 12;
  std::vector<int> rows;
  std::vector<std::vector<double>> r;
  for (int y = y0; y < y1; y += 4) {
    rows.push_back(y);
    r.push_back(row_autocorrelation(f, y, x0, x1, max_lag));
  }
  double best = -1;
  for (int horizon = 0; horizon < y0 - 10; horizon += 4)
    for (double slope = 0.05; slope < 3; slope *= 1.04) {
      double sum = 0;
      int count = 0;
      for (size_t k = 0; k < rows.size(); ++k) {
        int lag = int(lround(slope * (rows[k] - horizon)));
        if (lag < min_lag || lag * 5 / 4 > max_lag) continue;
        const std::vector<double>& a = r[k];
        sum += a[size_t(lag)] - 0.5 * (a[size_t(lag * 3 / 4)] + a[size_t(lag * 5 / 4)]);
        ++count;
      }
      if (count >= 8 && sum / count > best) best = sum / count, *best_slope = slope, *best_horizon = horizon;
    }
  return best;
}

}  // namespace

TEST(StockTrackLook, FromTheStartStraightTheWorldHasNoHolesAndTheGroundNoRepeat) {
  std::string home = make_scratch_dir("look");
  std::string data = home + "/.local/share/ZQ Simulator/";
  make_directories(data.c_str());
  std::string config = "video_mode=Windowed\nxres=1280\nyres=720\nslot00=Human\n";
  for (int k = 1; k < 40; ++k) config += "slot" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=Empty\n";
  write_text_file(data + "config", config);
  ProgramRun run = run_program_until({"--track", "rabbithill", "--record-video", "--hidden-hud"},
                                     {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME=" + game_dir()}, data + "lastlog.txt",
                                     "Max loading delay was", 8.0);
  EXPECT_EQ(run.status, 0) << run.err;
  Frame f = last_frame(run.out);
  ASSERT_EQ(f.width, 1280) << run.err;
  ASSERT_EQ(f.height, 720);
  keep_picture("start-straight", f.rgb, f.width, f.height);

  // Nothing undrawn: the clear colour shows only where neither sky nor
  // ground covers the view (past the terrain's edge below the sky box).
  int holes = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t* p = f.at(x, y);
      holes += abs(p[0] - 50) <= 2 && abs(p[1] - 153) <= 2 && abs(p[2] - 204) <= 2;
    }
  EXPECT_EQ(holes, 0);

  // No repeat at the tile period, on the track and grass right of the bike
  // in the lower third, where a cell is tens of pixels wide.
  double slope = 0;
  int horizon = 0;
  double repeat = repeat_strength(f, 720, 1280, f.height * 2 / 3, f.height - 4, &slope, &horizon);
  // Pairs of equal variants and the thin frame all variants share leave a
  // little (0.22 here); three variants sharing a wide frame gave 0.46.
  EXPECT_LT(repeat, 0.3) << "cells " << slope << " x (y - " << horizon << ") pixels wide";

  // The measure sees a repeat: the same frame with each row of the region
  // made to repeat its first cell across scores far higher.
  Frame repeated = f;
  for (int y = f.height * 2 / 3; y < f.height - 4; ++y) {
    int period = std::max(1, int(lround(slope * (y - horizon))));
    for (int x = 720 + period; x < 1280; ++x)
      for (int c = 0; c < 3; ++c)
        repeated.rgb[(size_t(y) * 1280 + size_t(x)) * 3 + size_t(c)] =
            repeated.rgb[(size_t(y) * 1280 + size_t(x - period)) * 3 + size_t(c)];
  }
  double control_slope = 0;
  int control_horizon = 0;
  double control = repeat_strength(repeated, 720, 1280, f.height * 2 / 3, f.height - 4, &control_slope, &control_horizon);
  EXPECT_GT(control, 0.6);
  RecordProperty("repeat_peak_mean", std::to_string(repeat));
}

namespace {

struct StockTrackScene : SceneFixture {
  void SetUp() override {
    SceneFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(scan_tracks());
    snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
    ASSERT_TRUE(load_track());
  }
  void TearDown() override {
    if (!IsSkipped()) {
      free_track();
      free_track_list();
    }
    SceneFixture::TearDown();
  }
};

// The layout's centre line ("point s x z dx dz curvature" lines).
std::vector<std::array<float, 2>> centre_line() {
  std::vector<std::array<float, 2>> points;
  Stream* s = open_data("@rabbithill/layout", "rb");
  if (!s) return points;
  char line[256];
  float p[6];
  while (read_line(s, line, sizeof line))
    if (sscanf(line, "point %f %f %f %f %f %f", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) == 6)
      points.push_back({p[1], p[2]});
  close_data(s);
  return points;
}

}  // namespace

// Every TV camera stands beside the loop and, turned toward the nearest
// stretch of track as it is when a rider passes, shows that track below the
// horizon with ground all round it.
TEST_F(StockTrackScene, EveryTvCameraLooksOntoTheTrack) {
  REQUIRE_GL();
  ASSERT_GE(g_cameras.list.count, 10);
  std::vector<std::array<float, 2>> centre = centre_line();
  ASSERT_GT(centre.size(), 100u);
  // Every gate a rider passes brings up a camera.
  for (int gate = 0; gate < g_timing.checkpoint_count; ++gate) EXPECT_GE(g_cameras.gate_camera[gate], 0) << gate;
  for (int k = 0; k < g_cameras.list.count; ++k) {
    TrackCamera c = g_cameras.list.data[k];
    float best = 1e30f, target[3] = {0, 0, 0};
    for (const auto& p : centre) {
      float d = hypotf(p[0] - c.position[0], p[1] - c.position[2]);
      if (d < best) best = d, target[0] = p[0], target[2] = p[1];
    }
    EXPECT_GT(best, 20) << "camera " << k << " stands on the track";
    target[1] = terrain_height(g_terrain, target[0], target[2]) + 3;
    EXPECT_GT(c.position[1], terrain_height(g_terrain, c.position[0], c.position[2]) + 2);
    const float still[3] = {0, 0, 0};
    update_track_camera(c, true, 0, 0, target, still, true);
    Camera camera = {};
    camera_from_angles(camera, c.position, c.yaw, c.pitch);
    camera.fov = c.fov;
    std::vector<uint8_t> rgb = draw(camera);
    char name[32];
    snprintf(name, sizeof name, "tv-camera-%02d", k);
    keep_picture(name, rgb, 320, 240);
    // The middle of the view is dirt: brown, red above blue.
    RegionStats middle = region_stats(rgb, 320, 150, 110, 170, 130);
    EXPECT_GT(middle.mean[0], middle.mean[2] + 15) << "camera " << k;
    int holes = 0;
    for (size_t p = 0; p + 2 < rgb.size(); p += 3)
      holes += abs(rgb[p] - 50) <= 2 && abs(rgb[p + 1] - 153) <= 2 && abs(rgb[p + 2] - 204) <= 2;
    EXPECT_EQ(holes, 0) << "camera " << k;
  }
}

// The track asks for per-pixel ground lighting: with the shader methods the
// ground is lit by the same sun its baked shading came from, so it looks
// like the ground composed without shaders.
TEST_F(SceneFixture, TheStockTrackIsLitPerPixelWithShadersLikeItsBakedShading) {
  REQUIRE_GL();
  ASSERT_TRUE(scan_tracks());
  Camera camera = {};
  camera.fov = 90;
  float eye[3] = {300, 60, 250}, target[3] = {520, 5, 520};
  look_at(camera, eye, target);
  std::vector<uint8_t> pictures[2];
  bool shaded[2] = {false, false};
  const int choices[2] = {2, 4};  // Hardware/Direct, Shaders/Direct
  bool was = g_gl_caps.terrain_shaders;
  for (int k = 0; k < 2; ++k) {
    g_settings.render_texture.chosen = choices[k];
    g_gl_caps.terrain_shaders = g_gl_caps.shaders_active && terrain_choice_uses_shaders(choices[k]);
    snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
    ASSERT_TRUE(load_track());
    EXPECT_TRUE(g_lighting.dynamic_lighting);
    shaded[k] = track_terrain_uses_shaders(g_terrain);
    pictures[k] = draw(camera);
    free_track();
  }
  g_gl_caps.terrain_shaders = was;
  free_track_list();
  EXPECT_FALSE(shaded[0]);
  if (!shaded[1]) GTEST_SKIP() << "no shader terrain on this GL";
  keep_picture("rabbithill-shaders", pictures[1], 320, 240);
  EXPECT_LT(mean_difference(pictures[0], pictures[1]), 12.0);
}
