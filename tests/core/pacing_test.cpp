// Frame pacing and the tic loop, driven by a fake clock.
#include <gtest/gtest.h>

#include <vector>

#include "core/main_loop.h"
#include "platform/timer.h"

namespace {

struct FakeClock {
  double now = 100.0;
  double slept = 0;
};

double fake_now(void* c) { return static_cast<FakeClock*>(c)->now; }
void fake_sleep(void* c, double seconds) {
  auto* clock = static_cast<FakeClock*>(c);
  clock->now += seconds;
  clock->slept += seconds;
}

FrameClock clock_of(FakeClock& c) { return {fake_now, fake_sleep, &c}; }

}  // namespace

TEST(Pacing, LongPassAdvancesAtMostAnEighthOfASecond) {
  FakeClock fake;
  FrameClock clock = clock_of(fake);
  Pacing p;
  init_pacing(p, clock);
  fake.now += 1.0;
  EXPECT_DOUBLE_EQ(pace_frame(p, clock, {}), 0.125);
  EXPECT_DOUBLE_EQ(p.target_time, 0.125);
  EXPECT_DOUBLE_EQ(p.clock, 0.125);
  EXPECT_EQ(p.histogram[7], 1);
}

TEST(Pacing, ShortPassSleepsUpToOneTic) {
  FakeClock fake;
  FrameClock clock = clock_of(fake);
  Pacing p;
  init_pacing(p, clock);
  fake.now += 0.002;
  double advance = pace_frame(p, clock, {});
  EXPECT_NEAR(advance, seconds_per_tic, 1e-12);
  EXPECT_NEAR(fake.slept, seconds_per_tic - 0.002, 1e-12);
  EXPECT_EQ(p.histogram[0], 1);
}

TEST(Pacing, LockFpsAndWarpGiveFixedAdvances) {
  FakeClock fake;
  FrameClock clock = clock_of(fake);
  Pacing p;
  init_pacing(p, clock);
  PacingState locked = {32, false, false, 0, 0, 0};
  for (int pass = 0; pass < 5; ++pass) {
    fake.now += pass * 0.01;  // however long the frame took
    EXPECT_DOUBLE_EQ(pace_frame(p, clock, locked), 4 * seconds_per_tic);
  }
  // A fast frame sleeps out the rest of 1/32 s.
  double before = fake.now;
  pace_frame(p, clock, locked);
  EXPECT_NEAR(fake.now - before, 1.0 / 32, 1e-12);

  PacingState warp = {0, true, false, 0, 0, 0};
  fake.slept = 0;
  EXPECT_DOUBLE_EQ(pace_frame(p, clock, warp), 100 * seconds_per_tic);
  EXPECT_EQ(fake.slept, 0);
  // Online, neither applies.
  PacingState online = {32, true, true, 11, 10, 0};
  fake.now += 0.05;
  EXPECT_NEAR(pace_frame(p, clock, online), 0.05, 1e-9);
}

