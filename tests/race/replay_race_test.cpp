// A race recorded to a demo and played back: the replayed riders pass the
// same gates, finish in the same order with the same lap times and results,
// seeking back restores laps and positions, and the ground ends alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/start_options.h"
#include "race/replay.h"
#include "race/results.h"
#include "race_fixture.h"
#include "recording/demo.h"
#include "recording/history.h"
#include "sim/bike.h"
#include "sim/deformation.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

// Where a scripted rider is after travelling d feet along the line through
// the checkpoint centres, from its start place; heading along the line.
void on_line(int slot, float d, float& x, float& z, float& heading) {
  float px, pz;
  start_position(g_timing, slot, g_terrain.extent, px, pz, heading);
  x = px, z = pz;
  for (int i = 0;; ++i) {
    const Checkpoint& c = g_timing.checkpoints[checkpoint_at(g_timing, i)];
    float dx = c.cx - px, dz = c.cz - pz, len = std::hypot(dx, dz);
    if (d <= len || i > 400) {
      float f = len > 0 ? d / len : 0;
      x = px + dx * f, z = pz + dz * f;
      heading = atan2f(-dx, -dz);
      return;
    }
    d -= len;
    px = c.cx, pz = c.cz;
  }
}

// The two riders ride the line at their own speeds from the gate drop
// (the leader's given, the other 8 ft/s slower), floating a little above
// the ground so that nothing touches.
void pose_scripted_riders(float speed) {
  int moving = g_race.clock - g_race.gate_drop_tic;
  for (int slot = 0; slot < 2; ++slot) {
    BikeState& bike = g_bikes[slot];
    float x, z, heading, d = moving > 0 ? moving * float(seconds_per_tic) * (speed - 8 * slot) : 0;
    on_line(slot, d, x, z, heading);
    reset_bike(bike);
    rotate_bike(bike, 0, 1, 0, heading);
    offset_bike(bike, x, terrain_height(g_terrain, x, z) + 1.5f, z);
  }
}

// Now and then a packet of ground changes beside the line, as wheels make them.
void dig_beside_line() {
  if (g_race.clock % 256 != 100) return;
  float x, z, heading;
  on_line(0, float(g_race.clock) * 0.1f, x, z, heading);
  uint8_t packet[17] = {1, 0, 128, 0, 128, 0, 128, 0, 128};
  uint32_t px = uint32_t(x / g_terrain.extent * 16777215), pz = uint32_t(z / g_terrain.extent * 16777215);
  for (int k = 0; k < 3; ++k) packet[9 + k] = uint8_t(px >> (8 * k)), packet[12 + k] = uint8_t(pz >> (8 * k));
  packet[15] = 0xF0 | 3, packet[16] = 0x80 | 3;  // a strong push, 15 samples
  submit_erosion_packet(g_terrain, packet, sizeof packet);
}

struct RaceRecord {
  std::vector<RunningEntry> order;
  std::vector<std::vector<int>> tics;
  std::vector<int> laps;
  std::string results;
  std::vector<float> ground;
};

RaceRecord take(const std::string& home) {
  RaceRecord r;
  r.order.assign(g_race.order, g_race.order + g_race.running_count);
  for (int slot = 0; slot < 2; ++slot) {
    std::vector<int> t;
    for (int i = 0; i < g_race.timing[slot].position; ++i) t.push_back(timing_tic(g_race.timing[slot], i));
    r.tics.push_back(t);
    for (int lap = 1; lap <= 2; ++lap) r.laps.push_back(lap_time_tics(slot, lap));
  }
  r.results = read_text_file(home + "/ZQ Simulator/results.txt");
  int q = g_terrain.grid_size;
  r.ground.assign(g_terrain.heights, g_terrain.heights + q * q);
  return r;
}

// Runs until the final results are in and the ground has taken every change.
void run_to_the_end(bool scripted, float speed = 0, int at_least = 0) {
  for (int tic = 0; tic < 128 * 200; ++tic) {
    if (g_race.final_results && g_erosion_queue.count == 0 && g_race.clock >= at_least) break;
    if (scripted) {
      pose_scripted_riders(speed);
      if (!g_race.final_results) dig_beside_line();
    }
    race_tic();
  }
}

// Results lines without the date.
std::string without_date(const std::string& results) {
  size_t date = results.find("|Date=");
  size_t end = results.find('\n', date);
  return date == std::string::npos ? results : results.substr(0, date) + results.substr(end);
}

}  // namespace

