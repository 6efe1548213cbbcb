// Reading, writing and mapping the timing gates, the start grid and the
// checkpoint test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "data/files.h"
#include "test_support.h"
#include "track/timing_gates.h"

namespace {

TimingGates parse(const std::string& text) {
  static TimingGates g;
  parse_timing_gates(g, text.data(), text.size(), false);
  return g;
}

// Five checkpoints in a row along +x, 100 ft apart, facing +x.
std::string five_checkpoints() {
  std::string t = "checkpoints:\n";
  for (int k = 0; k < 5; ++k) t += "20 [" + std::to_string(100 * k) + " 0 0] [1 0 0]\n";
  return t;
}

// A gates record with the given lap lists and checkpoints along +x.
TimingGates lists(int first, int normal) {
  TimingGates g = {};
  g.checkpoint_count = 5;
  for (int k = 0; k < 5; ++k) g.checkpoints[k] = {float(100 * k), 0, 0, 1, 0, 0, 20};
  for (int k = 0; k < first; ++k) g.laps[k] = k % 5;
  for (int k = 0; k < normal; ++k) g.laps[first + k] = k % 5;
  g.first_lap_length = first;
  g.normal_lap_length = normal;
  return g;
}

}  // namespace

TEST(TimingGates, ListValuesAreClampedAndMarked) {
  TimingGates g = parse(five_checkpoints() + "firstlap:\n100003 7 -2 1\nnormallap:\n0 1 2\n");
  ASSERT_EQ(g.checkpoint_count, 5);
  ASSERT_EQ(g.first_lap_length, 4);
  EXPECT_EQ(g.laps[0], 100003);
  EXPECT_EQ(checkpoint_at(g, 0), 3);
  EXPECT_EQ(g.laps[1], 4);
  EXPECT_EQ(g.laps[2], 0);
  EXPECT_EQ(g.first_lap_segments, 3);
  EXPECT_EQ(g.normal_lap_length, 3);
}

TEST(TimingGates, HeadingsWrapAndPiecesStayWithoutCheckpoints) {
  TimingGates g = parse("startinggate:\n[1 2 3] 4.0\n[4 5 6] -1 m.jm t.png s.shp\n");
  ASSERT_EQ(g.piece_count, 2);
  EXPECT_NEAR(g.pieces[0].heading, 4.0 - 2 * M_PI, 1e-5);
  EXPECT_FLOAT_EQ(g.pieces[0].x, 1);
  EXPECT_FLOAT_EQ(g.pieces[0].y, 2);
  EXPECT_FLOAT_EQ(g.pieces[1].heading, -1);
  EXPECT_EQ(g.checkpoint_count, 0);
}

TEST(TimingGates, InvalidFilesLeaveTheTrackUntimed) {
  const std::string normal = "normallap:\n0 1 2 3\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"two first-lap entries", five_checkpoints() + "firstlap:\n0 1\n" + normal},
      {"no normal lap", five_checkpoints() + "firstlap:\n0 1 2\n"},
      {"only two unmarked entries", five_checkpoints() + "firstlap:\n0 1 100002\n" + normal},
      {"no checkpoints", "checkpoints:\nfirstlap:\n0 1 2\n" + normal},
      {"a piece line that does not parse", "startinggate:\n[1 2 3] 0\nbogus\n" + five_checkpoints() +
                                               "firstlap:\n0 1 2\n" + normal},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).checkpoint_count, 0) << c.what;
  // A file that starts directly with the checkpoints is timed, without a gate.
  TimingGates g = parse(five_checkpoints() + "firstlap:\n0 1 2\n" + normal);
  EXPECT_EQ(g.checkpoint_count, 5);
  EXPECT_EQ(g.piece_count, 0);
}

TEST(TimingGates, ANormalLapBeyondTheSharedTableLeavesTheTrackUntimed) {
  std::string first = "firstlap:\n", normal = "normallap:\n";
  for (int k = 0; k < 200; ++k) first += std::to_string(k % 5) + " ";
  for (int k = 0; k < 56; ++k) normal += std::to_string(k % 5) + " ";
  TimingGates g = parse(five_checkpoints() + first + "\n" + normal + "\n");
  EXPECT_EQ(g.checkpoint_count, 5);
  EXPECT_EQ(g.first_lap_length + g.normal_lap_length, 256);
  g = parse(five_checkpoints() + first + "\n" + normal + "4\n");
  EXPECT_EQ(g.checkpoint_count, 0);
}

TEST(TimingGates, SaveThenLoadGivesIdenticalBytes) {
  std::string root = make_scratch_dir("gates");
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  std::string text = "startinggate:\n[1.500000 0.000000 3.250000] -1.570796\n" + five_checkpoints() +
                     "firstlap:\n100003 1 2 3 \nnormallap:\n4 0 1 \n";
  TimingGates g = parse(text);
  std::string a = root + "/a", b = root + "/b";
  ASSERT_TRUE(write_timing_gates(g, a.c_str()));
  std::string first = read_text_file(a);
  EXPECT_NE(first.find("firstlap:\n100003 1 2 3 \n"), std::string::npos) << first;
  TimingGates again = parse(first);
  ASSERT_TRUE(write_timing_gates(again, b.c_str()));
  EXPECT_EQ(read_text_file(b), first);
  // A directory in the way: the save fails and the old file stays whole.
  std::string c = root + "/c";
  write_text_file(c, "old");
  std::string blocked = root + "/blocked";
  ASSERT_EQ(system(("mkdir -p '" + blocked + "/timing_gates'").c_str()), 0);
  EXPECT_FALSE(write_timing_gates(g, (blocked + "/timing_gates").c_str()));
  EXPECT_EQ(read_text_file(c), "old");
}

