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

using Frame = VideoFrame;

}  // namespace

TEST(RecordedFrames, TheStockTrackShowsSkyAboveAndTexturedShadedGroundBelow) {
  std::string home = make_scratch_dir("frames");
  std::string data = home + "/.local/share/ZQ Simulator/";
  make_directories(data.c_str());
  // The user alone at the gate, who rolls against it and comes to rest within
  // a few seconds: then nothing moves in view.
  std::string config = "video_mode=Windowed\nxres=320\nyres=240\nslot00=Human\n";
  for (int k = 1; k < 40; ++k) config += "slot" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=Empty\n";
  write_text_file(data + "config", config);
  ProgramRun run = run_program_until({"--track", "rabbithill", "--record-video"},
                                     {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME=" + game_dir()}, data + "lastlog.txt",
                                     "Max loading delay was", 8.0);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Frame> frames = video_frames(run.out);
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
