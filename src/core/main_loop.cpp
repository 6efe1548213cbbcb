/*
 * Drives the windowed program: each pass of main_loop_pass settles the view, draws and presents a
 * frame, updates sound, paces against the real clock and then runs as many fixed-length simulation
 * tics as the paced time allows. Pacing keeps target_time, moved by each frame's advance, and
 * simulated_time, moved one tic per run_one_tic, and run_tics loops until the second catches the
 * first. Each tic clears the inputs, dispatches the events due by then, turns the bound inputs
 * into bike, orbit or TV camera actions and calls race_tic. A FrameClock and an optional event
 * queue let the loop run without a window.
 */
#include "core/main_loop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "core/options.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "data/image_files.h"
#include "data/settings.h"
#include "graphics/cameras.h"
#include "graphics/frame.h"
#include "graphics/hud.h"
#include "graphics/terrain_render.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "race/replay.h"
#include "race/session.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "sound/engine_sound.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/menu.h"
#include "ui/menu_keys.h"

MainLoop g_loop;

// Real time in seconds from the millisecond timer; the context is not used.
static double real_now(void*) { return double(now_milliseconds()) * 0.001; }
static void real_sleep(void* window, double seconds) { sleep_pumping(static_cast<Window*>(window), seconds); }

// The window is the context so that sleeping keeps pumping its events.
FrameClock real_frame_clock(Window* window) { return {real_now, real_sleep, window}; }

void init_pacing(Pacing& p, const FrameClock& clock) {
  memset(&p, 0, sizeof p);
  p.last_frame_time = clock.now(clock.context);
  // The extremes start inverted so the first frame's advance sets both.
  p.min_advance = 1e30;
  p.max_advance = 0;
}

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Scales a frame's advance by how far the newest server tic is ahead of this one. Behind the
// server the game runs faster: up to 4 times before the start, after it at most 1.125 times,
// reached at a lag of 0.125 s. Ahead of the server it slows to between 0.5 and 1. Example: 65 tics
// ahead before the start is a lag of 0.5 s and a factor of 2.5; a lag of -0.5 s gives 0.75.
double online_lag_factor(int64_t newest_server_tic, int64_t current_tic, int64_t start_tic) {
  double lag = double(newest_server_tic - current_tic - 1) * seconds_per_tic;
  if (lag < 0) return 0.5 + 0.5 * clampd(lag + 1, 0, 1);
  if (current_tic >= start_tic) return 1 + 0.125 * clampd(8 * lag, 0, 1);
  return 1 + 3 * (lag < 1 ? lag : 1);
}

// Bucket 0 holds frames shorter than a tic, bucket k from 1 to 6 frames of 2^(k-1) up to 2^k tics,
// and bucket 7 anything of 64 tics or more; a frame of 3 tics lands in bucket 2.
static void count_in_histogram(Pacing& p, double elapsed) {
  int k = 0;
  while (k < 7 && elapsed >= seconds_per_tic * double(1 << k)) ++k;
  ++p.histogram[k];
}

// Returns the game time this frame adds. A locked frame rate sleeps out the rest of the frame and
// adds exactly one frame; warp adds a fixed number of tics without sleeping; otherwise it sleeps
// until at least one tic has passed and adds the real elapsed time, capped at max_frame_advance so
// a long stall cannot pile up tics. Online play ignores both lock and warp.
double pace_frame(Pacing& p, const FrameClock& clock, const PacingState& state) {
  double now = clock.now(clock.context);
  double elapsed = now - p.last_frame_time;
  count_in_histogram(p, elapsed);
  double advance;
  if (!state.online && state.lock_fps > 0) {
    double frame = 1.0 / state.lock_fps;
    if (elapsed < frame) clock.sleep(clock.context, frame - elapsed);
    now = clock.now(clock.context);
    advance = frame;
  } else if (!state.online && state.warp) {
    advance = warp_tics_per_frame * seconds_per_tic;
  } else {
    while (elapsed < seconds_per_tic) {
      clock.sleep(clock.context, seconds_per_tic - elapsed);
      now = clock.now(clock.context);
      elapsed = now - p.last_frame_time;
    }
    advance = elapsed < max_frame_advance ? elapsed : max_frame_advance;
  }
  // The extremes record the advance before the online factor is applied.
  if (advance < p.min_advance) p.min_advance = advance;
  if (advance > p.max_advance) p.max_advance = advance;
  if (state.online) advance *= online_lag_factor(state.newest_server_tic, state.current_tic, state.start_tic);
  p.last_frame_time = now;
  // target_time is what run_tics catches up to; clock feeds the sound listener and message ageing.
  p.target_time += advance;
  p.clock += advance;
  return advance;
}

