// Race resets, the race tic, the running order and finishing.
#include <gtest/gtest.h>

#include <cmath>

#include "race/results.h"
#include "race_fixture.h"
#include "sim/world.h"
#include "track/objects.h"
#include "track/terrain.h"

using RaceStart = RaceFixture;

TEST_F(RaceStart, TwoRowsWaitBehindTheGateUntilItDrops) {
  ASSERT_TRUE(start({1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_GE(g_race.gate_drop_tic, 1664);
  EXPECT_LT(g_race.gate_drop_tic, 1920);
  EXPECT_EQ(g_race.race_laps, 3);
  EXPECT_EQ(g_race.halfway_lap, 2);
  ASSERT_EQ(g_race.running_count, 16);
  float before[16][3];
  for (int s = 0; s < 16; ++s) {
    const dReal* p = dBodyGetPosition(g_bikes[s].bodies[body_frame]);
    for (int k = 0; k < 3; ++k) before[s][k] = float(p[k]);
  }
  run(256);
  // The robots (all but the user in slot 0) stand with a foot down.
  for (int s = 1; s < 16; ++s) {
    const dReal* p = dBodyGetPosition(g_bikes[s].bodies[body_frame]);
    EXPECT_LT(std::hypot(float(p[0]) - before[s][0], float(p[2]) - before[s][2]), 1.0f) << "slot " << s;
  }
}

TEST_F(RaceStart, LineupRules) {
  // Two "Human" slots make one human; the second is left empty.
  ASSERT_TRUE(start({2, 1, 1}));
  EXPECT_EQ(g_race.kind[0], rider_robot);
  EXPECT_EQ(g_race.kind[1], rider_human);
  EXPECT_EQ(g_race.kind[2], rider_none);
  // The view is the human's bike, not the robot in the gate before it.
  EXPECT_EQ(g_race.viewed_slot, 1);
  ASSERT_TRUE(start({0, 2, 0, 2}));
  EXPECT_EQ(g_race.viewed_slot, 1);
  // Nobody at all: slot 0 becomes a robot.
  ASSERT_TRUE(start({}));
  EXPECT_EQ(g_race.kind[0], rider_robot);
  EXPECT_EQ(g_race.running_count, 1);
  // A roster robot keeps its roster number.
  ASSERT_TRUE(start({1000 + 17}));
  EXPECT_STREQ(g_bikes[0].number_text, "17");
  char text[64];
  race_length_text(text, sizeof text);
  EXPECT_STREQ(text, "3 laps");
  ASSERT_TRUE(start({2}, int(600 / seconds_per_tic), 2));
  race_length_text(text, sizeof text);
  EXPECT_STREQ(text, "10 minutes + 2 laps");
  EXPECT_EQ(g_race.race_laps, laps_not_known);
}

TEST_F(RaceStart, TheGateDropsInAQuarterSecondAfterItsTic) {
  ASSERT_TRUE(start({2}));
  ASSERT_GT(g_timing.piece_count, 0);
  const StartingGatePiece& p = g_timing.pieces[0];
  Statue* s = statue_at(p.statue);
  ASSERT_NE(s, nullptr);
  float up_before[3] = {s->orientation[1][0], s->orientation[1][1], s->orientation[1][2]};
  g_race.clock = g_race.gate_drop_tic - 2;
  run(2);
  EXPECT_EQ(p.raise, 1);
  run(16);
  EXPECT_GT(p.raise, 0);
  EXPECT_LT(p.raise, 1);
  run(32);
  EXPECT_EQ(p.raise, 0);
  // Flat again: the up axis turned back by the gate's travel.
  float dot = up_before[0] * s->orientation[1][0] + up_before[1] * s->orientation[1][1] +
              up_before[2] * s->orientation[1][2];
  EXPECT_NEAR(std::acos(std::fmin(1.0f, dot)), 0.5890486f, 1e-3);
}
