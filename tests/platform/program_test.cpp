// The program as a whole: start, frames, orderly shutdown and its exit statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The help test relies on this reading as empty when the program never wrote a log.
std::string home_log(const std::string& home) {
  return read_text_file(home + "/.local/share/ZQ Simulator/lastlog.txt");
}

}  // namespace

// A bare variable name in the environment list removes that variable, so with XDG_DATA_HOME gone
// the log lands under HOME. The run lasts until the log reports the main loop, and the status must
// then be 0.
TEST(Program, StartsDrawsAndShutsDownInOrderOnSigterm) {
  std::string home = make_scratch_dir("home");
  ProgramRun run = run_program_until({}, {"HOME=" + home, "XDG_DATA_HOME"},
                                     home + "/.local/share/ZQ Simulator/lastlog.txt", "Starting the main loop\n", 2.0);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string log = home_log(home);
  EXPECT_NE(log.find("] ZQ Simulator version 2019-04-21-1494 snapshot\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] VESK 0.31\n"), std::string::npos);
  // Every line carries the time stamp.
  std::regex line(R"(\[\d+:\d\d:\d\d\.\d\d\] [^\n]*\n)");
  // The number of stamped lines must equal the number of newlines, so no line lacks the stamp.
  size_t lines = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) ++lines;
  EXPECT_EQ(lines, size_t(std::count(log.begin(), log.end(), '\n')));
  // Frames were presented, and shutdown ran its steps in order.
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(log, frames, std::regex(R"(Drew (\d+) frames)")));
  EXPECT_GT(std::stoi(frames[1]), 10);
  const char* steps[] = {"Deallocating bikes", "Freeing memory (1)", "Closing audio", "Writing config files",
                         "Freeing file list", "Deleting textures", "Window shutdown complete"};
  // Each step is searched from where the previous one was found, so the steps must appear in this
  // order. A missing step leaves the position unchanged, so the later steps are still checked.
  size_t at = 0;
  for (const char* step : steps) {
    size_t found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << step;
    at = found == std::string::npos ? at : found;
  }
}

// Every failure here exits with status 1 and writes its message to standard error. With DISPLAY
// removed, bad options must be reported before any window is needed.
TEST(Program, FailuresExitWithStatusOne) {
  std::string home = make_scratch_dir("home");
  std::string empty = make_scratch_dir("nodata");
  // No display: the message box falls back to standard error.
  ProgramRun missing = run_program_process({}, {"HOME=" + home, "ZQ_HOME=" + empty, "DISPLAY"}, -1, 30);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Can't find game data"), std::string::npos) << missing.err;

  ProgramRun bad = run_program_process({"--no-such-option"}, {"HOME=" + home, "DISPLAY"}, -1, 30);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "bad option '--no-such-option'\n");

  ProgramRun value = run_program_process({"--lock-fps=abc"}, {"HOME=" + home, "DISPLAY"}, -1, 30);
  EXPECT_EQ(value.status, 1);
  EXPECT_EQ(value.err, "Bad arg for --lock-fps\n");
}

// Both answers go to standard output only and exit 0, and --version still answers after --nosound.
// An empty log shows that nothing was started.
TEST(Program, HelpAndVersionAnswerOnStandardOutputWithNoDataOrWindow) {
  std::string home = make_scratch_dir("home");
  std::string empty = make_scratch_dir("nodata");
  // No display and no data: answering must need neither.
  std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME=" + empty, "DISPLAY", "WAYLAND_DISPLAY"};
  ProgramRun help = run_program_process({"--help"}, env, -1, 30);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: zq ", 0), 0u) << help.out;
  for (const char* line : {"  --lock-fps RATE ", "  --track NAME ", "  --nosound ", "  --help ", "  --version "})
    EXPECT_NE(help.out.find(line), std::string::npos) << line;

  ProgramRun version = run_program_process({"--nosound", "--version"}, env, -1, 30);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ZQ Simulator 2019-04-21-1494 snapshot\n");
  EXPECT_EQ(version.err, "");
  // Nothing was started: not even the log.
  EXPECT_EQ(home_log(home), "");
}

// With every display variable and SDL_VIDEODRIVER removed, the program reports that it found no
// display and exits with status 1.
TEST(Program, WithNoDisplayItSaysSoAndExitsWithStatusOne) {
  std::string home = make_scratch_dir("home");
  ProgramRun run = run_program_process({}, {"HOME=" + home, "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY",
                                            "SDL_VIDEODRIVER"}, -1, 60);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No display found"), std::string::npos) << run.err;
}