void init_main_loop(MainLoop& loop, const FrameClock& clock, Window* window, EventQueue* events, Bindings* bindings) {
  memset(&loop, 0, sizeof loop);
  loop.clock = clock;
  init_pacing(loop.pacing, clock);
  loop.window = window;
  loop.events = events;
  loop.bindings = bindings;
  loop.view = ViewMode::title;
  loop.orbit_angle = 0;
  loop.orbit_distance = 10.0f;
  loop.orbit_height = 5.0f;
  loop.previous_stage_end = -1;
}

// Reports a stage that ended more than stutter_threshold after the previous one; a threshold of 0
// turns the check off, and the starting -1 keeps the first stage from being reported.
void stage_done(MainLoop& loop, const char* stage) {
  if (loop.stutter_threshold == 0) return;
  double now = loop.clock.now(loop.clock.context);
  if (loop.previous_stage_end >= 0 && now - loop.previous_stage_end > loop.stutter_threshold)
    show_messagef("Stutter in %s - %f seconds", stage, now - loop.previous_stage_end);
  loop.previous_stage_end = now;
}

FrameView frame_view(MainLoop& loop) {
  FrameView view = {};
  view.view = loop.view;
  view.viewed_slot = loop.viewed_slot;
  view.tic = loop.tic_count;
  view.orbit_angle = loop.orbit_angle;
  view.orbit_distance = loop.orbit_distance;
  view.orbit_height = loop.orbit_height;
  // The callback reaches the loop through context, so the view must not be used once the loop is
  // gone.
  view.stage_done = [](void* context, const char* stage) { stage_done(*static_cast<MainLoop*>(context), stage); };
  view.context = &loop;
  return view;
}

const char* view_mode_name(ViewMode view) {
  switch (view) {
    case ViewMode::rider: return "rider";
    case ViewMode::first_person: return "first-person";
    case ViewMode::orbit: return "orbit";
    case ViewMode::tv_camera: return "tv-camera";
    case ViewMode::editor: return "editor";
    case ViewMode::title: return "title";
  }
  return "?";
}

static bool own_bike(const MainLoop& loop) {
  // The viewed slot belongs to the user, except that with spy on, the TV camera treats it like
  // anyone's.
  return slot_is_user(loop.viewed_slot) && !(g_settings.spy && loop.view == ViewMode::tv_camera);
}

// Tab cycles orbit, TV camera, rider, first person, then the editor when it is enabled or else
// orbit; leaving the editor first puts the bikes back onto the terrain. The title view is never
// changed here.
static void next_view_mode(MainLoop& loop) {
  switch (loop.view) {
    case ViewMode::editor:
      reset_bikes_onto_terrain();
      loop.view = ViewMode::orbit;
      break;
    case ViewMode::orbit: loop.view = ViewMode::tv_camera; break;
    case ViewMode::tv_camera: loop.view = ViewMode::rider; break;
    case ViewMode::rider: loop.view = ViewMode::first_person; break;
    case ViewMode::first_person: loop.view = g_options.editor ? ViewMode::editor : ViewMode::orbit; break;
    case ViewMode::title: break;
  }
}

static void log_event(MainLoop& loop, const InputEvent& event) {
  const char* name = key_name(loop.window, event.code);
  if (!name) return;  // typed characters
  char labels[256] = "";
  if (loop.bindings) bound_labels(*loop.bindings, event.code, labels, sizeof labels);
  log_printf("Key \"%s\" %s%s%s\n", name, event.pressed ? "pressed" : "released", labels[0] ? ": " : "", labels);
}

