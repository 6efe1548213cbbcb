// The main loop on a real window under the X server: keys sent while the loop
// paces are stamped when they arrive, and a windowed drawable size becomes the
// size settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/main_loop.h"
#include "core/options.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "platform/options.h"
#include "platform/window.h"
#include "test_support.h"
#include "base/bindings.h"

namespace {

const char window_title[] = "ZQ loop test";

struct WindowLoop : testing::Test {
  Window* window = nullptr;
  Bindings b;
  MainLoop loop;
  StartOptions saved_options;
  Settings saved_settings;
  std::vector<float> throttle;  // per tic

  void SetUp() override {
    saved_options = g_options;
    saved_settings = g_settings;
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    default_start_options(g_options);
    settings_defaults(g_settings);
    clear_aliases();
    window = create_gl_window(window_title, 200, 150, 32, 0, 16, 0, 0);
    if (!window) GTEST_SKIP() << "no window";
    init_gl_state(false);
    default_bindings(b);
    resolve_bindings(b, window);
    init_main_loop(loop, real_frame_clock(window), window, &window->events, &b);
    loop.observer_context = this;
    loop.tic_observer = [](MainLoop& l, void* self) {
      static_cast<WindowLoop*>(self)->throttle.push_back(l.inputs.values[input_throttle]);
    };
  }
  void TearDown() override {
    if (window) {
      release_binding_axes(b);
      destroy_gl_window(window);
    }
    clear_aliases();
    g_options = saved_options;
    g_settings = saved_settings;
  }
};

TEST_F(WindowLoop, ATapWhileTheLoopSleepsGivesTheTicsItSpans) {
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  // Eight passes a second: each sleeps most of its 125 ms, 16 tics, in pacing.
  g_options.lock_fps = 8;
  std::string id;
  for (int pass = 0; pass < 50 && id.empty(); ++pass) {
    main_loop_pass(loop);
    id = command_output(std::string("xdotool search --name '^") + window_title + "$' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  }
  ASSERT_FALSE(id.empty()) << "the window is not on the display";
  for (int pass = 0; pass < 3; ++pass) main_loop_pass(loop);
  throttle.clear();

  // "x" (throttle) held for 50 ms, sent as the next pass starts: the press and
  // the release both land in its pacing sleep, between the pumps of two tic loops.
  double tap_seconds = 0;
  std::thread tap([&] {
    auto start = std::chrono::steady_clock::now();
    std::string command = "xdotool keydown --window " + id + " x sleep 0.05 keyup --window " + id + " x";
    EXPECT_EQ(system(command.c_str()), 0);
    tap_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  main_loop_pass(loop);
  tap.join();
  for (int pass = 0; pass < 3; ++pass) main_loop_pass(loop);

  int held = 0;
  for (float t : throttle) held += t > 0;
  // 50 ms is 6.4 tics; the whole command, start-up included, bounds it above.
  EXPECT_GE(held, 4);
  EXPECT_LE(held, int(tap_seconds / seconds_per_tic) + 2) << tap_seconds;
}

TEST_F(WindowLoop, AWindowedDrawableSizeBecomesTheSizeSettings) {
  ASSERT_FALSE(window->fullscreen);
  main_loop_pass(loop);
  int width = 0, height = 0;
  ASSERT_TRUE(window_drawable(window, &width, &height));
  EXPECT_EQ(g_settings.xres, width);
  EXPECT_EQ(g_settings.yres, height);
  EXPECT_NE(g_settings.xres, 640);  // the default it started from
}

}  // namespace