// At a trot and at race speed (where a rider spring that had gone slack to
// almost nothing once made the physics step return NaN).
struct ReplayRace : RaceFixture, testing::WithParamInterface<float> {};

INSTANTIATE_TEST_SUITE_P(Speeds, ReplayRace, testing::Values(60.0f, 90.0f));

TEST_P(ReplayRace, ARecordedRaceReplaysToTheSameResultsAndGround) {
  ASSERT_GT(g_timing.checkpoint_count, -1);
  g_options.erode = 2048;
  int codes[max_slots] = {slot_human, slot_robot};
  ASSERT_TRUE(reset_race(codes, false, true, 0, 2, "Expert"));
  ASSERT_GT(g_timing.checkpoint_count, 0);
  ASSERT_TRUE(recording_demo(g_recorder));
  run_to_the_end(true, GetParam());
  ASSERT_TRUE(g_race.final_results);
  RaceRecord raced = take(home);
  ASSERT_EQ(raced.order.size(), 2u);
  EXPECT_EQ(raced.order[0].slot, 0);
  EXPECT_GT(raced.laps[1], 0);
  EXPECT_NE(raced.results.find("Laps=2"), std::string::npos);
  int drop = g_race.gate_drop_tic, end = g_race.clock;

  // Played back from the start: the demo's riders only, on fresh ground.
  ASSERT_TRUE(start_playback_race());
  EXPECT_FALSE(recording_demo(g_recorder));
  ASSERT_TRUE(playing_demo(g_player));
  EXPECT_EQ(g_race.gate_drop_tic, drop);
  EXPECT_EQ(g_race.laps, 2);
  EXPECT_EQ(g_race.kind[0], rider_replayed);
  EXPECT_EQ(g_race.kind[1], rider_replayed);
  EXPECT_STREQ(g_race.names[1], "Roborider");

  // Ten seconds into the race, then back to its start and forward again:
  // laps and positions as they were at each tic.
  run(drop + 128 * 20);
  int position_then[2] = {g_race.timing[0].position, g_race.timing[1].position};
  EXPECT_GT(position_then[0], 2);
  const dReal* p = dBodyGetPosition(g_bikes[0].bodies[body_frame]);
  double where_then[3] = {p[0], p[1], p[2]};
  int clock_then = g_race.clock;
  ASSERT_TRUE(seek_demo(-10));
  EXPECT_EQ(g_race.clock, clock_then - 1280);
  EXPECT_LT(g_race.timing[0].position, position_then[0]);
  for (int slot = 0; slot < 2; ++slot)
    for (int i = 0; i < g_race.timing[slot].position; ++i)
      EXPECT_LE(timing_tic(g_race.timing[slot], i), g_race.clock) << slot << " " << i;
  ASSERT_TRUE(seek_demo(-1000));
  EXPECT_EQ(g_race.clock, 1);  // the start, then one tic
  EXPECT_EQ(g_race.timing[0].position, 0);
  while (g_race.clock < clock_then) race_tic();
  p = dBodyGetPosition(g_bikes[0].bodies[body_frame]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], where_then[k], 1e-9);
  EXPECT_EQ(g_race.timing[0].position, position_then[0]);
  EXPECT_EQ(g_race.timing[1].position, position_then[1]);

  run_to_the_end(false, 0, end + 64);
  ASSERT_TRUE(g_race.final_results);
  RaceRecord replayed = take(home);
  ASSERT_EQ(replayed.order.size(), 2u);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(replayed.order[k].slot, raced.order[k].slot);
  EXPECT_EQ(replayed.laps, raced.laps);
  ASSERT_EQ(replayed.tics.size(), raced.tics.size());
  for (int slot = 0; slot < 2; ++slot) {
    ASSERT_EQ(replayed.tics[slot].size(), raced.tics[slot].size()) << slot;
    for (size_t i = 0; i < raced.tics[slot].size(); ++i)
      EXPECT_EQ(replayed.tics[slot][i], raced.tics[slot][i]) << slot << " " << i;
  }
  EXPECT_EQ(without_date(replayed.results), without_date(raced.results));
  size_t dug = 0, differ = 0;
  for (size_t k = 0; k < raced.ground.size(); ++k) {
    dug += raced.ground[k] != g_terrain.loaded_heights[k];
    differ += replayed.ground[k] != raced.ground[k];
  }
  EXPECT_GT(dug, 100u);
  EXPECT_EQ(differ, 0u);
  g_options.erode = 0;
}
