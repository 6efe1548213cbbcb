// Keys sent to the running program's window reach its bindings: xdotool types
// into the window and the "--super-debug" log names the bindings each key hit.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"

TEST(WindowKeys, KeysSentToTheWindowReachTheBindings) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  PrivateDisplay display;
  ASSERT_TRUE(display.open()) << "Xvfb did not start";
  std::string home = make_scratch_dir("window-keys");
  std::string log = home + "/.local/share/ZQ Simulator/lastlog.txt";
  std::atomic<int> pid{0};
  std::atomic<bool> seen{false};

  std::thread sender([&] {
    auto start = std::chrono::steady_clock::now();
    while (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid < 0) return;
    // Events queued before the main loop starts are discarded, so keep typing
    // until the log shows a press and a release.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      std::string id = command_output("xdotool search --pid " + std::to_string(pid.load()) +
                                      " --name 'ZQ Simulator' 2>/dev/null | head -n 1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (!id.empty()) {
        (void)system(("xdotool key --window " + id + " x >/dev/null 2>&1").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string text = read_text_file(log);
        if (text.find("pressed: Throttle\n") != std::string::npos &&
            text.find("released: Throttle\n") != std::string::npos) {
          seen = true;
          break;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    kill(pid, SIGTERM);
  });
  ProgramRun run = run_program_process({"--super-debug"}, {"HOME=" + home, "XDG_DATA_HOME"}, -1, 90, &pid);
  if (pid == 0) pid = -1;
  sender.join();

  EXPECT_TRUE(seen) << read_text_file(log);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = read_text_file(log);
  // The key by its name, and the binding it reached, in both directions.
  EXPECT_NE(text.find("Key \"X\" pressed: Throttle\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Key \"X\" released: Throttle\n"), std::string::npos) << text;
  // The program shut down in order after the signal.
  EXPECT_NE(text.find("Key \"Close\" pressed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Killing cursor\n"), std::string::npos) << text;
}
