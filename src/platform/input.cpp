#include "platform/input.h"

#include <SDL.h>

void init_event_queue(EventQueue& queue) {
  queue.read = 0;
  queue.count = 0;
  queue.lock = create_lock();
}

void free_event_queue(EventQueue& queue) {
  if (queue.lock) destroy_lock(queue.lock);
  queue.lock = nullptr;
  queue.count = 0;
}

static int slot(const EventQueue& q, int i) { return (q.read + i) % event_queue_size; }

bool queue_event(EventQueue& q, const InputEvent& event) {
  acquire_lock(q.lock);
  if (q.count == event_queue_size) {
    release_lock(q.lock);
    return false;
  }
  int at = q.count++;
  // Move back past every earlier-queued event with a later time stamp.
  while (at > 0 && compare_times(q.times[slot(q, at - 1)], event.time) > 0) {
    q.codes[slot(q, at)] = q.codes[slot(q, at - 1)];
    q.times[slot(q, at)] = q.times[slot(q, at - 1)];
    --at;
  }
  q.codes[slot(q, at)] = event.code | (event.pressed ? 0 : released_flag);
  q.times[slot(q, at)] = event.time;
  release_lock(q.lock);
  return true;
}

bool take_event(EventQueue& q, InputEvent* event, const TimeValue* until) {
  acquire_lock(q.lock);
  bool taken = false;
  if (q.count > 0 && (!until || compare_times(q.times[q.read], *until) <= 0)) {
    uint32_t code = q.codes[q.read];
    event->code = code & ~released_flag;
    event->pressed = !(code & released_flag);
    event->time = q.times[q.read];
    q.read = (q.read + 1) % event_queue_size;
    --q.count;
    taken = true;
  }
  release_lock(q.lock);
  return taken;
}

void discard_events(EventQueue& q) {
  acquire_lock(q.lock);
  q.count = 0;
  release_lock(q.lock);
}

int queued_events(EventQueue& q) {
  acquire_lock(q.lock);
  int n = q.count;
  release_lock(q.lock);
  return n;
}

// SDL scancodes are USB usage codes; bindings are stored as PC scan codes so a
// saved "@config" means the same physical keys everywhere.
int scan_code_from_sdl(int s) {
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return 0x02 + (s - SDL_SCANCODE_1);
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return 0x3B + (s - SDL_SCANCODE_F1);
  static const struct {
    int sdl;
    int scan;
  } table[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
      {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
      {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
      {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
      {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
      {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
      {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
      {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
      {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
      {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
      {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
      {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
      {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
      {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
      {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
      {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D},
      {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148},
      {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D},
      {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
      {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15B},
      {SDL_SCANCODE_RGUI, 0x15C}, {SDL_SCANCODE_APPLICATION, 0x15D},
  };
  for (const auto& entry : table)
    if (entry.sdl == s) return entry.scan;
  return -1;
}
