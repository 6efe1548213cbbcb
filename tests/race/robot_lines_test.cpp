// Robot lines: the files, bounded statistics, learning, pruning and the choice of a line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/start_options.h"
#include "data/files.h"
#include "data/stream.h"
#include "race/robot_control.h"
#include "race/robot_lines.h"
#include "race_fixture.h"
#include "sim/world.h"
#include "track/timing_gates.h"

namespace {

// A straight line of n points from (x, z) along +x, 10 ft apart, at speed v.
std::vector<LinePoint> straight_line(int n, float x, float z, float v = 40, float dz = 0) {
  std::vector<LinePoint> p;
  for (int i = 0; i < n; ++i) p.push_back({x + 10.0f * float(i), 1, z + dz * float(i), v, 0});
  return p;
}

// Appended piece by piece: GCC 12 misreads "literal" + std::string as an
// overlapping copy and warns in Release builds.
std::string line_text(int points, const char* statistics) {
  std::string s = std::to_string(points);
  s += " ";
  s += statistics;
  s += "\n";
  for (int i = 0; i < points; ++i) {
    s += "[";
    s += std::to_string(i * 10);
    s += " 1 5] 30.5 0.01\n";
  }
  return s;
}

bool read_text(const std::string& text) { return read_lines_from_bytes(text.data(), text.size()); }

// A lines file: the header, one line in segment 0, then `empty` segments without lines.
std::string lines_file(const char* header, const std::string& line, int empty) {
  std::string s = header;
  s += line;
  for (int i = 0; i < empty; ++i) s += "0\n";
  return s;
}

int used(int segment) {
  int n = 0;
  const RobotLine* l = segment_lines(segment);
  for (int k = 0; k < lines_per_segment; ++k) n += l[k].point_count > 0;
  return n;
}

struct LineTablesTest : testing::Test {
  void SetUp() override { allocate_line_tables(2, 3); }
  void TearDown() override { free_robot_lines(); }
};

}  // namespace

TEST_F(LineTablesTest, SegmentsWrapIntoTheNormalLap) {
  const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {5, 2}, {9, 3}, {-3, 0}};
  for (auto& c : cases) EXPECT_EQ(wrap_segment(c[0]), c[1]) << c[0];
}