// Every event is counted and passed to the bindings and the observer, releases included; only
// presses go on, to calibration, then the menu, then the game keys, so each earlier one takes a
// key before the game sees it.
void handle_event(MainLoop& loop, const InputEvent& event) {
  ++loop.events_handled;
  if (g_options.verbose >= 2) log_event(loop, event);
  // Closing the window quits at once, before bindings or menus see the event.
  if (event.code == key_close_code) {
    loop.quit = true;
    return;
  }
  if (loop.bindings) key_event(*loop.bindings, event.code, event.pressed);
  if (event.code == mouse_left_code) loop.cursor_held = event.pressed;
  if (loop.event_observer) loop.event_observer(loop, event, loop.observer_context);
  if (!event.pressed) return;
  if (loop.bindings && calibrating(*loop.bindings)) {
    if (event.code == key_esc_code)
      cancel_calibration(*loop.bindings);
    else
      calibration_key(*loop.bindings, event.code, loop.pacing.simulated_time);
    return;
  }
  const Bindings* b = loop.bindings;
  auto special = [&](SpecialKey key) { return b && is_special_key(*b, key, event.code); };

  if (event.code == key_esc_code) {
    // Only a menu that opened takes the keys away from the game.
    if (loop.menu_open) {
      close_menu();
      loop.menu_open = false;
    } else {
      loop.menu_open = open_main_menu();
    }
    return;
  }
  if (loop.menu_open) {
    menu_key(event.code, true);
    // A key may close the menu from inside, so its state is read back rather than assumed.
    loop.menu_open = menu_is_open();
    if (g_menu.quit_requested) loop.quit = true;
    return;
  }
  if (loop.view == ViewMode::title) return;
  if (special(special_pause)) {
    // Pausing is refused online; single-stepping runs one race tic only while paused.
    if (!loop.online) loop.paused = !loop.paused;
  } else if (special(special_step)) {
    if (loop.paused) race_tic();
  } else if (event.code == 9) {  // Tab, as a typed character
    next_view_mode(loop);
  } else if (special(special_rewind)) {
    seek_demo(-demo_seek_seconds);
  } else if (special(special_skip)) {
    seek_demo(demo_seek_seconds);
  } else if (special(special_screenshot)) {
    if (loop.view != ViewMode::editor) take_screenshot(loop);
  } else if (event.code >= '0' && event.code <= '9') {  // typed digits choose the TV camera
    select_tv_camera(g_tv_camera, int(event.code - '0'));
  }
}

// Clutch eases in no faster than 4 per second; shift is a request either way.
static void rider_actions(MainLoop& loop) {
  // A clutch input of 0 gives a target of 1, and inputs of 0.875 or more give 0. The clutch rises
  // by 4/128 = 0.03125 per tic, 32 tics (0.25 s) from 0 to 1, and drops to a lower target at once.
  const float* in = loop.inputs.values;
  float target = 1.0f - in[input_clutch] * 8.0f / 7.0f;
  target = target < 0 ? 0 : target > 1 ? 1 : target;
  if (target > loop.clutch) {
    float rise = float(4 * seconds_per_tic);
    loop.clutch = loop.clutch + rise < target ? loop.clutch + rise : target;
  } else {
    loop.clutch = target;
  }
  loop.shift_request = in[input_shift] > 0.5f ? 1 : in[input_shift] < -0.5f ? -1 : 0;

  // With sticky sit/dab each press toggles it.
  float dab = in[input_dab];
  if (g_setup.sticky_dab.chosen == 1) {
    // Toggles only on the tic the input rises past 0.5, so holding it down changes nothing more.
    bool high = dab > 0.5f;
    if (high && !loop.dab_was_high) loop.dab_latched = !loop.dab_latched;
    loop.dab_was_high = high;
    dab = loop.dab_latched ? 1.0f : 0.0f;
  }
  // The clutch and latch above keep updating even when the viewed bike is not simulated here; only
  // the bike's controls are skipped.
  if (!slot_simulated_locally(loop.viewed_slot)) return;
  BikeState& bike = g_bikes[loop.viewed_slot];
  set_steer(bike, g_setup.reverse_steering.chosen == 1 ? -in[input_steer] : in[input_steer]);
  set_front_brake(bike, in[input_front_brake]);
  set_rear_brake(bike, in[input_rear_brake]);
  set_throttle(bike, in[input_throttle]);
  set_sit_dab(bike, dab);
  set_back_up(bike, in[input_back_up]);
  set_lean(bike, in[input_lean]);
  set_clutch(bike, loop.clutch);
  shift(bike, loop.shift_request);
}

