// Finishing, timed races, cut penalties, best laps and "@results.txt", from
// made-up gate times on "rabbithill".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tic.h"
#include "race/results.h"
#include "race_fixture.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/timing_gates.h"

namespace {

// Passes from index 0 for the given count: gate i at start + step * (i + 1),
// the indices listed in `skipped` left unpassed.
void ride(int slot, int count, int start, int step, const std::vector<int>& skipped = {}) {
  RiderTiming& t = g_race.timing[slot];
  clear_rider_timing(t);
  for (int i = 0; i < count; ++i) {
    bool skip = false;
    for (int s : skipped) skip |= s == i;
    set_timing(t, i, skip ? -1 : start + step * (i + 1));
  }
  t.position = count;
}

}  // namespace

struct Results : RaceFixture {
  int first = 0, normal = 0;
  void SetUp() override {
    RaceFixture::SetUp();
    ASSERT_TRUE(start({2, 2, 2}));
    first = g_timing.first_lap_length;
    normal = g_timing.normal_lap_length;
    ASSERT_GT(first, 3);
  }
};

TEST_F(Results, ALapRaceFinishesWithTheLeader) {
  int drop = g_race.gate_drop_tic;
  int end3 = lap_to_index(g_timing, 3) + 1;
  // Slot 0 completes lap 3; slot 1 is a lap behind; slot 2 has no lap.
  ride(0, end3, drop, 100);
  ride(1, end3 - normal, drop, 110);
  ride(2, 2, drop, 300);
  update_standings();
  finishing_test(0, end3 - 1);
  EXPECT_TRUE(is_finished(0));
  // Completing its current lap after the leader finished ends slot 1's race.
  EXPECT_FALSE(is_finished(1));
  set_timing(g_race.timing[1], end3 - 1, 1 << 20);
  g_race.timing[1].position = end3;
  finishing_test(1, end3 - 1);
  EXPECT_TRUE(is_finished(1));
  // A rider without a completed lap is not finished.
  EXPECT_FALSE(is_finished(2));
  update_standings();
  EXPECT_FALSE(g_race.final_results);
  EXPECT_EQ(g_race.order[0].slot, 0);
  EXPECT_EQ(g_race.order[1].slot, 1);
}

TEST_F(Results, ATimedRaceClosesItsLapsOneLapAfterTheTime) {
  ASSERT_TRUE(start({2, 2}, int(600 / seconds_per_tic), 2));
  int drop = g_race.gate_drop_tic, up = drop + 76800;
  int lap = 2000;  // tics per lap, per gate lap / normal
  int step = lap / normal;
  // Five laps done when the time is up.
  ride(0, lap_to_index(g_timing, 5) + 1, drop, step);
  ride(1, lap_to_index(g_timing, 4) + 1, drop, step + 5);
  g_race.clock = up - 1;
  update_standings();
  EXPECT_EQ(g_race.race_laps, laps_not_known);
  g_race.clock = up;
  update_standings();
  EXPECT_EQ(g_race.race_laps, laps_not_known);
  // The leader completes lap 6 after the time is up: two more laps.
  int end6 = lap_to_index(g_timing, 6);
  for (int i = g_race.timing[0].position; i <= end6; ++i) set_timing(g_race.timing[0], i, up + 10 + i);
  g_race.timing[0].position = end6 + 1;
  g_race.clock = up + 2000;
  update_standings();
  EXPECT_EQ(g_race.race_laps, 8);
  EXPECT_EQ(g_race.halfway_lap, 6);
}

TEST_F(Results, CuttingTrackIsPenalised) {
  int drop = g_race.gate_drop_tic;
  // Everybody 1000 tics a gate; slot 2 skips indices 5 and 6 and arrives at
  // 7 four seconds sooner than the field's time there plus a second.
  ride(0, 10, drop, 1000);
  ride(1, 10, drop, 1000);
  ride(2, 10, drop, 1000, {5, 6});
  set_timing(g_race.timing[2], 7, g_race.timing[2].tics.data[4] + 3000 + 128 - 512);
  update_standings();
  EXPECT_EQ(cut_penalty(2), 512);
  EXPECT_EQ(cut_penalty(0), 0);
  // Losing time over a skipped stretch costs nothing more.
  set_timing(g_race.timing[2], 7, g_race.timing[2].tics.data[4] + 3500);
  EXPECT_EQ(cut_penalty(2), 0);
}