TEST_F(LineTablesTest, StatisticsAreBoundedOnReading) {
  struct Case {
    const char* statistics;  // own, own2, runs, fastest, fastest2, sum, sum2, crashes
    int runs;
    int64_t sum, sum2;
    int crashes;
  } cases[] = {
      // Two halvings, each sum rescaled by integer steps.
      {"100 200 200000 90 180 20000000 40000000 10", 50000, 5000000, 10000000, 2},
      // No runs but sums: nothing divides by zero, the sums are capped.
      {"100 200 0 90 180 500 200000000 3", 0, 500, 100000000, 0},
      // Negative statistics count as none.
      {"100 200 -5 90 180 -100 -7 -1", 0, 0, 0, 0},
      {"100 200 10 90 180 1000 150000000 4", 5, 500, 75000000, 2},
      {"100 200 10 90 180 1000 2000 70000", 5, 500, 1000, 35000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(read_text(lines_file("ct03 5\n1\n", line_text(4, c.statistics), 4))) << c.statistics;
    const RobotLine& l = segment_lines(0)[0];
    ASSERT_EQ(l.point_count, 4) << c.statistics;
    EXPECT_EQ(l.runs, c.runs) << c.statistics;
    EXPECT_EQ(l.sum, c.sum) << c.statistics;
    EXPECT_EQ(l.sum2, c.sum2) << c.statistics;
    EXPECT_EQ(l.crashes, c.crashes) << c.statistics;
    EXPECT_TRUE(std::isfinite(line_expected_time(l)));
  }
}

TEST_F(LineTablesTest, AFileForOtherLapListsIsIgnored) {
  EXPECT_FALSE(read_text(lines_file("ct03 7\n1\n", line_text(4, "1 2 0 0 0 0 0 0"), 6)));
  EXPECT_EQ(used(0), 0);
  EXPECT_FALSE(read_text("not a lines file"));
}

TEST_F(LineTablesTest, PointCountsOutsideFourTo16384AreRefused) {
  // A line of 3 points ends the reading there; 4 points load.
  ASSERT_TRUE(read_text("ct03 5\n2\n" + line_text(4, "1 2 0 0 0 0 0 0") + line_text(3, "1 2 0 0 0 0 0 0")));
  EXPECT_EQ(used(0), 1);
  ASSERT_TRUE(read_text("ct03 5\n1\n16385 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n"));
  EXPECT_EQ(used(0), 0);
  // A point that is not a number throws its line away.
  ASSERT_TRUE(read_text("ct03 5\n1\n4 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[1 nan 3] 4 5\n[1 2 3] 4 5\n[1 2 3] 4 5\n"));
  EXPECT_EQ(used(0), 0);
  // More than 45 lines are read and dropped.
  std::string many = "ct03 5\n47\n";
  for (int k = 0; k < 47; ++k) many += line_text(4 + k, "1 2 0 0 0 0 0 0");
  many += "1\n" + line_text(5, "1 2 0 0 0 0 0 0");
  ASSERT_TRUE(read_text(many));
  EXPECT_EQ(used(0), lines_per_segment);
  EXPECT_EQ(used(1), 1);
}

TEST_F(LineTablesTest, WrittenLinesReadBackTheSame) {
  auto a = straight_line(6, 0, 0), b = straight_line(9, 0, 20, -12.5f);
  ASSERT_NE(add_line(0, a.data(), 6, 300, 700), nullptr);
  RobotLine* l = add_line(4, b.data(), 9, 310, 720);
  ASSERT_NE(l, nullptr);
  l->runs = 7, l->sum = 2100, l->sum2 = 4900, l->crashes = 2, l->fastest = 250, l->fastest2 = 600;
  Stream* out = open_data("@robot_lines_roundtrip", "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(write_lines(out));
  close_data(out);
  char* text = file_to_string("@robot_lines_roundtrip");
  ASSERT_NE(text, nullptr);
  std::string copy = text;
  release(text);
  ASSERT_TRUE(read_text(copy));
  ASSERT_EQ(used(0), 1);
  ASSERT_EQ(used(4), 1);
  const RobotLine& r = segment_lines(4)[0];
  EXPECT_EQ(r.point_count, 9);
  EXPECT_EQ(r.runs, 7);
  EXPECT_EQ(r.sum2, 4900);
  EXPECT_EQ(r.crashes, 2);
  EXPECT_EQ(r.fastest2, 600);
  EXPECT_FLOAT_EQ(r.points[8].x, 80);
  EXPECT_FLOAT_EQ(r.points[8].speed, -12.5f);
}

TEST_F(LineTablesTest, AFullSegmentTakesALineOnlyFiveQuartersFaster) {
  // 45 lines never ridden, each with its own two-segment time of 1000 tics:
  // expected 1250 each.
  for (int k = 0; k < lines_per_segment; ++k) {
    auto p = straight_line(5, 0, float(k) * 3);
    ASSERT_NE(add_line(1, p.data(), 5, 500, 1000), nullptr);
  }
  auto fresh = straight_line(5, 0, 500);
  EXPECT_EQ(offer_line(1, fresh.data(), 5, 500, 1001, false), line_too_slow);
  EXPECT_EQ(offer_line(1, fresh.data(), 5, 500, 1000, false), line_evicting);
  EXPECT_EQ(used(1), lines_per_segment);
  // The newcomer is in; offered again it is a duplicate.
  EXPECT_EQ(offer_line(1, fresh.data(), 5, 400, 800, false), line_duplicate);
  // Ridden lines count by their robots' times and crashes.
  RobotLine* lines = segment_lines(1);
  for (int k = 0; k < lines_per_segment; ++k) lines[k].runs = 4, lines[k].sum2 = 4 * 700;
  lines[7].crashes = 4;  // 700 + 4/8 x 640 = 1020
  auto other = straight_line(5, 0, 600);
  EXPECT_EQ(offer_line(1, other.data(), 5, 400, 817, false), line_too_slow);
  EXPECT_EQ(offer_line(1, other.data(), 5, 400, 816, false), line_evicting);
  EXPECT_EQ(lines[7].point_count, 5);
  EXPECT_EQ(lines[7].crashes, 0);
}

TEST_F(LineTablesTest, FailedOrShortRecordingsAreCanceled) {
  auto p = straight_line(5, 0, 0);
  EXPECT_EQ(offer_line(0, p.data(), 5, 100, 200, true), line_canceled);
  EXPECT_EQ(offer_line(0, p.data(), 3, 100, 200, false), line_canceled);
  EXPECT_EQ(used(0), 0);
  EXPECT_EQ(offer_line(0, p.data(), 5, 100, 200, false), line_added);
  // Within 1/16 in position and speed it is the same line.
  p[2].x += 0.05f, p[3].speed += 0.05f;
  EXPECT_EQ(offer_line(0, p.data(), 5, 100, 200, false), line_duplicate);
  p[2].x += 0.05f;
  EXPECT_EQ(offer_line(0, p.data(), 5, 100, 200, false), line_added);
}

TEST_F(LineTablesTest, PruningLeavesFewerThan44Lines) {
  // 44 parallel lines and one crossing them all.
  for (int k = 0; k < 44; ++k) {
    auto p = straight_line(6, 0, float(k) * 3);
    RobotLine* l = add_line(2, p.data(), 6, 500, 1000 + k);
    ASSERT_NE(l, nullptr);
  }
  auto cross = straight_line(6, 0, -10, 40, 40);
  RobotLine* diagonal = add_line(2, cross.data(), 6, 400, 800);
  ASSERT_NE(diagonal, nullptr);
  int diagonal_id = diagonal->id;
  ASSERT_EQ(used(2), 45);
  prune_lines();
  EXPECT_LT(used(2), prune_line_limit);
  EXPECT_EQ(find_line(2, diagonal_id), nullptr);
  // Then the slowest: the line with the largest own two-segment time.
  bool slowest_left = false;
  for (int k = 0; k < lines_per_segment; ++k) slowest_left |= segment_lines(2)[k].own_time2 == 1043;
  EXPECT_FALSE(slowest_left);
}

TEST(LineMatch, NearerAndCloserInSpeedMatchesBetter) {
  auto p = straight_line(5, 100, 100, 30);
  RobotLine line = {};
  line.points = p.data();
  line.point_count = 5;
  const float along[2] = {1, 0}, against[2] = {-1, 0};
  struct Case {
    float x, z, v;
    const float* dir;
    float low, high;
  } cases[] = {
      {100, 100, 30, along, 1, 1},        // on its start at its speed
      {100, 105, 30, along, 0.79f, 0.81f},  // 5 ft aside
      {100, 110, 30, along, 0.49f, 0.51f},
      {100, 100, 40, along, 0.49f, 0.51f},  // 10 ft/s faster
      {100, 200, 30, along, 0, 0},        // 100 ft away
      {100, 100, 30, against, 0.24f, 0.26f},
  };
  for (const Case& c : cases) {
    float at[3] = {c.x, 1, c.z};
    float m = line_match(at, c.v, c.dir, line);
    EXPECT_GE(m, c.low) << c.x << " " << c.z << " " << c.v;
    EXPECT_LE(m, c.high) << c.x << " " << c.z << " " << c.v;
  }
}

using RobotLinesRace = RaceFixture;

namespace {

// Moves the rider's bike to (x, z) keeping its height.
void move_to(int slot, float x, float z) {
  const dReal* p = dBodyGetPosition(g_bikes[slot].bodies[body_frame]);
  offset_bike(g_bikes[slot], x - float(p[0]), 0, z - float(p[2]));
}

// The human of slot 0 rides segment `segment` (ending at timing index
// `segment`, rabbithill has no pass-through gates): n points 8 ft apart,
// falling on the way when asked, then passes the gate.
void ride_segment(int segment, int n, bool fall) {
  RiderTiming& t = g_race.timing[0];
  t.position = segment;
  for (int i = 0; i < n; ++i) {
    move_to(0, 400 + 8.0f * float(i), 180 + 50.0f * float(segment));
    record_line_point(0);
    if (fall && i == n / 2) {
      t.crash_state = 1;
      lines_tic(0);
    }
    g_race.clock += line_point_tics;
  }
  set_timing(t, segment, g_race.clock);
  segment_passed(0, segment);
  t.position = segment + 1;
  t.crash_state = 0;
}

}  // namespace

TEST_F(RobotLinesRace, AHumanLapWithACrashAddsNoLine) {
  ASSERT_TRUE(start({slot_human}));
  ASSERT_GT(g_lines.segments, 3);
  clear_robot_lines();
  g_race.clock = g_race.gate_drop_tic;
  ride_segment(0, 8, false);
  ride_segment(1, 8, true);
  ride_segment(2, 8, false);
  ride_segment(3, 8, false);
  // Segment 0 came in when segment 1 ended; the fallen segment 1 did not; 2
  // came in with 3 (whose own line waits for the next gate).
  EXPECT_EQ(used(0), 1);
  EXPECT_EQ(used(1), 0);
  EXPECT_EQ(used(2), 1);
  EXPECT_EQ(used(3), 0);
  const RobotLine& l = segment_lines(0)[0];
  EXPECT_EQ(l.point_count, 8);
  EXPECT_EQ(l.own_time, 8 * line_point_tics);
  EXPECT_EQ(l.own_time2, 16 * line_point_tics);
  EXPECT_EQ(l.runs, 0);
}

TEST_F(RobotLinesRace, LinesAreSavedAndLoadedPerSkill) {
  ASSERT_TRUE(start({slot_human}));
  clear_robot_lines();
  auto p = straight_line(6, 300, 180);
  ASSERT_NE(add_line(0, p.data(), 6, 100, 300), nullptr);
  ASSERT_TRUE(save_lines("Novice"));
  EXPECT_STREQ(lines_file_name("Novice"), "lines_novice");
  clear_robot_lines();
  // The stock track ships its own Amateur lines: none of them is the one saved as Novice.
  load_lines("Amateur");
  for (int i = 0; i < lines_per_segment; ++i) {
    const RobotLine& l = segment_lines(0)[i];
    EXPECT_FALSE(l.point_count == 6 && l.own_time2 == 300 && l.points[0].x == p[0].x && l.points[0].z == p[0].z);
  }
  clear_robot_lines();
  ASSERT_TRUE(load_lines("Novice"));
  EXPECT_EQ(used(0), 1);
  EXPECT_EQ(segment_lines(0)[0].own_time2, 300);
}

TEST_F(RobotLinesRace, ARobotChoosesTheNearestFreshLineWhenExploring) {
  bool practice = g_options.practice;
  g_options.practice = true;
  ASSERT_TRUE(start({slot_robot}));
  g_options.practice = practice;
  ASSERT_EQ(g_bikes[0].robot.personality, tester_personality());
  clear_robot_lines();
  const dReal* c = dBodyGetPosition(g_bikes[0].bodies[body_frame]);
  auto far = straight_line(6, float(c[0]), float(c[2]) + 30, 0);
  auto near = straight_line(6, float(c[0]), float(c[2]) + 2, 0);
  add_line(0, far.data(), 6, 100, 200);
  RobotLine* tried = add_line(0, far.data(), 6, 100, 200);
  tried->points[0].z += 1;
  tried->runs = 30, tried->crashes = 30;
  add_line(0, near.data(), 6, 100, 200);
  g_bikes[0].robot.path.count = 0;
  const RobotLine* l = choose_line(0, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_FLOAT_EQ(l->points[0].z, near[0].z);
  EXPECT_EQ(l->last_picked, g_race.clock);
  EXPECT_EQ(g_bikes[0].robot.line_ids[0], l->id);
}

TEST_F(RobotLinesRace, AFallenRiderTurnsTowardsTheLinesAheadOrTheNextCheckpoint) {
  ASSERT_TRUE(start({slot_human, slot_robot}));
  clear_robot_lines();
  BikeState& human = g_bikes[0];
  float target[3];
  // No line: the checkpoint the rider rides to.
  ASSERT_TRUE(line_realign_target(human, target));
  EXPECT_FLOAT_EQ(target[0], g_timing.checkpoints[checkpoint_at(g_timing, 0)].cx);
  EXPECT_FALSE(line_realign_allowed(human));  // not past the first checkpoint yet
  // The fastest line of the segment, four points on from the nearest.
  const dReal* c = dBodyGetPosition(human.bodies[body_frame]);
  auto fast = straight_line(10, float(c[0]), float(c[2]));
  auto slow = straight_line(10, float(c[0]), float(c[2]) + 1);
  auto next = straight_line(10, float(c[0]) + 100, float(c[2]) + 3);
  add_line(0, slow.data(), 10, 400, 800);
  add_line(0, fast.data(), 10, 300, 700);
  add_line(1, next.data(), 10, 300, 700);
  ASSERT_TRUE(line_realign_target(human, target));
  EXPECT_FLOAT_EQ(target[0], fast[4].x);
  EXPECT_FLOAT_EQ(target[2], fast[4].z);
  // Near the line's end the count runs on into the next segment's best line.
  move_to(0, fast[8].x, fast[8].z);
  ASSERT_TRUE(line_realign_target(human, target));
  EXPECT_FLOAT_EQ(target[0], next[2].x);
  EXPECT_FLOAT_EQ(target[2], next[2].z);
  // A robot turns towards its path's target point.
  BikeState& robot = g_bikes[1];
  vector_clear(robot.robot.path);
  for (const LinePoint& p : next) vector_append(robot.robot.path, p);
  robot.robot.target = 3;
  ASSERT_TRUE(line_realign_target(robot, target));
  EXPECT_FLOAT_EQ(target[0], next[3].x);
  robot.robot.target = 10;
  ASSERT_TRUE(line_realign_target(robot, target));
  EXPECT_FLOAT_EQ(target[2], g_timing.checkpoints[checkpoint_at(g_timing, 0)].cz);
}