static void orbit_actions(MainLoop& loop) {
  const float* in = loop.inputs.values;
  // The angle is wrapped back into -pi..pi; the distance is clamped only from below, at 0.25.
  loop.orbit_angle += in[input_steer] * 0.006135923151542565f;
  if (loop.orbit_angle > float(M_PI)) loop.orbit_angle -= float(2 * M_PI);
  if (loop.orbit_angle < -float(M_PI)) loop.orbit_angle += float(2 * M_PI);
  if (in[input_throttle] > 0.5f) {
    loop.orbit_distance -= 1.0f / 64;
    if (loop.orbit_distance < 0.25f) loop.orbit_distance = 0.25f;
  }
  if (in[input_front_brake] > 0.5f) loop.orbit_distance += 1.0f / 64;
  loop.orbit_height += in[input_shift] * float(seconds_per_tic);
}

// The window's events (pumping it and polling opened controllers), or a test's queue.
static bool take_tic_event(MainLoop& loop, const TimeValue* limit, InputEvent* event) {
  // A window or a test's queue supplies the events, each given the same optional time limit.
  if (loop.window) return limit ? next_event_until(loop.window, *limit, event) : next_event(loop.window, event);
  return loop.events && take_event(*loop.events, event, limit);
}

static void run_one_tic(MainLoop& loop) {
  Pacing& p = loop.pacing;
  p.simulated_time += seconds_per_tic;
  // tic_real is the real moment this tic stands for: now less the simulated time still to catch
  // up. It lies in the past only when more tics follow in this pass; then the limit splits the
  // frame's events over its tics, and the last tic takes all that remain.
  double tic_real = loop.clock.now(loop.clock.context) - (p.target_time - p.simulated_time);
  TimeValue limit = from_seconds(tic_real);
  bool in_past = tic_real < loop.clock.now(loop.clock.context);

  // Inputs start from zero each tic, so only what the bindings report now counts.
  memset(&loop.inputs, 0, sizeof loop.inputs);
  menu_tic();
  InputEvent event;
  while (take_tic_event(loop, in_past ? &limit : nullptr, &event)) {
    handle_event(loop, event);
    stage_done(loop, "getmessage");
  }
  if (loop.bindings) {
    calibration_tic(*loop.bindings, p.simulated_time);
    loop.inputs = control_inputs(*loop.bindings);
  }
  stage_done(loop, "processmessage");

  bool own = own_bike(loop);
  // Nothing stays held while a menu is open; the foot's extension is animation, not input.
  if (own) {
    float* controls = g_bikes[loop.viewed_slot].controls;
    for (int k = 0; k < bike_control_count; ++k)
      if (k != dab_extension_control) controls[k] = 0;
  }
  // Offline with a menu open over the user's own bike no actions run, so the bike keeps the
  // controls zeroed above.
  if (!loop.menu_open || !own || loop.online) {
    if (loop.view == ViewMode::editor) {
      // Offline the editor freezes the race: the tic is counted and observed, but race_tic is
      // skipped.
      if (!loop.online) {
        ++loop.tic_count;
        if (loop.tic_observer) loop.tic_observer(loop, loop.observer_context);
        return;
      }
    } else if (own && loop.view != ViewMode::title && !loop.menu_open) {
      rider_actions(loop);
    } else if (loop.view == ViewMode::orbit && !own) {
      orbit_actions(loop);
    } else if (loop.view == ViewMode::tv_camera) {
      tv_camera_tic(g_tv_camera, loop.inputs.values, loop.viewed_slot, loop.paused);
    }
  }
  stage_done(loop, "action");

  // Online play cannot stay paused, whatever a key did.
  if (loop.online) loop.paused = false;
  stage_done(loop, "net");

  if (loop.view != ViewMode::title && !loop.paused) {
    race_tic();
    stage_done(loop, "tic");
    if (loop.audio_record) {
      int size = 0;
      // The mixed audio of this tic is appended raw to the recording file.
      if (const uint8_t* mixed = read_mixed(&size)) fwrite(mixed, 1, size_t(size), loop.audio_record);
    }
    if (g_options.warp && !loop.online) warp_restart();
  }
  ++loop.tic_count;
  if (loop.tic_observer) loop.tic_observer(loop, loop.observer_context);
}

