// The loading screen: progress messages with their "...done" forms, the
// spinner, the busy indicator, and the loading statistics that find the
// longest stall of a load. Without a window (tests, tools, benchmarks) only
// the log lines and the statistics remain.
#pragma once
#include <cstdint>

struct Window;

// What the loading screen needs drawn: the program fills it in once GL is
// set up. Empty entries draw nothing, so loading runs without graphics.
struct LoadingDisplay {
  // The loading screen with its message, at the drawable size.
  void (*draw_screen)(int width, int height, const char* text);
  // The busy indicator: the counter's bits, the clock and the seconds since its first draw.
  void (*draw_busy)(int width, int height, uint32_t counter, double time, double seconds);
};

extern LoadingDisplay g_loading_display;

// The window the loading screen draws into (none: draw nothing).
void set_loading_window(Window* window);

// Draws the loading screen with the text, presents it, updates the statistics.
void show_progress(const char* text);
// Shows a progress message on the loading screen and in the log.
void show_loading_message(const char* text);
// show_progress, the log line "%s\n" (when not empty), spinner phase to 0.
void announce_progress(const char* text);
// At most every 0.125 s: the text with 0 to 3 dots, advancing each time.
void progress_spinner(const char* text);
// "%.64s...done".
void progress_done(const char* text);
// Counts, pumps window messages, redraws the busy indicator at most every 0.0625 s.
void busy_tick();

// The longest interval between two progress messages since the last reset,
// and the message that was on screen when it began.
struct LoadingStats {
  double last_time;  // seconds, < 0 before the first message
  double longest;
  char longest_text[80];
  char current_text[80];
};

extern LoadingStats g_loading_stats;

void reset_loading_delay();
// Records a message shown at the given time (seconds).
void note_progress(LoadingStats& stats, const char* text, double time);
