// The main loop: draws a frame, feeds audio, turns real time into whole tics
// of 1/128 s and hands each input event to the tic whose span holds its stamp.
#pragma once
#include <cstdint>

#include "base/bindings.h"
#include "base/tic.h"
#include "graphics/frame.h"
#include "platform/input.h"

constexpr double max_frame_advance = 0.125;  // a long stall slows the game instead
constexpr int warp_tics_per_frame = 100;

struct Window;

// Injectable time source so pacing can be tested without waiting.
struct FrameClock {
  double (*now)(void* context);                 // seconds
  void (*sleep)(void* context, double seconds);
  void* context;
};

// The real clock; with a window its sleeps keep pumping the window's messages,
// so input that arrives while the loop paces is stamped when it arrives.
FrameClock real_frame_clock(Window* window = nullptr);

struct Pacing {
  double simulated_time;
  double target_time;
  double clock;  // grows with the frame advance; HUD and menu timers use it
  double last_frame_time;
  double min_advance, max_advance;
  int64_t histogram[8];
};

// What pacing needs of the race and the connection.
struct PacingState {
  double lock_fps;
  bool warp;
  bool online;
  int64_t newest_server_tic;
  int64_t current_tic;
  int64_t start_tic;
};

void init_pacing(Pacing& pacing, const FrameClock& clock);
// One pass's frame advance (seconds), already added to target and clock.
double pace_frame(Pacing& pacing, const FrameClock& clock, const PacingState& state);
// The online speed factor that keeps the local tic count near the server's.
double online_lag_factor(int64_t newest_server_tic, int64_t current_tic, int64_t start_tic);

struct MainLoop {
  Pacing pacing;
  FrameClock clock;
  Window* window;       // null when running headless (tests, benchmarks)
  EventQueue* events;   // the window's queue, or a test's own
  Bindings* bindings;

  ViewMode view;
  int viewed_slot;
  bool paused;
  bool quit;
  bool online;
  bool menu_open;
  ControlInputs inputs;
  float clutch;  // the clutch value handed to the rider, easing in
  int shift_request;  // +1 up, -1 down, 0 none
  bool dab_latched, dab_was_high;

  // Orbit view.
  float orbit_angle, orbit_distance, orbit_height;

  int64_t tic_count;  // tics run since start
  int64_t events_handled;
  int64_t frames_drawn;
  bool cursor_held;
  int cursor_x, cursor_y;  // drawable pixels, read once a pass

  double stutter_threshold;
  double previous_stage_end;  // < 0 when unknown
  int screenshot_counter;

  // Called after every tic; instruments (tests, benchmarks) may watch here.
  void (*tic_observer)(MainLoop& loop, void* context);
  // Called after the bindings have taken each event.
  void (*event_observer)(MainLoop& loop, const InputEvent& event, void* context);
  void* observer_context;
};

extern MainLoop g_loop;

void init_main_loop(MainLoop& loop, const FrameClock& clock, Window* window, EventQueue* events, Bindings* bindings);

// Runs tics until simulated time reaches the target.
void run_tics(MainLoop& loop);
void handle_event(MainLoop& loop, const InputEvent& event);
// Names the end of a loop stage for the stutter detector.
void stage_done(MainLoop& loop, const char* stage);
// What the frame shows this pass; its stages report to the stutter detector.
FrameView frame_view(MainLoop& loop);

// One full pass: draw, sound, pacing, tics, background work.
void main_loop_pass(MainLoop& loop);
// Passes until quit.
void run_main_loop(MainLoop& loop);

// The number of the first screenshot: one more than the largest
// "screenshot<n>" among the file names (1 when none).
int first_screenshot_number(const char* const* names);
void take_screenshot(MainLoop& loop);

const char* view_mode_name(ViewMode view);
