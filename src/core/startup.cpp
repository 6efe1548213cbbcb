/*
 * Starts and stops the program. run_program answers the early requests, loads defaults, then the
 * settings file, then the command line, with each later layer overriding the earlier. It then
 * either runs a windowless batch race or opens the window, data, audio and GL before handing
 * control to the main loop. The static window and audio-recording file are shared between
 * run_program, the fatal hook and shut_down. shut_down releases everything in reverse dependency
 * order once the loop returns.
 */
#include "core/startup.h"

#include <cstdio>
#include <cstring>

#include "base/bindings.h"
#include "base/intern.h"
#include "base/loading.h"
#include "base/memory.h"
#include "base/messages.h"
#include "core/batch.h"
#include "core/links.h"
#include "core/main_loop.h"
#include "core/options.h"
#include "data/bike_setup.h"
#include "data/digest.h"
#include "data/files.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/resources.h"
#include "graphics/shaders.h"
#include "net/client.h"
#include "platform/audio.h"
#include "sound/engine_sound.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "race/series.h"
#include "race/session.h"
#include "race/replay.h"
#include "recording/demo.h"
#include "sim/world.h"
#include "track/track.h"
#include "ui/menu.h"
#include "ui/menu_keys.h"

static Window* g_window = nullptr;
static FILE* g_record_audio_file = nullptr;

// Registered as a fatal hook, so an abort still detaches the loading screen before the window
// goes.
static void fatal_close_window() {
  set_loading_window(nullptr);
  destroy_gl_window(g_window);
  g_window = nullptr;
}

static void shutdown_step(const char* text) { show_loading_message(text); }

static void shut_down() {
  // The message is shown only when there was a connection to drop.
  if (connected()) {
    disconnect();
    shutdown_step("Disconnecting");
  }
  enter_series_result();
  free_race();

  log_printf("Deallocating bikes\n");
  close_engine_sounds();
  free_bikes();
  log_printf("Finished deallocating bikes\n");

  close_demos();
  free_track();
  destroy_world();

  shutdown_step("Freeing memory (1)");
  shutdown_step("Closing input devices");
  release_menu_keys(g_menu_keys);
  release_binding_axes(g_bindings);
  shutdown_step("Closing audio");
  close_audio();
  if (g_record_audio_file) fclose(g_record_audio_file);
  g_record_audio_file = nullptr;
  g_loop.audio_record = nullptr;
  free_sound_cache();
  shutdown_step("Writing config files");
  // Settings are written only here, on the normal path, after "--width", "--height" and
  // "--connect" have been folded into them.
  write_settings(g_settings);
  shutdown_step("Freeing memory (2)");
  free_series();
  shutdown_step("Freeing memory (3)");
  free_interned();
  free_track_list();
  free_texture_choice_lists();
  free_demo_list();
  shutdown_step("Freeing file list");
  free_file_index();
  shutdown_step("Freeing memory (4)");
  shutdown_step("Deleting textures");
  // Textures, models, fonts and programs are released while the window still exists. The window is
  // destroyed only afterwards.
  delete_textures();
  shutdown_step("Deleting models");
  delete_models();
  free_fonts();
  delete_programs(g_programs);
  set_loading_window(nullptr);
  destroy_gl_window(g_window);
  g_window = nullptr;
  log_close();
  // Runs after the log is closed, so whatever is still allocated at that point is reported.
  report_live_allocations();
  sleep_seconds(1.0);
}

// Back to "Default Fullscreen" and the default window size, so that a size
// the display cannot show never keeps the program from starting.
static void fall_back_to_default_mode(const char* why) {
  log_printf("%s; using the default video mode\n", why);
  fprintf(stderr, "%s; using the default video mode\n", why);
  show_messagef("%s; using the default video mode", why);
  Settings defaults;
  settings_defaults(defaults);
  // Index 0 is "Default Fullscreen", and both the options and the settings receive the default
  // size, so the settings that are written back later also hold it.
  g_settings.video_mode.chosen = 0;
  g_options.width = g_settings.xres = defaults.xres;
  g_options.height = g_settings.yres = defaults.yres;
}

// The window of the video mode setting: "Windowed" (index 1) at the
// requested size, otherwise fullscreen in the chosen mode (0 x 0 for "Default
// Fullscreen", the desktop's size).
static Window* create_start_window() {
  char why[160];
  bool windowed = g_settings.video_mode.chosen == 1;
  // A window that does not fit is turned into fullscreen before any attempt is made.
  if (windowed && !window_size_fits(list_display_modes(), desktop_display_mode(), g_options.width, g_options.height)) {
    snprintf(why, sizeof why, "A %dx%d window does not fit the display", g_options.width, g_options.height);
    fall_back_to_default_mode(why);
    windowed = false;
  }
  // At most two passes: a failed windowed attempt falls back to fullscreen once. A failed
  // fullscreen attempt returns null.
  for (;;) {
    int width = g_options.width, height = g_options.height, flags = g_options.colour_depth;
    if (!windowed) {
      // A size of zero means the desktop's size unless the chosen mode fills in its own.
      width = height = 0;
      video_mode_size(g_settings, &width, &height);
      flags |= window_fullscreen;
    }
    Window* window = create_gl_window("ZQ Simulator", width, height, flags, 0, g_options.depth_bits, 0, 0);
    if (window || !windowed) return window;
    snprintf(why, sizeof why, "Can't open a %dx%d window", width, height);
    fall_back_to_default_mode(why);
    windowed = false;
  }
}

