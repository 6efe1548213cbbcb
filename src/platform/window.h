// One window with an OpenGL compatibility context, display modes, fullscreen
// switching, the input event pump and message boxes.
#pragma once
#include <cstdint>

#include "platform/input.h"

constexpr int window_fixed_size = 0x100;
constexpr int window_fullscreen = 0x200;

struct DisplayMode {
  int width;
  int height;
  int bits_per_pixel;
};

struct Rect {
  int x, y, width, height;
};

struct WindowSystem;  // the native handles, private to the platform layer

struct Window {
  char title[256];
  int requested_width, requested_height;
  int drawable_width, drawable_height;
  int colour_depth;
  bool resizable, fullscreen, threaded, has_gl;
  int fullscreen_width, fullscreen_height;
  bool busy;
  bool frame_open;  // the drawing lock is held between begin_frame and present
  Lock* drawing_lock;
  EventQueue events;
  InputDeviceList devices;
  WindowSystem* system;  // null for a window record made by a test
};

Window* create_gl_window(const char* title, int width, int height, int flags, int alpha_bits, int depth_bits,
                         int stencil_bits, int accum_bits);
void destroy_gl_window(Window* window);

// The drawable rectangle, or false when nothing can be drawn (minimised, busy).
bool begin_frame(Window* window, Rect* drawable);
bool present(Window* window);
// Current drawable size; false when the window has no drawable area.
bool window_drawable(Window* window, int* width, int* height);

// The display modes, ending with an all-zero entry; built once.
const DisplayMode* list_display_modes();
DisplayMode desktop_display_mode();
// Among modes at least w x h, the one with the smallest width + height; the
// desktop size when none fits or w or h is 0.
DisplayMode choose_fullscreen_mode(const DisplayMode* modes, DisplayMode desktop, int width, int height);
// Whether a window of w x h fits what the display offers (at least
// min_window_side, at most the largest mode or the desktop on each side).
constexpr int min_window_side = 64;
bool window_size_fits(const DisplayMode* modes, DisplayMode desktop, int width, int height);
// Whether a display can be opened; otherwise reason says why. A fallback to
// an off-screen video driver that nobody asked for counts as none.
bool display_available(char* reason, int size);
void set_video_mode(Window* window, int width, int height, int flags);

// Pumps the system's messages into the window's event queue. The system
// stamps events when they are pumped, so the main loop pumps often.
void pump_window_events(Window* window);
// Sleeps the interval, pumping the window's messages about every millisecond
// on the way so that events are stamped close to when they happened.
void sleep_pumping(Window* window, double seconds);
// The oldest queued event; when none, polls the opened controllers and tries once more.
bool next_event(Window* window, InputEvent* event);
bool next_event_until(Window* window, TimeValue limit, InputEvent* event);

// A modal box with one OK button; without a display the text goes to stderr only.
void message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));

// SIGINT and SIGTERM are turned into the window's close request.
void install_quit_signals();
bool quit_signal_received();
