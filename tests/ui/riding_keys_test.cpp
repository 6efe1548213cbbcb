// Keys sent to the running program's window ride the user's bike along the
// stock track: its position at shutdown differs from where it was placed.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "data/files.h"

#include "test_support.h"

namespace {

bool find_position(const std::string& log, const char* pattern, float out[3]) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex(pattern))) return false;
  for (int k = 0; k < 3; ++k) out[k] = std::stof(m[k + 1]);
  return true;
}

}  // namespace

TEST(RidingKeys, ThrottleThenSteerMoveTheUsersBikeAlongTheTrack) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  PrivateDisplay display;
  ASSERT_TRUE(display.open()) << "Xvfb did not start";
  std::string home = make_scratch_dir("riding-keys");
  std::string log = home + "/.local/share/ZQ Simulator/lastlog.txt";
  std::atomic<int> pid{0};
  std::atomic<bool> sent{false};
  // The user alone, at the first gate.
  std::string config = "slot00=Human\n";
  for (int k = 1; k < 40; ++k) config += "slot" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=Empty\n";
  make_directories((home + "/.local/share/ZQ Simulator").c_str());
  write_text_file(home + "/.local/share/ZQ Simulator/config", config);

  std::thread sender([&] {
    auto start = std::chrono::steady_clock::now();
    while (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid < 0) return;
    std::string id;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      // The user rides once the starting gate is down and the main loop runs.
      std::string text = read_text_file(log);
      if (text.find("The gate drops\n") != std::string::npos && text.find("Starting the main loop\n") != std::string::npos) {
        id = command_output("xdotool search --pid " + std::to_string(pid.load()) +
                            " --name 'ZQ Simulator' 2>/dev/null | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (!id.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!id.empty()) {
      // The main loop runs: hold the throttle and lean into a turn.
      std::string window = " --window " + id + " ";
      (void)system(("xdotool keydown" + window + "x >/dev/null 2>&1").c_str());
      std::this_thread::sleep_for(std::chrono::seconds(3));
      (void)system(("xdotool keydown" + window + "Left >/dev/null 2>&1").c_str());
      std::this_thread::sleep_for(std::chrono::seconds(1));
      (void)system(("xdotool keyup" + window + "Left x >/dev/null 2>&1").c_str());
      sent = true;
    }
    kill(pid, SIGTERM);
  });
  // "--warp" runs 100 tics a frame, so a slow or busy machine still rides far
  // while the keys are held.
  ProgramRun run = run_program_process({"--track", "rabbithill", "--super-debug", "--warp"},
                                       {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME"}, -1, 120, &pid);
  if (pid == 0) pid = -1;
  sender.join();

  ASSERT_TRUE(sent) << read_text_file(log);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = read_text_file(log);
  EXPECT_NE(text.find("Key \"X\" pressed: Throttle\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Key \"Left\" pressed: Left\n"), std::string::npos) << text;
  float placed[3], last[3];
  ASSERT_TRUE(find_position(text, R"(placed at (\S+) (\S+) (\S+)\n)", placed)) << text;
  ASSERT_TRUE(find_position(text, R"(Bike in slot 0 at (\S+) (\S+) (\S+)\n)", last)) << text;
  float dx = last[0] - placed[0], dz = last[2] - placed[2];
  EXPECT_GT(sqrtf(dx * dx + dz * dz), 20) << text;
  // The program still shut down in order after the signal.
  EXPECT_NE(text.find("Key \"Close\" pressed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Finished deallocating bikes\n"), std::string::npos) << text;
}