int run_program(int argc, char** argv) {
  // Handled only when it is the sole argument. Combined with other options it is ignored by the
  // parser.
  if (argc == 2 && strcmp(argv[1], "--open-home") == 0) {
    open_home_folder();
    return 0;
  }
  switch (early_request(argc, argv)) {
    case EarlyRequest::help:
      print_help(stdout);
      return 0;
    case EarlyRequest::version:
      print_version(stdout);
      return 0;
    case EarlyRequest::none:
      break;
  }
  clear_messages(g_messages);
  install_quit_signals();
  // From here on a fatal error closes audio and the window.
  g_fatal_hooks = {close_audio, fatal_close_window};
  link_layers();

  if (!find_game_data()) {
    // Not finding the data is a failure, so the status says so.
    message_box("Problem starting ZQ Simulator", "Can't find game data\n");
    return 1;
  }
  log_printf("ZQ Simulator version %s\n", program_version);

  settings_defaults(g_settings);
  default_start_options(g_options);
  default_bindings(g_bindings);
  // The history is cleared before reading the settings, so only entries from the file or from
  // "--connect" remain.
  memset(g_settings.server_name_hist, 0, sizeof g_settings.server_name_hist);
  if (!cpu_has_mmx()) {
    log_printf("This CPU does not have MMX!\n");
    g_options.mmx = false;
  }

  setup_defaults();
  apply_graphics_preset(g_settings, 0);
  // The layers run in order: defaults, then preset 0, then the settings file, and then the command
  // line below, which overrides them all.
  read_settings(g_settings);

  if (parse_command_line(argc, argv, g_options, g_settings, stderr) != ParseStatus::ok) return 1;
  // Batch mode needs the physics library but no display, so it returns before the display check.
  if (g_options.batch) {
    char why[512];
    if (!physics_library_usable(why, sizeof why)) {
      fprintf(stderr, "%s\n", why);
      return 1;
    }
    return run_batch_program();
  }
  char reason[512];
  if (!physics_library_usable(reason, sizeof reason) || !display_available(reason, sizeof reason)) {
    message_box("Problem starting ZQ Simulator", "%s", reason);
    return 1;
  }
  // Listing the display modes starts the video system: not before the command
  // line is known to be good. The mode read from the settings is chosen here.
  build_video_mode_choices(g_settings);
  // Taken from the settings after the command line has been applied.
  g_message_lines = g_settings.message_lines;

  g_window = create_start_window();
  if (!g_window) return 1;

  // Events queued while the window was opening are dropped before loading starts.
  discard_events(g_window->events);
  show_loading_message("Starting");

  file_index();
  check_stock_shapes();
  build_texture_choice_lists();

  // Without tracks nothing can run, so the window is closed and start-up ends with status 1.
  if (!scan_tracks()) {
    fprintf(stderr, "No tracks found\n");
    destroy_gl_window(g_window);
    return 1;
  }
  build_demo_list(g_options.verbose);
  load_series();
  if (g_options.track) {
    // The choice stays as it was, but the user hears why the track differs.
    if (!select_start_track(g_options.track))
      fprintf(stderr, "No track named \"%s\" was found; starting on \"%s\"\n", g_options.track,
              chosen_track_dir() ? chosen_track_dir() : "");
  } else {
    select_start_track(g_settings.track);
  }

  if (g_options.record_audio) {
    g_record_audio_file = fopen(g_options.record_audio, "wb");
    if (!g_record_audio_file) log_printf("Can't write \"%s\"\n", g_options.record_audio);
    // Recording replaces the audio device, so "--nosound" has no effect on it, and recording still
    // starts even if the file failed to open.
    open_recording_audio(g_window, 88320, 690);
  } else if (!g_options.no_sound) {
    open_audio(g_window);
  }

  // Waits until the window can be drawn, pumping and discarding its events. A quit signal ends the
  // wait early, and start-up then continues.
  while (!window_drawable(g_window, nullptr, nullptr)) {
    pump_window_events(g_window);
    discard_events(g_window->events);
    if (quit_signal_received()) break;
    sleep_seconds(0.0625);
  }

  init_gl_capabilities();
  init_gl_state(g_options.fugly);
  // The loading screen draws once GL is set up; swapping buffers earlier
  // upsets some drivers.
  set_loading_window(g_window);
  load_fonts_and_hud();
  present(g_window);
  // Bindings and menu keys are resolved against the window, so this must come after it exists.
  resolve_bindings(g_bindings, g_window);
  resolve_menu_keys(g_menu_keys, g_window);

  create_world();
  // The world must exist before its thread count is set.
  set_physics_threads(simulation_threads(g_options, g_settings));
  // A demo named on the command line is played back at once.
  bool demo = g_options.file && open_demo_for_playback(g_options.file);
  clear_bike_slots();
  // A playable demo takes precedence. Otherwise a track named on the command line starts a race at
  // once.
  if (demo)
    start_playback_race();
  else if (g_options.track)
    reset_race();
  init_main_loop(g_loop, real_frame_clock(g_window), g_window, &g_window->events, &g_bindings);
  g_loop.audio_record = g_record_audio_file;
  // The menu reads the loop's clock and online state through these hooks, so they must be set
  // after init_main_loop.
  g_menu_hooks.now = [] { return g_loop.pacing.clock; };
  g_menu_hooks.online_race = [] { return g_loop.online; };
  // A track or demo named on the command line starts riding or playing at once.
  if (!g_options.connect && !demo && !g_options.track) g_loop.menu_open = open_main_menu();
  log_printf("Starting the main loop\n");
  run_main_loop(g_loop);
  log_printf("Drew %lld frames in %lld tics\n", (long long)g_loop.frames_drawn, (long long)g_loop.tic_count);

  // shut_down runs only after a normal quit. The early returns above it leave their own cleanup to
  // the process exit.
  shut_down();
  return 0;
}