TEST_F(Results, BestLapsAndPenaltiesInLaps) {
  int drop = g_race.gate_drop_tic;
  const int laps_s[] = {101, 95, 95};
  RiderTiming& t = g_race.timing[0];
  clear_rider_timing(t);
  int at = drop;
  for (int lap = 1; lap <= 3; ++lap) {
    int from = lap == 1 ? 0 : lap_to_index(g_timing, lap - 1) + 1, to = lap_to_index(g_timing, lap);
    for (int i = from; i <= to; ++i) set_timing(t, i, at + int(laps_s[lap - 1] * 128.0 * (i - from + 1) / (to - from + 1)));
    at += laps_s[lap - 1] * 128;
  }
  t.position = lap_to_index(g_timing, 3) + 1;
  int best_time = 0;
  EXPECT_EQ(best_lap(0, &best_time), 2);  // lap 1 never counts; a tie keeps the earlier lap
  EXPECT_EQ(best_time, 95 * 128);
  // A retaken gate making a lap negative never counts as the best lap.
  set_timing(t, lap_to_index(g_timing, 3), t.tics.data[lap_to_index(g_timing, 2)] - 50);
  EXPECT_EQ(lap_time_tics(0, 3), 0);
  EXPECT_EQ(best_lap(0, nullptr), 2);
}

TEST_F(Results, APenaltyLongerThanTheBestLapCostsLaps) {
  int drop = g_race.gate_drop_tic;
  // Slot 0: 5 laps of 100 s (12800 tics), one gate skipped early in lap 4
  // with an arrival 250 s too soon against the others' time.
  int end5 = lap_to_index(g_timing, 5) + 1;
  for (int s = 0; s < 3; ++s) {
    RiderTiming& t = g_race.timing[s];
    clear_rider_timing(t);
    for (int i = 0; i < end5; ++i) set_timing(t, i, drop + int(int64_t(i + 1) * 12800 / normal) + s);
    t.position = end5;
  }
  g_race.race_laps = 10;
  update_standings();
  int k = lap_to_index(g_timing, 3) + 3;
  RiderTiming& t = g_race.timing[0];
  int expected = average_stretch_tics(k - 2, k, 0) + 128;
  t.tics.data[k - 1] = -1;
  t.tics.data[k] = t.tics.data[k - 2] + expected - 250 * 128;
  ASSERT_EQ(cut_penalty(0), 250 * 128);
  // Every later lap keeps the field's pace, so the best lap stays 100 s.
  for (int s = 0; s < 3; ++s) g_race.timing[s].finished = true;
  update_standings();
  ASSERT_TRUE(g_race.final_results);
  const FinalEntry* e = nullptr;
  for (int i = 0; i < g_final.count; ++i)
    if (g_final.entries[i].slot == 0) e = &g_final.entries[i];
  ASSERT_NE(e, nullptr);
  int best = 0;
  best_lap(0, &best);
  EXPECT_EQ(e->laps_removed, 2);
  EXPECT_EQ(e->position, end5 - 2 * normal);
  EXPECT_EQ(e->penalty, 250 * 128 - 2 * best);
}

TEST_F(Results, TheResultsFileOfAFixedRace) {
  ASSERT_TRUE(start({1000 + 3, 1000 + 5, 1000 + 7}));
  g_race.gate_drop_tic = 1700;
  g_race.laps = 2;
  g_race.race_laps = 2;
  int end2 = lap_to_index(g_timing, 2) + 1;
  for (int s = 0; s < 3; ++s) {
    RiderTiming& t = g_race.timing[s];
    clear_rider_timing(t);
    for (int i = 0; i < end2; ++i) set_timing(t, i, 1700 + (i + 1) * (600 + 13 * s) + (i % 3) * 7);
    t.position = s == 2 ? end2 - 1 : end2;
    t.finished = s != 2;
  }
  update_standings();
  compute_final_results();
  ASSERT_TRUE(write_results("@golden_results.txt", 1234567890L));
  std::string text = read_text_file(home + "/ZQ Simulator/golden_results.txt");
  std::string golden = read_text_file(source_dir() + "/tests/race/golden_results.txt");
  EXPECT_EQ(text, golden);
  if (text != golden) write_text_file(home + "/ZQ Simulator/golden_results.new", text);
}
