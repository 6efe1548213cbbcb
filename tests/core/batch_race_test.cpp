// "--batch": robots of mixed skill race "rabbithill" to the end without a
// window. Every robot finishes, nobody stays stuck, the experts lap faster
// than the novices, the same seed gives the same race, and the program
// prints the table and writes "@results.txt" and the demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/tic.h"
#include "core/batch.h"
#include "core/links.h"
#include "data/files.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/track.h"

namespace {

// The whole race of the issue (39 robots, 3 laps) where the build is fast
// enough; the sanitized and debug builds ride a smaller one.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr int race_robots = 39, race_laps = 3;
#else
constexpr int race_robots = 3, race_laps = 1;
#endif

struct BatchRace : testing::Test {
  DataEnvironment saved;
  void SetUp() override {
    std::string home = make_scratch_dir("batch");
    saved = point_data_search(home, game_dir());
    reset_data_directories();
    free_file_index();
    ASSERT_TRUE(scan_tracks());
    ASSERT_TRUE(select_start_track("rabbithill"));
    ASSERT_TRUE(create_world());
    clear_bike_slots();
    link_batch_layers();
  }
  void TearDown() override {
    free_race();
    free_bikes();
    destroy_world();
    if (track_loaded()) free_track();
    free_track_list();
    unlink_layers();
    restore_data_search(saved);
  }
};

// Everything a rider's race left: its gates' tics, crashes, laps.
std::string race_record(const BatchReport& report) {
  std::string out = std::to_string(report.tics) + "\n";
  for (const BatchRider& r : report.riders) {
    if (!slot_has_bike(r.slot)) continue;
    out += std::to_string(r.slot) + ": " + std::to_string(r.crashes) + " " + std::to_string(r.laps) + " |";
    const RiderTiming& t = g_race.timing[r.slot];
    for (int i = 0; i < t.tics.count; ++i) {
      out += ' ';
      out += std::to_string(t.tics.data[i]);
    }
    out += "\n";
  }
  return out;
}

TEST_F(BatchRace, MixedRobotsAllFinishNobodyStuckExpertsFaster) {
  auto report = std::make_unique<BatchReport>();
  BatchSetup setup = {race_robots, race_laps, "Mixed", 7, 0, false};
  ASSERT_TRUE(run_batch_race(setup, *report));
  print_batch_report(stdout, *report);
  EXPECT_TRUE(report->ended);
  EXPECT_EQ(report->rider_count, race_robots);
  // The winner rides the race's laps; everybody else finishes on the lap
  // they complete after that, lapped riders with fewer.
  int most_laps = 0;
  for (const BatchRider& r : report->riders) {
    if (!slot_has_bike(r.slot)) continue;
    most_laps = std::max(most_laps, r.laps);
    EXPECT_TRUE(r.finished) << "slot " << r.slot;
    EXPECT_GE(r.laps, 1) << "slot " << r.slot;
    // The controller helps a robot that makes no progress after 20 s; a
    // minute between two gates 100 ft apart is stuck.
    EXPECT_LT(r.longest_gap * seconds_per_tic, 60.0) << "slot " << r.slot;
  }
  EXPECT_EQ(most_laps, race_laps);
  double novice = batch_average_lap(*report, 0), expert = batch_average_lap(*report, 2);
  EXPECT_GT(novice, 0);
  EXPECT_GT(expert, 0);
  EXPECT_LT(expert, novice);
}

TEST_F(BatchRace, TheSameSeedGivesTheSameRace) {
  auto first = std::make_unique<BatchReport>(), second = std::make_unique<BatchReport>();
  // Past the start and the first turns: bikes meet, crash and recover.
  BatchSetup setup = {3, 1, "Mixed", 1234, 5000, false};
  ASSERT_TRUE(run_batch_race(setup, *first));
  std::string a = race_record(*first);
  ASSERT_TRUE(run_batch_race(setup, *second));
  std::string b = race_record(*second);
  EXPECT_EQ(a, b);
  // A seed is what changes it: the gate drops at another tic.
  int drop = g_race.gate_drop_tic;
  setup.seed = 99;
  setup.max_tics = 10;
  ASSERT_TRUE(run_batch_race(setup, *second));
  EXPECT_NE(g_race.gate_drop_tic, drop);
}

TEST_F(BatchRace, UnknownSkillIsRefused) {
  auto report = std::make_unique<BatchReport>();
  BatchSetup setup = {2, 1, "Wizard", 1, 10, false};
  EXPECT_FALSE(run_batch_race(setup, *report));
  EXPECT_EQ(batch_skill_index("expert"), 2);
  EXPECT_EQ(batch_skill_index("MIXED"), -1);
}

// The program itself: no window, the table on standard output, the results
// file and the demo in the home folder, and a status that says whether the
// race reached its end.
TEST(BatchProgram, RunsARaceToItsResultsWithoutAWindow) {
  std::string home = make_scratch_dir("batch-program");
  std::vector<std::string> env = {"XDG_DATA_HOME=" + home, "DISPLAY=", "SDL_VIDEODRIVER=offscreen"};
  ProgramRun run = run_program_process({"--batch", "--track", "rabbithill", "--robots", "1", "--laps", "1"}, env,
                                       -1, 280);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Race on rabbithill: 1 riders"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("finished"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Crashes per lap:"), std::string::npos) << run.out;
  std::string data = home + "/ZQ Simulator/";
  EXPECT_NE(read_text_file(data + "results.txt").find("Track=rabbithill"), std::string::npos);
  EXPECT_FALSE(read_text_file(data + "demos/default.zqdemo").empty());

  ProgramRun capped =
      run_program_process({"--batch", "--track", "rabbithill", "--robots", "2", "--max-tics", "300"}, env, -1, 120);
  EXPECT_EQ(capped.status, 1);
  EXPECT_NE(capped.err.find("did not end"), std::string::npos) << capped.err;
  EXPECT_NE(capped.out.find("not finished"), std::string::npos) << capped.out;

  ProgramRun bad = run_program_process({"--batch", "--robots", "0"}, env, -1, 60);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Bad arg for --robots"), std::string::npos) << bad.err;
}

}  // namespace