// Runs zero or more tics per frame: an advance of 0.1 s is 12.8 tics, so 12 or 13 run depending on
// the fraction carried over.
void run_tics(MainLoop& loop) {
  while (loop.pacing.simulated_time < loop.pacing.target_time) run_one_tic(loop);
}

// The statics keep the last reset serial and load state between passes. Later rules override
// earlier ones: a new reset picks the followed slot, a freshly loaded track leaves the title for
// the rider view, the user's own bike is moved out of any other view to the rider view, a slot
// without a bike forces the TV camera, and no track forces the title.
static void resolve_view_mode(MainLoop& loop) {
  static bool was_loaded = false;
  // A race reset chooses the slot to follow.
  static int seen_reset = 0;
  if (g_race.reset_serial != seen_reset) {
    seen_reset = g_race.reset_serial;
    loop.viewed_slot = g_race.viewed_slot < 0 ? 0 : g_race.viewed_slot;
  }
  bool loaded = track_loaded();
  if (loaded && !was_loaded && loop.view == ViewMode::title) loop.view = ViewMode::rider;
  was_loaded = loaded;
  if (own_bike(loop) && loop.view != ViewMode::rider && loop.view != ViewMode::first_person &&
      loop.view != ViewMode::orbit && loop.view != ViewMode::editor)
    loop.view = ViewMode::rider;
  if (loaded && !slot_has_bike(loop.viewed_slot)) loop.view = ViewMode::tv_camera;
  if (!loaded) loop.view = ViewMode::title;
}

static uint8_t* read_frame(int width, int height) {
  // Three bytes per pixel; null when memory is short.
  auto* pixels = static_cast<uint8_t*>(allocate(size_t(width) * size_t(height) * 3));
  if (pixels) read_frame_rgb(width, height, pixels);
  return pixels;
}

static void capture_video_frame(int width, int height) {
  uint8_t* pixels = read_frame(width, height);
  if (!pixels) return;  // no memory: skip this frame
  // Each frame goes to standard output as a binary PPM: the header, then the pixel bytes.
  fprintf(stdout, "P6\n%d %d\n255\n", width, height);
  fwrite(pixels, 3, size_t(width) * size_t(height), stdout);
  fflush(stdout);
  release(pixels);
}

// One more than the largest number in a "screenshotN" name; other names are ignored and a null
// list gives 1. "screenshot003.png" and "screenshot012.png" give 13.
int first_screenshot_number(const char* const* names) {
  int largest = 0;
  for (int i = 0; names && names[i]; ++i) {
    int n;
    if (sscanf(names[i], "screenshot%d", &n) == 1 && n > largest) largest = n;
  }
  return largest + 1;
}

void take_screenshot(MainLoop& loop) {
  if (!loop.window) return;
  int width, height;
  if (!window_drawable(loop.window, &width, &height)) return;
  // The counter is 0 until the first screenshot, which scans the file index once; it advances even
  // when the save fails.
  int number = loop.screenshot_counter;
  if (number == 0) number = first_screenshot_number(file_index());
  loop.screenshot_counter = number + 1;
  uint8_t* pixels = read_frame(width, height);
  if (!pixels) return;
  char name[64];
  snprintf(name, sizeof name, "@screenshot%03d.png", number);
  if (write_png_rgb(name, width, height, pixels)) show_messagef("Saved \"screenshot%03d.png\"", number);
  release(pixels);
}

float sound_level(const MainLoop& loop) {
  // Silent in the editor or while paused, full volume in play, and with a menu open silent over
  // the user's own bike or a quarter otherwise.
  if (loop.view == ViewMode::editor || loop.paused) return 0;
  if (!loop.menu_open) return 1;
  return own_bike(loop) ? 0 : 0.25f;
}

