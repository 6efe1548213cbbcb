// The program started on our own track, and on a broken copy of it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "data/files.h"
#include "test_support.h"

namespace {

// The program writes its log under HOME's data directory, and the tests read it after the run.
std::string home_log(const std::string& home) {
  return read_text_file(home + "/.local/share/ZQ Simulator/lastlog.txt");
}

}  // namespace

TEST(TrackProgram, LoadsRabbithillStepByStepAndRunsUntilSigterm) {
  std::string home = make_scratch_dir("home");
  ProgramRun run = run_program_until({"--track", "rabbithill"}, {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME"},
                                     home + "/.local/share/ZQ Simulator/lastlog.txt", "Max loading delay was", 2.0);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = home_log(home);
  // The search starts at the reset message, so earlier lines with the same words don't count.
  size_t at = log.find("] Resetting\n");
  ASSERT_NE(at, std::string::npos) << log;
  for (const char* step : {"Scanning", "Loading heights", "Loading terrain", "Loading shading", "Loading shadows",
                           "Loading tileinfo", "Loading tilemap", "Loading flaggers", "Loading map"}) {
    // Each step is searched from where the one before it was found, which checks their order; a
    // missing step leaves at unchanged, so later steps are still checked.
    size_t done = log.find(std::string("] ") + step + "...done\n", at);
    EXPECT_NE(done, std::string::npos) << step << "\n" << log;
    if (done != std::string::npos) at = done;
  }
  // The hash is logged as 40 lower-case hex digits.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\] Track hash [0-9a-f]{40}\n)"))) << log;
  EXPECT_NE(log.find("Max loading delay was"), std::string::npos);
  EXPECT_NE(log.find("Deallocating track\n"), std::string::npos);
  EXPECT_NE(log.find("Finished deallocating track\n"), std::string::npos);
}

TEST(TrackProgram, AnUnknownTrackIsNamedAndTheChoiceStays) {
  std::string home = make_scratch_dir("home");
  ProgramRun run = run_program_until({"--track", "nosuch"}, {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME"},
                                     home + "/.local/share/ZQ Simulator/lastlog.txt", "Starting the main loop\n", 0);
  EXPECT_EQ(run.status, 0) << run.err;
  // An unknown name is reported on standard error and the start falls back to rabbithill, whose
  // heights then load.
  EXPECT_NE(run.err.find("No track named \"nosuch\" was found; starting on \"rabbithill\"\n"), std::string::npos)
      << run.err;
  EXPECT_NE(home_log(home).find("Loading heights...done\n"), std::string::npos);
}

TEST(TrackProgram, ABrokenCopyInTheHomeDirectoryIsReportedAndTheProgramGoesOn) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"terrain.hf", "13 1 0 10\n:", "Bad track file '@rabbithill/terrain.hf': level 13"},
      {"tilemap", std::string(1000, '\0'), "Bad track file '@rabbithill/tilemap'"},
      {"shadingx2.ppm", "P6\n4 4\n0\n", "Bad track file '@rabbithill/shadingx2.ppm'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string home = make_scratch_dir("home");
    // A copy in the home data directory is found before the stock track, so one broken file there
    // spoils the load.
    std::string copy = home + "/.local/share/ZQ Simulator/rabbithill/";
    make_directories(copy.c_str());
    write_text_file(copy + c.file, c.bytes);
    ProgramRun run = run_program_until({"--track", "rabbithill"}, {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME"},
                                       home + "/.local/share/ZQ Simulator/lastlog.txt", "Bad track file", 3.0);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string log = home_log(home);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // No hash in the log means the broken track never finished loading.
    EXPECT_EQ(log.find("Track hash"), std::string::npos);
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(log, frames, std::regex(R"(Drew (\d+) frames)"))) << log;
    // More than 10 frames shows the program went on drawing after the failure.
    EXPECT_GT(std::stoi(frames[1]), 10);
  }
}
