// Time-stamped input events: keys, mouse buttons, controller buttons, typed
// characters and the window's close request share one 32-bit code space.
#pragma once
#include <cstdint>

#include "platform/timer.h"

constexpr uint32_t key_close_code = 0xDEAD;
constexpr uint32_t mouse_left_code = 0x2000;
constexpr uint32_t mouse_middle_code = 0x2001;
constexpr uint32_t mouse_right_code = 0x2002;
constexpr uint32_t keyboard_base_code = 0x1000;  // + PC scan code (+0x100 extended)
constexpr uint32_t released_flag = 0x80000000u;

struct InputEvent {
  uint32_t code;
  bool pressed;
  TimeValue time;
};

constexpr int event_queue_size = 256;

struct Lock;

// A ring kept in time-stamp order; filled by the window pump, read by the tic loop.
struct EventQueue {
  uint32_t codes[event_queue_size];  // code with released_flag for a release
  TimeValue times[event_queue_size];
  int read;
  int count;
  Lock* lock;
};

void init_event_queue(EventQueue& queue);
void free_event_queue(EventQueue& queue);
// Drops the event when 256 are queued; returns whether it was queued.
bool queue_event(EventQueue& queue, const InputEvent& event);
// The oldest event, or (with a limit) the oldest one stamped no later than it.
bool take_event(EventQueue& queue, InputEvent* event, const TimeValue* until);
void discard_events(EventQueue& queue);
int queued_events(EventQueue& queue);

// PC set-1 scan code (with 0x100 for extended keys) of an SDL scancode, or -1.
int scan_code_from_sdl(int sdl_scancode);
