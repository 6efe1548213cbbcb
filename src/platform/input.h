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
constexpr uint32_t key_esc_code = keyboard_base_code + 0x01;
constexpr uint32_t device_id_mask = 0x7FFF0000u;  // bits 16..30 of a device button code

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

// The system's 32-bit millisecond event stamp on the same clock as now().
TimeValue time_from_event_stamp(uint32_t milliseconds);

// Built-in key names, used when the system has no name for a key and for
// matching names.
struct BuiltinKey {
  const char* name;
  int scan;  // PC scan code, +0x100 for extended keys
};
extern const BuiltinKey builtin_keys[];
extern const int builtin_key_count;

struct Window;

// The code a key, mouse button or device button name stands for, or -1.
// Names are matched exactly first, then ignoring case, spaces and "_";
// "0x1d" names a scan code; "Pad.key[3]" or "Pad button 3" a device button
// (which opens the device, so its presses are queued). window may be null.
int key_code(Window* window, const char* name);
// The interned name of a code, or null (typed characters have none).
const char* key_name(Window* window, uint32_t code);

// Input devices: the mouse cursor, game controllers, and scripted controllers
// that tests and tools drive.
constexpr int max_device_axes = 100;
constexpr int max_device_buttons = 256;  // button codes hold 8 bits

enum class DeviceKind { cursor, mouse, controller, scripted };

struct InputDevice {
  InputDevice* next;  // the list is newest first
  Window* window;     // whose queue its button changes go to
  const char* name;   // interned
  uint32_t id;        // bits 16..30 of its button codes
  DeviceKind kind;
  int open_count;     // axis handles using it
  bool buttons_open;  // a button is bound: its changes are queued
  int button_count, axis_count;
  bool needs_polling, relative_axes, lost;
  int32_t axes[max_device_axes];       // absolute -32767..32767, relative: moved since last read
  uint8_t buttons[max_device_buttons];  // last states
  int32_t time_adjustment_ms;
  // Scripted devices: the state the next poll reads.
  int32_t scripted_axes[max_device_axes];
  uint8_t scripted_buttons[max_device_buttons];
  // The system's handle and ids for controllers.
  void* system;
  int32_t system_id;
  char guid[40];
  int hat_base;  // first of the four buttons per hat (up, right, down, left)
};

struct AxisHandle {
  InputDevice* device;
  int axis;
};

struct InputDeviceList {
  InputDevice* first;
  const char** axis_names;  // every absolute controller axis, null-terminated
  int axis_name_count, axis_name_capacity;
  bool joysticks_open;
};

// At window creation: the controllers, then add_device_aliases.
void open_input_devices(Window* window);
// "Joystick1"/"Joystick2" for the first two controllers, the mouse and
// joystick aliases, the cursor device and "cursor-x"/"cursor-y".
void add_device_aliases(Window* window);
// Closes and frees every device ("Killing %s").
void close_devices(Window* window);

// Adds a device that reads the state set with set_scripted_axis/_button.
InputDevice* add_scripted_device(Window* window, const char* name, int axis_count, int button_count);
void set_scripted_axis(InputDevice* device, int axis, int32_t value);
void set_scripted_button(InputDevice* device, int button, bool pressed);
// The device whose name is name, or whose alias is name.
InputDevice* find_device(Window* window, const char* name);
// The id a new device of that name gets among the window's devices.
uint32_t new_device_id(const InputDeviceList& devices, const char* name);

// Polls every opened device that needs it, queueing button changes.
void poll_devices(Window* window);
// The cursor position in drawable pixels (from the window's mouse messages).
void set_cursor_position(Window* window, int x, int y);

// "Pad.axis[1]", "Pad axis 1" or an alias such as "cursor-x"; null when the
// device or axis does not exist. The first handle of a device opens it.
AxisHandle* open_axis(Window* window, const char* name);
int read_axis(AxisHandle* handle);
// The last handle of a device closes it.
void release_axis(AxisHandle* handle);
// Every absolute controller axis as "%s axis %d", null-terminated.
const char* const* axis_names(Window* window);
