// Input events through the tic loop: a scripted event source, a fake clock and
// a window record with a scripted controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/bindings.h"
#include "core/main_loop.h"
#include "platform/input.h"
#include "platform/options.h"
#include "platform/window.h"

namespace {

constexpr double start_time = 100.0;

struct Seen {
  int64_t tic;
  uint32_t code;
  bool pressed;
  float throttle;
};

struct TicInput : ::testing::Test {
  Window window = {};
  InputDevice* pad = nullptr;
  Bindings b;
  MainLoop loop;
  double now = start_time;
  std::vector<InputEvent> script;  // queued once the clock reaches their stamps
  std::vector<ControlInputs> by_tic;  // inputs of tic k at index k - 1
  std::vector<Seen> seen;

  static double clock_now(void* self) { return static_cast<TicInput*>(self)->now; }
  static void clock_sleep(void* self, double seconds) { static_cast<TicInput*>(self)->now += seconds; }

  void SetUp() override {
    init_event_queue(window.events);
    clear_aliases();
    pad = add_scripted_device(&window, "Pad", 2, 4);
    add_device_aliases(&window);
    default_bindings(b);
  }
  void start() {
    resolve_bindings(b, &window);
    init_main_loop(loop, {clock_now, clock_sleep, this}, &window, &window.events, &b);
    loop.observer_context = this;
    loop.tic_observer = [](MainLoop& l, void* self) { static_cast<TicInput*>(self)->by_tic.push_back(l.inputs); };
    loop.event_observer = [](MainLoop& l, const InputEvent& e, void* self) {
      auto* t = static_cast<TicInput*>(self);
      t->seen.push_back({l.tic_count + 1, e.code, e.pressed, l.bindings->values[control_throttle]});
    };
  }
  void TearDown() override {
    release_binding_axes(b);
    close_devices(&window);
    free_event_queue(window.events);
    clear_aliases();
  }
  // Something happening at tic position t (in tics from the start).
  void at_tic(double t, const char* key, bool pressed) {
    script.push_back({uint32_t(key_code(&window, key)), pressed, from_seconds(start_time + t * seconds_per_tic)});
  }
  // One pass of the main loop covering the next n tics of real time.
  void pass(int n) {
    now += n * seconds_per_tic;
    for (auto it = script.begin(); it != script.end();) {
      if (to_seconds(it->time) <= now + 1e-9) {
        queue_event(window.events, *it);
        it = script.erase(it);
      } else {
        ++it;
      }
    }
    main_loop_pass(loop);
  }
  float throttle(int tic) { return by_tic.at(size_t(tic - 1)).values[input_throttle]; }
};

TEST_F(TicInput, AThrottleKeyHeldForTenTicsGivesThrottleInExactlyThoseTics) {
  start();
  at_tic(2.5, "x", true);  // lands in tic 3
  at_tic(12.5, "x", false);  // lands in tic 13
  for (int i = 0; i < 5; ++i) pass(4);  // four tics a pass: stamps, not passes, decide
  ASSERT_EQ(by_tic.size(), 20u);
  for (int tic = 1; tic <= 20; ++tic) EXPECT_EQ(throttle(tic), tic >= 3 && tic <= 12 ? 1.0f : 0.0f) << tic;
}

TEST_F(TicInput, APressAndReleaseWithinOneTicBothReachTheBindings) {
  start();
  at_tic(2.6, "x", false);  // handed over first, stamped later
  at_tic(2.2, "x", true);
  pass(4);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].tic, 3);
  EXPECT_TRUE(seen[0].pressed);
  EXPECT_EQ(seen[0].throttle, 1.0f);
  EXPECT_EQ(seen[1].tic, 3);
  EXPECT_FALSE(seen[1].pressed);
  EXPECT_EQ(seen[1].throttle, 0.0f);
  for (int tic = 1; tic <= 4; ++tic) EXPECT_EQ(throttle(tic), 0.0f);
}

TEST_F(TicInput, EscOpensTheMenuOverTheGameAndClosesItAgain) {
  start();
  loop.view = ViewMode::rider;
  uint32_t pause = uint32_t(key_code(&window, "pause"));
  for (int round = 0; round < 2; ++round) {
    handle_event(loop, {key_esc_code, true, {}});
    handle_event(loop, {key_esc_code, false, {}});
    EXPECT_TRUE(loop.menu_open);
    bool paused = loop.paused;
    handle_event(loop, {pause, true, {}});  // the menu has the keys
    handle_event(loop, {pause, false, {}});
    EXPECT_EQ(loop.paused, paused);
    handle_event(loop, {key_esc_code, true, {}});
    handle_event(loop, {key_esc_code, false, {}});
    EXPECT_FALSE(loop.menu_open);
    handle_event(loop, {pause, true, {}});
    handle_event(loop, {pause, false, {}});
    EXPECT_EQ(loop.paused, round == 0) << round;
  }
}

TEST_F(TicInput, ControllerAxesAndButtonsFeedTheInputsEachTic) {
  b.controls[control_throttle].key_name = nullptr;
  b.controls[control_throttle].axis_name = "joystick-a-x";
  b.controls[control_throttle].low = 0;
  b.controls[control_throttle].high = -1;  // a pedal pushed to the negative side
  b.controls[control_front_brake].key_name = "Joystick1.key[1]";
  start();
  set_scripted_axis(pad, 0, -16384);
  pass(2);
  EXPECT_FLOAT_EQ(throttle(1), 0.5f);
  EXPECT_FLOAT_EQ(throttle(2), 0.5f);
  set_scripted_axis(pad, 0, -32767);
  set_scripted_button(pad, 1, true);
  pass(1);
  EXPECT_NEAR(throttle(3), 1.0f, 1e-4);
  EXPECT_EQ(by_tic.at(2).values[input_front_brake], 1.0f);
}

TEST_F(TicInput, KeysPressedDuringCalibrationAreCapturedNotActedOn) {
  start();
  pass(4);
  start_calibration(b, b.controls[control_throttle], loop.pacing.simulated_time);
  at_tic(5.5, "F5", true);
  at_tic(6.5, "F5", false);
  at_tic(7.5, "Esc", true);  // after a captured key, esc still cancels
  for (int i = 0; i < 20; ++i) pass(4);
  EXPECT_FALSE(calibrating(b));
  EXPECT_FALSE(loop.menu_open);  // the esc went to the calibration
  EXPECT_STREQ(b.controls[control_throttle].key_name, "x");

  start_calibration(b, b.controls[control_throttle], loop.pacing.simulated_time);
  at_tic(100, "F5", true);
  at_tic(101, "F5", false);
  for (int i = 0; i < 20; ++i) pass(4);
  EXPECT_FALSE(calibrating(b));
  EXPECT_EQ(b.controls[control_throttle].key_code, key_code(&window, "F5"));
  EXPECT_FALSE(loop.menu_open);

  at_tic(200, "F5", true);
  for (int i = 0; i < 10; ++i) pass(4);
  EXPECT_EQ(by_tic.back().values[input_throttle], 1.0f);
}

}  // namespace
