// Where the user's bike waits until the starting gate exists: the stock
// track's start straight, and layout files that lie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "data/files.h"
#include "race/session.h"
#include "test_support.h"
#include "track/terrain.h"

namespace {

// Each test gets a scratch data home through XDG_DATA_HOME and the game folder through ZQ_HOME.
// The data directories and the file index are reset afterwards, so layouts written under data are
// the ones found.
struct StartArea : testing::Test {
  Terrain terrain{};
  std::string data;
  void SetUp() override {
    std::string scratch = make_scratch_dir("start-area");
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    setenv("ZQ_HOME", game_dir().c_str(), 1);
    reset_data_directories();
    free_file_index();
    data = scratch + "/ZQ Simulator/";
    ASSERT_TRUE(allocate_terrain(terrain, 9, 1, -10, 10));  // 1024 ft square
  }
  void TearDown() override { release_terrain(terrain); }
};

}  // namespace

TEST_F(StartArea, BehindTheStockTracksStartGateFacingAlongTheStraight) {
  float x, z, heading;
  // The stock track is read from the game folder; nothing is written for it.
  interim_start_area("rabbithill", terrain, x, z, heading);
  // The generator's start straight runs along +x at z = 180 from x = 300; its gate is 40 ft along.
  EXPECT_NEAR(x, 335, 2.5f);
  EXPECT_NEAR(z, 180, 0.5f);
  EXPECT_NEAR(heading, -float(M_PI) / 2, 1e-3);
}

// With no usable point the terrain's centre (512, 512), heading 0, is given. Off the map, x -99999
// and z 1e30 are kept 5 ft inside the 1024 ft edges, giving 5 and 1019. With the gate at 50, 5 ft
// behind is arc 45, whose point (20, 30) is taken. A NaN gate falls back to the only point. After
// the over-long line, the next line is still read. A direction along +x gives -pi/2, as on the
// stock straight.
TEST_F(StartArea, LyingLayoutsStillGiveAPlaceOnTheTerrain) {
  struct Case {
    const char* name;
    std::string text;
    float x, z, heading;
  } cases[] = {
      {"empty", "", 512, 512, 0},
      {"no points", "feature start_gate 40 44 0 0 \"gate\"\n", 512, 512, 0},
      {"off the map", "point 0 -99999 1e30 1 0 0\n", 5, 1019, -float(M_PI) / 2},
      {"not numbers", "point nan 10 10 1 0 0\npoint 0 inf 10 1 0 0\npoint 0 20 20 0 0 0\n", 512, 512, 0},
      {"a gate that is not a number", "feature start_gate nan 1\npoint 3 100 200 0 1 0\n", 100, 200, float(M_PI)},
      {"nearest to 5 ft behind the gate", "feature start_gate 50 54\npoint 0 10 10 0 -1 0\npoint 45 20 30 0 -1 0\n"
                                          "point 60 30 30 0 -1 0\n", 20, 30, 0},
      {"a line longer than the reader's buffer", std::string(1000, 'x') + "\npoint 1 50 60 -1 0 0\n", 50, 60,
       float(M_PI) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = data + "liar/";
    make_directories(dir.c_str());
    write_text_file(dir + "layout", c.text);
    // Outputs start at values no case expects, so a call that left them unset cannot pass.
    float x = -1, z = -1, heading = -9;
    interim_start_area("liar", terrain, x, z, heading);
    EXPECT_NEAR(x, c.x, 1e-3);
    EXPECT_NEAR(z, c.z, 1e-3);
    EXPECT_NEAR(remainderf(heading - c.heading, 2 * float(M_PI)), 0, 1e-3);  // pi and -pi alike
  }
}