void sound_stage(MainLoop& loop) {
  const Camera& camera = g_frame.camera;
  // The listener is given the clock time passed since the previous sound stage.
  place_listener(g_listener, camera.eye, camera.rotation, loop.pacing.clock - loop.last_sound_clock);
  loop.last_sound_clock = loop.pacing.clock;
  update_sounds(sound_level(loop), loop.viewed_slot);
  update_audio();
  stage_done(loop, "sound");
}

// "Switch To Selected Mode Now": a window of xres x yres, or fullscreen at the
// chosen mode's size (0 x 0, the desktop's, for "Default Fullscreen").
static void switch_video_mode(MainLoop& loop) {
  if (!loop.window) return;
  int width = 0, height = 0;
  // Choice 1 is a window at the saved xres by yres; any other choice takes its fullscreen size
  // from video_mode_size.
  if (g_settings.video_mode.chosen == 1) {
    set_video_mode(loop.window, g_settings.xres, g_settings.yres, 0);
  } else {
    video_mode_size(g_settings, &width, &height);
    set_video_mode(loop.window, width, height, window_fullscreen);
  }
}

void main_loop_pass(MainLoop& loop) {
  if (quit_signal_received()) loop.quit = true;
  resolve_view_mode(loop);
  Rect drawable;
  // With no window or a failed begin_frame, drawing is skipped but pacing and tics still run.
  if (loop.window && begin_frame(loop.window, &drawable)) {
    // The windowed size is saved into the settings so that windowed mode reopens at it.
    if (!loop.window->fullscreen) {
      g_settings.xres = drawable.width;
      g_settings.yres = drawable.height;
    }
    g_hud_inputs.dabbing = own_bike(loop) && g_setup.sticky_dab.chosen == 1 && loop.dab_latched;
    draw_view(frame_view(loop), drawable.width, drawable.height);
    if (loop.menu_open) draw_menu(drawable.width, drawable.height);
    // The title screen is recorded only with the menu over it.
    if (g_options.record_video && !loop.paused && (loop.view != ViewMode::title || loop.menu_open))
      capture_video_frame(drawable.width, drawable.height);
    if (loop.paused && g_options.show_paused && loop.view != ViewMode::title) draw_paused_text();
    stage_done(loop, "draw");
    if (g_options.glfinish) finish_frame();
    // A failed present ends the program.
    if (!present(loop.window)) loop.quit = true;
    ++loop.frames_drawn;
    stage_done(loop, "flip");
  }
  // What arrived while drawing is stamped now rather than after the pacing sleep.
  if (loop.window) pump_window_events(loop.window);

  if (audio_open()) sound_stage(loop);

  PacingState state = {g_options.lock_fps, g_options.warp, loop.online, 0, 0, 0};
  pace_frame(loop.pacing, loop.clock, state);
  // Messages are timed by the paced clock, not by real time.
  g_message_clock = loop.pacing.clock;

  if (g_menu_keys.cursor_x) loop.cursor_x = read_axis(g_menu_keys.cursor_x);
  if (g_menu_keys.cursor_y) loop.cursor_y = read_axis(g_menu_keys.cursor_y);
  if (loop.menu_open) {
    if (loop.cursor_held)
      menu_drag(float(loop.cursor_x), float(loop.cursor_y));
    else
      menu_hover(float(loop.cursor_x), float(loop.cursor_y));
  }
  // The menu only raises the flag; the switch happens here, between frames.
  if (g_menu.switch_video_mode) {
    g_menu.switch_video_mode = false;
    switch_video_mode(loop);
  }

  // Tics run after drawing, so the next frame shows their result.
  run_tics(loop);

  // Terrain background work runs only while a track is shown, after the tics.
  if (loop.view != ViewMode::title) {
    terrain_background_work(g_terrain, loop.frames_drawn, int(g_settings.reshade_delay.value));
    stage_done(loop, "update");
  }
  age_messages(g_messages, loop.pacing.clock);
}

void run_main_loop(MainLoop& loop) {
  while (!loop.quit) main_loop_pass(loop);
}
