// The stock track as the program shows it at 1280 x 720 from the start
// straight, at the height of the rider behind the bike: nothing undrawn in
// the frame, and ground that does not repeat at the 2 ft tile cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/files.h"
#include "gl_window.h"
#include "scene_fixture.h"
#include "test_support.h"

namespace {

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Frame last_frame(const std::string& out) {
  Frame f;
  size_t at = 0;
  while (at < out.size()) {
    int width = 0, height = 0, maximum = 0, used = 0;
    if (sscanf(out.c_str() + at, "P6\n%d %d\n%d\n%n", &width, &height, &maximum, &used) != 3 || used == 0) break;
    size_t bytes = size_t(width) * size_t(height) * 3;
    if (maximum != 255 || at + size_t(used) + bytes > out.size()) break;
    f.width = width;
    f.height = height;
    f.rgb.assign(out.begin() + long(at + size_t(used)), out.begin() + long(at + size_t(used) + bytes));
    at += size_t(used) + bytes;
  }
  return f;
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