TEST(Pacing, OnlineLagFactors) {
  struct Case {
    int64_t server, current, start;
    double factor;
  };
  const Case cases[] = {
      {1000, 999 + 64, 0, 0.75},     // 64 tics ahead: lag -0.5 s
      {1000, 999 + 128, 0, 0.5},     // 128 ahead
      {1000, 999 + 500, 0, 0.5},     // never below one half
      {1000, 999, 0, 1.0},           // in step
      {1000, 999 - 8, 0, 1.0625},    // 8 tics behind after the start: lag 1/16 s
      {1000, 999 - 128, 0, 1.125},   // far behind: at most 1/8 faster
      {1000, 999 - 64, 5000, 2.5},   // before the start: 1 + 3 x lag
      {1000, 999 - 512, 5000, 4.0},  // capped at 4
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(online_lag_factor(c.server, c.current, c.start), c.factor) << c.server - c.current;
}

namespace {

constexpr uint32_t throttle_code = 0x1000 + 0x2D;  // X

struct TicLog {
  std::vector<float> throttle;
  std::vector<int64_t> events;  // events handled by the end of each tic
};

void watch(MainLoop& loop, void* context) {
  auto* log = static_cast<TicLog*>(context);
  log->throttle.push_back(loop.inputs.values[input_throttle]);
  log->events.push_back(loop.events_handled);
}

struct Harness {
  FakeClock fake;
  EventQueue queue;
  Bindings bindings;
  MainLoop loop;
  TicLog log;

  Harness() {
    init_event_queue(queue);
    default_bindings(bindings);
    bindings.controls[control_throttle].key_code = int(throttle_code);
    init_main_loop(loop, clock_of(fake), nullptr, &queue, &bindings);
    loop.view = ViewMode::orbit;
    loop.tic_observer = watch;
    loop.observer_context = &log;
  }
  ~Harness() { free_event_queue(queue); }


  void send(uint32_t code, bool pressed, double at) { queue_event(queue, {code, pressed, from_seconds(at)}); }

  // One pass covering 16 tics, with the clock at the end of the span.
  void pass() {
    fake.now += 0.125;
    pace_frame(loop.pacing, loop.clock, {});
    run_tics(loop);
  }
};

}  // namespace

TEST(TicLoop, EventsReachTheTicOfTheirTimeStamp) {
  Harness h;
  double start = h.fake.now;
  // Pressed during tic 3, released during tic 13: throttle is 1 in tics 3..12.
  h.send(throttle_code, true, start + 2.5 * seconds_per_tic);
  h.send(throttle_code, false, start + 12.5 * seconds_per_tic);
  h.pass();
  ASSERT_EQ(h.log.throttle.size(), 16u);
  for (int tic = 1; tic <= 16; ++tic)
    EXPECT_EQ(h.log.throttle[tic - 1], tic >= 3 && tic <= 12 ? 1.0f : 0.0f) << "tic " << tic;
}

TEST(TicLoop, PressAndReleaseInOneTicBothArrive) {
  Harness h;
  double start = h.fake.now;
  // The release is queued first but stamped later: the queue restores the order.
  h.send(throttle_code, false, start + 4.6 * seconds_per_tic);
  h.send(throttle_code, true, start + 4.2 * seconds_per_tic);
  InputEvent first, second;
  ASSERT_TRUE(take_event(h.queue, &first, nullptr));
  ASSERT_TRUE(take_event(h.queue, &second, nullptr));
  EXPECT_TRUE(first.pressed);
  EXPECT_FALSE(second.pressed);
  queue_event(h.queue, first);
  queue_event(h.queue, second);

  // Both are handled in tic 5: the binding went to 1 and back to 0 there.
  h.pass();
  for (float t : h.log.throttle) EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(queued_events(h.queue), 0);
  EXPECT_EQ(h.log.events[3], 0);
  EXPECT_EQ(h.log.events[4], 2);
  EXPECT_EQ(h.bindings.values[control_throttle], 0.0f);
}

TEST(TicLoop, CloseEventQuitsAndPauseStepRules) {
  Harness h;
  h.bindings.special[special_pause].key_code = 0x1000 + 0x45;
  h.bindings.special[special_step].key_code = 0x1000 + 0x34;
  handle_event(h.loop, {0x1000 + 0x34, true, {}});  // Step while running: nothing
  EXPECT_FALSE(h.loop.paused);
  handle_event(h.loop, {0x1000 + 0x45, true, {}});
  EXPECT_TRUE(h.loop.paused);
  h.loop.online = true;
  handle_event(h.loop, {0x1000 + 0x45, true, {}});  // Pause while connected: nothing
  EXPECT_TRUE(h.loop.paused);
  handle_event(h.loop, {key_close_code, true, {}});
  EXPECT_TRUE(h.loop.quit);
}

TEST(TicLoop, TabCyclesViews) {
  Harness h;
  const ViewMode order[] = {ViewMode::tv_camera, ViewMode::rider, ViewMode::first_person, ViewMode::orbit};
  for (ViewMode expected : order) {
    handle_event(h.loop, {9, true, {}});
    EXPECT_EQ(h.loop.view, expected);
  }
  h.loop.view = ViewMode::title;
  handle_event(h.loop, {9, true, {}});
  EXPECT_EQ(h.loop.view, ViewMode::title);
}

TEST(TicLoop, OrbitViewFollowsTheInputs) {
  Harness h;
  h.bindings.controls[control_left].key_code = 0x1000 + 0x14B;
  h.send(0x1000 + 0x14B, true, h.fake.now);
  h.send(throttle_code, true, h.fake.now);
  h.pass();
  EXPECT_NEAR(h.loop.orbit_angle, 16 * 0.006135923151542565, 1e-5);
  EXPECT_NEAR(h.loop.orbit_distance, 10.0 - 16.0 / 64, 1e-5);
}

TEST(Screenshots, FirstNumberFollowsTheHighestFound) {
  const char* none[] = {"config", nullptr};
  EXPECT_EQ(first_screenshot_number(none), 1);
  const char* some[] = {"screenshot002.png", "screenshot007.png", "screenshots/x", "demos/a.zqdemo", nullptr};
  EXPECT_EQ(first_screenshot_number(some), 8);
}
