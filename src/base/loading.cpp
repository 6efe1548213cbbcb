/*
 * Draws progress text and a busy indicator into an optional window, and records the timing of
 * progress messages. Every message path ends in show_progress, which pumps events, draws through
 * g_loading_display's hooks when they are set and a frame begins, and then calls note_progress on
 * g_loading_stats. The spinner and the busy indicator keep their own last-draw times, so callers
 * may call them in tight loops.
 */
#include "base/loading.h"

#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "platform/timer.h"
#include "platform/window.h"

LoadingStats g_loading_stats = {-1, 0, "", ""};
LoadingDisplay g_loading_display;

namespace {

Window* g_loading_window = nullptr;

int g_spinner_phase = 0;
double g_spinner_time = -1;

uint32_t g_busy_counter = 0;
double g_busy_drawn = -1;
double g_busy_first = -1;

double clock_seconds() { return double(now_milliseconds()) / 1000.0; }

}  // namespace

void set_loading_window(Window* window) { g_loading_window = window; }

void note_progress(LoadingStats& stats, const char* text, double time) {
  // The gap is charged to the previous message's text: messages at 1.0 s and 3.5 s record longest
  // 2.5 with the first message's text. The very first message only sets last_time.
  if (stats.last_time >= 0 && time - stats.last_time > stats.longest) {
    stats.longest = time - stats.last_time;
    snprintf(stats.longest_text, sizeof stats.longest_text, "%s", stats.current_text);
  }
  stats.last_time = time;
  snprintf(stats.current_text, sizeof stats.current_text, "%.79s", text);
}

void reset_loading_delay() {
  g_loading_stats.longest = 0;
  g_loading_stats.longest_text[0] = 0;
}

void show_progress(const char* text) {
  if (Window* w = g_loading_window) {
    pump_window_events(w);
    Rect area;
    if (begin_frame(w, &area)) {
      if (g_loading_display.draw_screen) g_loading_display.draw_screen(area.width, area.height, text);
      present(w);
    }
  }
  note_progress(g_loading_stats, text, clock_seconds());
}

void announce_progress(const char* text) {
  show_progress(text);
  if (text[0]) log_printf("%s\n", text);
  g_spinner_phase = 0;
}

void show_loading_message(const char* text) { announce_progress(text); }

void progress_spinner(const char* text) {
  double t = clock_seconds();
  // A call less than 0.125 s after the last drawn frame returns without advancing the dots.
  if (g_spinner_time >= 0 && t - g_spinner_time < 0.125) return;
  static const char* const dots[4] = {"", ".", "..", "..."};
  char line[80];
  snprintf(line, sizeof line, "%.64s%s", text, dots[g_spinner_phase]);
  // Masking with 3 cycles the phase 0, 1, 2, 3, 0.
  g_spinner_phase = (g_spinner_phase + 1) & 3;
  show_progress(line);
  g_spinner_time = t;
}

void progress_done(const char* text) {
  char line[80];
  snprintf(line, sizeof line, "%.64s...done", text);
  show_progress(line);
  // Also logged, so the log shows how far a load got.
  log_printf("%s\n", line);
}

void busy_tick() {
  // The counter advances on every call, even without a window or when the redraw is skipped, so
  // its bits count all ticks.
  ++g_busy_counter;
  Window* w = g_loading_window;
  if (!w) return;
  pump_window_events(w);
  double t = clock_seconds();
  if (g_busy_drawn >= 0 && t - g_busy_drawn < 0.0625) return;
  if (g_busy_first < 0) g_busy_first = t;
  Rect area;
  if (begin_frame(w, &area)) {
    if (g_loading_display.draw_busy)
      g_loading_display.draw_busy(area.width, area.height, g_busy_counter, t, t - g_busy_first);
    present(w);
  }
  g_busy_drawn = t;
}