TEST(TimingGates, LapMappings) {
  TimingGates g = lists(4, 3);
  EXPECT_EQ(lap_to_index(g, 0), 0);
  EXPECT_EQ(lap_to_index(g, 1), 3);
  EXPECT_EQ(lap_to_index(g, 2), 6);
  EXPECT_EQ(gate_in_lap(g, 6), 2);
  // The formula holds: position 6 is one lap past the first.
  EXPECT_EQ(laps_completed(g, 6), 1);
  EXPECT_EQ(laps_completed(g, 7), 2);
  EXPECT_EQ(laps_completed(g, 3), 0);
  EXPECT_EQ(laps_completed(g, 4), 1);
  EXPECT_EQ(gate_number_shown(g, 2), 2);
  EXPECT_EQ(gate_number_shown(g, 5), 2);
  EXPECT_EQ(index_to_slot(g, 9), 4 + (9 - 4) % 3);
  EXPECT_TRUE(is_lap_end(g, 3));
  EXPECT_TRUE(is_lap_end(g, 6));
  EXPECT_FALSE(is_lap_end(g, 5));
  TimingGates none = {};
  EXPECT_EQ(laps_completed(none, 10), 0);
  EXPECT_EQ(gate_number_shown(none, 10), 0);
}

TEST(TimingGates, StartGrid) {
  TimingGates g = {};
  g.piece_count = 2;
  g.pieces[0] = {100, 0, 100, float(-M_PI / 2), -1, 1, 0};
  g.pieces[1] = {100, 0, 103, float(-M_PI / 2), -1, 1, 0};
  float x, z, h;
  start_position(g, 0, 1024, x, z, h);
  EXPECT_NEAR(x, 100 - 0.625, 1e-4);
  EXPECT_NEAR(z, 100, 1e-4);
  start_position(g, 3, 1024, x, z, h);  // piece 1, second row
  EXPECT_NEAR(x, 100 - 10.625, 1e-4);
  EXPECT_NEAR(z, 103, 1e-4);
  EXPECT_FLOAT_EQ(h, float(-M_PI / 2));
  // Without pieces riders stand 5 ft apart across the middle, kept on the terrain.
  TimingGates none = {};
  start_position(none, 2, 1024, x, z, h);
  EXPECT_FLOAT_EQ(x, 522);
  EXPECT_FLOAT_EQ(z, 512);
  start_position(none, 159, 256, x, z, h);
  EXPECT_LE(x, 256);
  EXPECT_GE(x, 0);
}

TEST(TimingGates, CheckpointPassing) {
  TimingGates g = lists(4, 3);  // first lap 0 1 2 3, normal lap 0 1 2
  RiderTiming t = {};
  // Behind checkpoint 0 nothing is taken; just past it, gate 0 is.
  EXPECT_EQ(timing_step(g, t, -1, 0, 10), -1);
  EXPECT_EQ(timing_step(g, t, 1, 0, 11), 0);
  EXPECT_EQ(t.position, 1);
  EXPECT_EQ(timing_tic(t, 0), 11);
  // Skipping checkpoint 1: checkpoint 2 is credited, index 1 stays open.
  EXPECT_EQ(timing_step(g, t, 201, 0, 20), 2);
  EXPECT_EQ(t.position, 3);
  EXPECT_EQ(timing_tic(t, 1), -1);
  // The skipped gate, passed late, is still taken and moves the position back.
  EXPECT_EQ(timing_step(g, t, 101, 0, 25), 1);
  EXPECT_EQ(t.position, 2);
  EXPECT_EQ(timing_tic(t, 2), 20);
  // Index 3 ends the first lap: nothing beyond it counts before it is passed.
  RiderTiming u = {};
  for (int k = 0; k < 3; ++k) set_timing(u, k, k);
  set_timing_position(u, 3);
  EXPECT_EQ(timing_step(g, u, 1, 0, 30), -1);  // index 4 is checkpoint 0
  EXPECT_EQ(timing_step(g, u, 301, 0, 31), 3);
  EXPECT_EQ(timing_step(g, u, 1, 0, 40), 4);
  free_rider_timing(t);
  free_rider_timing(u);
}

TEST(TimingGates, RecordsGrowAndTruncate) {
  RiderTiming t = {};
  EXPECT_TRUE(set_timing(t, 40, 7));
  EXPECT_EQ(timing_tic(t, 39), -1);
  EXPECT_EQ(timing_tic(t, 40), 7);
  EXPECT_FALSE(set_timing(t, -1, 7));
  EXPECT_FALSE(set_timing(t, max_timing_index, 7));
  t.finished = true;
  t.position = 41;
  set_timing_position(t, 10);
  EXPECT_FALSE(t.finished);
  EXPECT_EQ(t.tics.count, 10);
  free_rider_timing(t);
}
