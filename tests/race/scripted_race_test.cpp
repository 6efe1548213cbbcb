// Riders carried along the centre line of "rabbithill" through race tics:
// timing, finishing, the cut penalty and the results file on the real path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/tic.h"
#include "data/files.h"
#include "race/results.h"
#include "race_fixture.h"
#include "sim/world.h"
#include "test_support.h"

namespace {

// Moves the bike's bodies so that its frame stands over (x, z).
void carry(BikeState& bike, float x, float z) {
  const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
  offset_bike(bike, x - float(p[0]), 0, z - float(p[2]));
}

}  // namespace

using ScriptedRace = RaceFixture;

// Riders carried along the centre line at 120 ft/s from the gate through race
// tics: slot 0 the whole way, slot 1 cutting across the infield from the
// end of the whoops straight over the hairpin's infield to the table
// straight, past two checkpoints.
TEST_F(ScriptedRace, ACentreLineRaceOfTwoLapsAndACutAcrossTheInfield) {
  CentreLine line("rabbithill");
  ASSERT_GT(line.count(), 100);
  float length = line.length();
  ASSERT_TRUE(start({1, 2}, 0, 2));
  g_race.gate_drop_tic = 16;  // no need to wait at the gate here
  float s[2] = {40, 40};
  const float step = float(120 * seconds_per_tic);
  int limit = g_race.gate_drop_tic + int(120 / seconds_per_tic);
  while (!(is_finished(0) && is_finished(1)) && g_race.clock < limit) {
    for (int r = 0; r < 2; ++r) {
      if (g_race.clock >= g_race.gate_drop_tic) s[r] += step;
      // The cut: from 870 ft on the whoops straight over to 1100 ft on the
      // table straight, past the hairpin's two checkpoints.
      if (r == 1 && s[r] > 870 && s[r] < 871) s[r] = 1100;
      const LayoutPoint& p = line.before_wrapped(s[r]);
      carry(g_bikes[r], p.x, p.z);
    }
    race_tic();
  }
  ASSERT_TRUE(is_finished(0)) << "position " << g_race.timing[0].position;
  ASSERT_TRUE(is_finished(1)) << "position " << g_race.timing[1].position;
  ASSERT_TRUE(g_race.final_results);
  const RiderTiming& t = g_race.timing[0];
  EXPECT_EQ(t.position, lap_to_index(g_timing, 2) + 1);
  for (int i = 0; i < t.position; ++i) EXPECT_GT(timing_tic(t, i), g_race.gate_drop_tic) << "gate " << i;
  // A lap of the loop at 120 ft/s takes about 25 s.
  double lap2 = lap_time_tics(0, 2) * seconds_per_tic;
  EXPECT_NEAR(lap2, length / 120.0, 1.0);
  EXPECT_EQ(cut_penalty(0), 0);
  EXPECT_GT(cut_penalty(1), 0);
  // The cutter gains nothing: the full-loop rider wins.
  EXPECT_EQ(g_final.entries[0].slot, 0);
  std::string results = read_text_file(home + "/ZQ Simulator/results.txt");
  EXPECT_NE(results.find("Laps=2|Track=rabbithill"), std::string::npos) << results;
}

// A time trial: the rider starts on a flying lap, and each lap completed sets
// the last lap, the best lap and starts the next lap at the same line.
TEST_F(ScriptedRace, ATimeTrialTimesFlyingLaps) {
  CentreLine line("rabbithill");
  ASSERT_GT(line.count(), 100);
  float length = line.length();
  ASSERT_TRUE(reset_race(nullptr, false, false, 0, 1000, "Expert"));
  ASSERT_TRUE(g_race.time_trial);
  EXPECT_EQ(g_race.clock, int(300 / seconds_per_tic));
  EXPECT_EQ(g_race.running_count, 1);
  int f = g_timing.first_lap_length;
  EXPECT_EQ(g_race.timing[0].position, f - 3);
  // From where the restart put it, along the centre line.
  const dReal* p = dBodyGetPosition(g_bikes[0].bodies[body_frame]);
  float s = line.nearest_arc(float(p[0]), float(p[2]));
  const float step = float(120 * seconds_per_tic);
  int limit = g_race.clock + int(80 / seconds_per_tic);
  while (g_time_trial.best_lap == 0 && g_race.clock < limit) {
    s += step;
    const LayoutPoint& q = line.before_wrapped(s);
    carry(g_bikes[0], q.x, q.z);
    race_tic();
  }
  EXPECT_NEAR(g_time_trial.best_lap * seconds_per_tic, length / 120.0, 1.0);
  EXPECT_EQ(g_time_trial.last_lap, g_time_trial.best_lap);
  // The line just crossed counts again: the next lap is timed from it.
  EXPECT_EQ(g_race.timing[0].position, f);
  EXPECT_EQ(g_race.running_count, 1);
}

// The ghost's lap is the lap to beat: after a lap at 120 ft/s the best lap is
// forgotten (as when the fast lap is kept from an earlier session) and the
// rider goes round at 90 ft/s; the ghost, done first, sets the best lap.
TEST_F(ScriptedRace, TheGhostsCompletedLapLowersTheBestLap) {
  CentreLine line("rabbithill");
  ASSERT_GT(line.count(), 100);
  float length = line.length();
  ASSERT_TRUE(reset_race(nullptr, false, true, 0, 1000, "Expert"));  // recording "lastlap.zqdemo"
  int f = g_timing.first_lap_length, n = g_timing.normal_lap_length;
  const dReal* p = dBodyGetPosition(g_bikes[0].bodies[body_frame]);
  float s = line.nearest_arc(float(p[0]), float(p[2]));
  auto ride = [&](float speed, auto done) {
    int limit = g_race.clock + int(90 / seconds_per_tic);
    while (!done() && g_race.clock < limit) {
      s += float(speed * seconds_per_tic);
      const LayoutPoint& q = line.before_wrapped(s);
      carry(g_bikes[0], q.x, q.z);
      race_tic();
    }
  };
  ride(120, [] { return g_time_trial.best_lap != 0; });
  ASSERT_NE(g_time_trial.best_lap, 0);
  int fast = g_time_trial.best_lap;
  ASSERT_TRUE(g_bikes[1].occupied) << "no ghost after the first lap";
  g_time_trial.best_lap = g_time_trial.last_lap = 0;
  ride(90, [&] { return g_race.timing[1].position >= f + n; });
  ASSERT_GE(g_race.timing[1].position, f + n);
  EXPECT_LT(g_race.timing[0].position, f + n);  // the rider is still on the lap
  EXPECT_NEAR(g_time_trial.best_lap, fast, 16);
  // The rider's slower lap then leaves the best lap alone.
  ride(90, [&] { return g_time_trial.last_lap != 0 && g_race.timing[0].position == f; });
  EXPECT_NEAR(g_time_trial.last_lap * seconds_per_tic, length / 90.0, 1.0);
  EXPECT_NEAR(g_time_trial.best_lap, fast, 16);
}
