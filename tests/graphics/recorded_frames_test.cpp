// The program itself: frames written by --record-video over the stock track.
#include <gtest/gtest.h>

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
};

// Splits the standard output into its P6 pictures.
std::vector<Frame> frames_of(const std::string& out) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at < out.size()) {
    int width = 0, height = 0, maximum = 0, used = 0;
    if (sscanf(out.c_str() + at, "P6\n%d %d\n%d\n%n", &width, &height, &maximum, &used) != 3 || used == 0) break;
    size_t bytes = size_t(width) * size_t(height) * 3;
    if (maximum != 255 || at + size_t(used) + bytes > out.size()) break;
    Frame f;
    f.width = width;
    f.height = height;
    f.rgb.assign(out.begin() + long(at + size_t(used)), out.begin() + long(at + size_t(used) + bytes));
    frames.push_back(std::move(f));
    at += size_t(used) + bytes;
  }
  return frames;
}

}  // namespace

TEST(RecordedFrames, TheStockTrackShowsSkyAboveAndTexturedShadedGroundBelow) {
  std::string home = make_scratch_dir("frames");
  std::string data = home + "/.local/share/ZQ Simulator/";
  make_directories(data.c_str());
  write_text_file(data + "config", "video_mode=Windowed\nxres=320\nyres=240\n");
  ProgramRun run = run_program_until({"--track", "rabbithill", "--record-video"},
                                     {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME=" + game_dir()}, data + "lastlog.txt",
                                     "Max loading delay was", 3.0);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Frame> frames = frames_of(run.out);
  ASSERT_GE(frames.size(), 3u) << run.err;
  const Frame& f = frames.back();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 240);
  keep_picture("recorded", f.rgb, f.width, f.height);

  RegionStats sky = region_stats(f.rgb, f.width, 0, 0, f.width, f.height / 5);
  RegionStats ground = region_stats(f.rgb, f.width, 0, f.height * 3 / 4, f.width, f.height);
  // Sky: light and blue.
  EXPECT_GT(sky.mean[2], 150);
  EXPECT_GT(sky.mean[2], sky.mean[0] + 30);
  // Ground: green and brown, not blue, varied by tiles, track and shading.
  EXPECT_LT(ground.mean[2], ground.mean[1] - 20);
  EXPECT_GT(ground.deviation[0] + ground.deviation[1], 15);
  // Every frame after the first is the same still view of the ground. The
  // rider view follows the user's bike, which rests on its suspension to
  // within a tenth of a millimetre; that shifts the ground's level of detail
  // by a hair, so the two frames agree region by region, not byte for byte.
  const Frame& previous = frames[frames.size() - 2];
  RegionStats sky_before = region_stats(previous.rgb, f.width, 0, 0, f.width, f.height / 5);
  RegionStats ground_before = region_stats(previous.rgb, f.width, 0, f.height * 3 / 4, f.width, f.height);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(sky_before.mean[c], sky.mean[c], 0.5) << c;
    EXPECT_NEAR(ground_before.mean[c], ground.mean[c], 0.5) << c;
    EXPECT_NEAR(ground_before.deviation[c], ground.deviation[c], 0.5) << c;
  }
}
