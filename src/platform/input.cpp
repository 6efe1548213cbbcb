/*
 * Turns SDL keyboard, mouse and joystick input into the program's key codes, names and axis
 * readings. Keyboard keys become PC-style scan codes offset by keyboard_base_code, and each device
 * gets an id in the high bits of a code whose low byte is a button number. Devices sit in the
 * window's newest-first list: open_input_devices builds it, device_event updates it from SDL
 * events, poll_devices and read_axis refresh scripted devices, and close_devices frees it. Button
 * changes of devices with an open axis or a bound button go through change_button into a
 * time-sorted, locked event queue that take_event drains up to a given time.
 */
#include "platform/input.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input_events.h"
#include "platform/log.h"
#include "platform/options.h"
#include "platform/window.h"

// Starts empty at slot 0; every other queue call takes queue.lock, so this must run before the
// queue is shared.
void init_event_queue(EventQueue& queue) {
  queue.read = 0;
  queue.count = 0;
  queue.lock = create_lock();
}

// Queued events are dropped, not returned; the null check lets this run again on a queue whose
// lock is already gone.
void free_event_queue(EventQueue& queue) {
  if (queue.lock) destroy_lock(queue.lock);
  queue.lock = nullptr;
  queue.count = 0;
}

// Turns a position counted from the oldest queued event (0) into an array slot, wrapping past the
// end: with read at the last slot, position 1 is slot 0.
static int slot(const EventQueue& q, int i) { return (q.read + i) % event_queue_size; }

// Keeps the queue sorted by time stamp: the new event starts at the tail and every later-stamped
// event moves one slot on. Equal stamps keep arrival order because the comparison is strict.
// Example: times 10 and 30 queued, 20 arrives; 30 moves from position 1 to 2 and 20 lands at 1. A
// full queue refuses the event and returns false.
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
  // The pressed state travels as released_flag inside the stored code, so the queue holds only
  // codes and times.
  q.codes[slot(q, at)] = event.code | (event.pressed ? 0 : released_flag);
  q.times[slot(q, at)] = event.time;
  release_lock(q.lock);
  return true;
}

// Takes the oldest event only when it is due: with until null any event is due, otherwise its
// stamp must be at or before *until. Returns false on an empty queue or when the oldest event
// still lies ahead, leaving it queued.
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

// Only the count is cleared; read stays where it is, which works because slot() wraps from any
// start.
void discard_events(EventQueue& q) {
  acquire_lock(q.lock);
  q.count = 0;
  release_lock(q.lock);
}

// The count can change once the lock is released, so the result is only a snapshot.
int queued_events(EventQueue& q) {
  acquire_lock(q.lock);
  int n = q.count;
  release_lock(q.lock);
  return n;
}

// SDL scancodes are USB usage codes; bindings are stored as PC scan codes so a
// saved "@config" means the same physical keys everywhere.
int scan_code_from_sdl(int s) {
  // SDL numbers 1..9 and F1..F10 in a row, as the PC codes 0x02..0x0A and 0x3B..0x44 do, so these
  // ranges are offsets: SDL_SCANCODE_5 gives 0x02 + 4 = 0x06.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return 0x02 + (s - SDL_SCANCODE_1);
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return 0x3B + (s - SDL_SCANCODE_F1);
  // Everything else is a linear lookup. Keys that would share a code with another key get codes
  // from 0x100 up (keypad Enter 0x11C beside Enter 0x1C). An unlisted scancode gives -1.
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


// SDL stamps events with the low 32 bits of its millisecond tick count.
static uint64_t widen_stamp(uint32_t stamp) {
  // Puts the stamp under the high 32 bits of the current 64-bit tick count. A stamp taken just
  // before the low 32 bits wrapped would then lie about 49.7 days ahead, so it is moved back one
  // wrap: now 0x1_0000_0010 and stamp 0xFFFF_FFF0 give 0x1_FFFF_FFF0, which becomes 0xFFFF_FFF0.
  // The second test keeps the subtraction from going below zero before the first wrap.
  uint64_t now64 = now_milliseconds();
  uint64_t wide = (now64 & ~uint64_t(0xFFFFFFFF)) | stamp;
  if (wide > now64 && wide >= (uint64_t(1) << 32)) wide -= uint64_t(1) << 32;
  return wide;
}

// Event stamps widened this way share now_milliseconds()'s 64-bit base with the times queued by
// change_button.
TimeValue time_from_event_stamp(uint32_t milliseconds) { return time_from_milliseconds(widen_stamp(milliseconds)); }

// ---------------------------------------------------------------- key names

const BuiltinKey builtin_keys[] = {
    {"Esc", 0x01},         {"1", 0x02},           {"2", 0x03},           {"3", 0x04},
    {"4", 0x05},           {"5", 0x06},           {"6", 0x07},           {"7", 0x08},
    {"8", 0x09},           {"9", 0x0A},           {"0", 0x0B},           {"-", 0x0C},
    {"=", 0x0D},           {"Backspace", 0x0E},   {"Tab", 0x0F},         {"Q", 0x10},
    {"W", 0x11},           {"E", 0x12},           {"R", 0x13},           {"T", 0x14},
    {"Y", 0x15},           {"U", 0x16},           {"I", 0x17},           {"O", 0x18},
    {"P", 0x19},           {"[", 0x1A},           {"]", 0x1B},           {"Enter", 0x1C},
    {"Left Ctrl", 0x1D},   {"A", 0x1E},           {"S", 0x1F},           {"D", 0x20},
    {"F", 0x21},           {"G", 0x22},           {"H", 0x23},           {"J", 0x24},
    {"K", 0x25},           {"L", 0x26},           {";", 0x27},           {"'", 0x28},
    {"`", 0x29},           {"Left Shift", 0x2A},  {"\\", 0x2B},          {"Z", 0x2C},
    {"X", 0x2D},           {"C", 0x2E},           {"V", 0x2F},           {"B", 0x30},
    {"N", 0x31},           {"M", 0x32},           {",", 0x33},           {".", 0x34},
    {"/", 0x35},           {"Right Shift", 0x36}, {"Keypad *", 0x37},    {"Space", 0x39},
    {" ", 0x39},           {"Caps Lock", 0x3A},   {"F1", 0x3B},          {"F2", 0x3C},
    {"F3", 0x3D},          {"F4", 0x3E},          {"F5", 0x3F},          {"F6", 0x40},
    {"F7", 0x41},          {"F8", 0x42},          {"F9", 0x43},          {"F10", 0x44},
    {"Pause", 0x45},       {"Keypad 7", 0x47},    {"Keypad 8", 0x48},    {"Keypad 9", 0x49},
    {"Keypad -", 0x4A},    {"Keypad 4", 0x4B},    {"Keypad 5", 0x4C},    {"Keypad 6", 0x4D},
    {"Keypad +", 0x4E},    {"Keypad 1", 0x4F},    {"Keypad 2", 0x50},    {"Keypad 3", 0x51},
    {"Keypad 0", 0x52},    {"Keypad .", 0x53},    {"F11", 0x57},         {"F12", 0x58},
    {"Keypad Enter", 0x11C}, {"Right Ctrl", 0x11D}, {"Keypad /", 0x135},  {"Num Lock", 0x145},
    {"Home", 0x147},       {"Up", 0x148},         {"Page Up", 0x149},    {"Left", 0x14B},
    {"Right", 0x14D},      {"End", 0x14F},        {"Down", 0x150},       {"Page Down", 0x151},
    {"Insert", 0x152},     {"Delete", 0x153},
};
// 0x39 appears twice ("Space" and " "), so a lookup by code finds "Space" first.
const int builtin_key_count = int(sizeof builtin_keys / sizeof builtin_keys[0]);

// g_system_names is indexed by scan code, so 512 entries cover every code up to 0x1FF that
// hex_scan_code and the keyboard range of key_code and key_name accept. An empty entry means the
// system gave no name for that code.
constexpr int scan_code_count = 512;
static char g_system_names[scan_code_count][32];
static bool g_system_names_read = false;

// The name of the key the current layout puts on each scan code, else SDL's
// name of the physical key; read once, at first use.
static void read_system_key_names() {
  // The flag is set before the loop and never cleared, so names are read once and later layout
  // changes are not seen.
  if (g_system_names_read) return;
  g_system_names_read = true;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    int scan = scan_code_from_sdl(sc);
    // A scan code that already has a name keeps it, so the first SDL scancode mapping to it wins.
    if (scan < 0 || scan >= scan_code_count || g_system_names[scan][0]) continue;
    const char* name = "";
    SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(sc));
    if (key != SDLK_UNKNOWN) name = SDL_GetKeyName(key);
    // Falls back to the physical key's name when the layout's key has none; snprintf cuts names to
    // 31 characters.
    if (!name || !name[0]) name = SDL_GetScancodeName(SDL_Scancode(sc));
    snprintf(g_system_names[scan], sizeof g_system_names[scan], "%s", name ? name : "");
  }
}

// Fixed names for non-keyboard codes; both key_code and key_name check them before any scan code
// name.
static const struct {
  const char* name;
  uint32_t code;
} special_keys[] = {
    {"Close", key_close_code},
    {"Mouse Left", mouse_left_code},
    {"Mouse Middle", mouse_middle_code},
    {"Mouse Right", mouse_right_code},
};

// Has names_equal's signature so key_code can switch comparisons through one function pointer.
static int exact(const char* a, const char* b) { return strcmp(a, b); }

// "0x" and one to three hexadecimal digits, at most 0x1FF.
static int hex_scan_code(const char* name) {
  // Accepts "0x" or "0X" with at least one digit after it. The value is tested after each digit,
  // so "0x1C" gives 28 and "0x200" fails on its third digit (512 > 0x1FF); leading zeros do not
  // count against the limit.
  if (name[0] != '0' || (name[1] != 'x' && name[1] != 'X') || !name[2]) return -1;
  int value = 0;
  for (const char* p = name + 2; *p; ++p) {
    if (!isxdigit(static_cast<unsigned char>(*p))) return -1;
    value = value * 16 + (isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : tolower(*p) - 'a' + 10);
    if (value > 0x1FF) return -1;
  }
  return value;
}

// Splits "Dev.<what>[n]" or "Dev <what> n" into the device name and number.
static bool parse_device_item(const char* name, const char* what, char device[64], int* number) {
  // The format is built at run time so one routine parses key, button and axis items. %n records
  // how far the match got, and success needs both fields read and the whole name used, so
  // "Mouse.key[0]x" fails. %63 bounds the device name to its 64-byte buffer.
  char format[48];
  int end = -1;
  snprintf(format, sizeof format, "%%63[^.].%s[%%d]%%n", what);
  if (sscanf(name, format, device, number, &end) == 2 && end > 0 && name[end] == 0) return true;
  end = -1;
  // Space-separated form, as key_name writes it: "Pad button 3" gives device "Pad" and 3. %63s
  // stops at the first space, so a device name with spaces cannot parse here.
  snprintf(format, sizeof format, "%%63s %s %%d%%n", what);
  return sscanf(name, format, device, number, &end) == 2 && end > 0 && name[end] == 0;
}

int key_code(Window* window, const char* name) {
  // A null or empty name never names a key.
  if (!name || !name[0]) return -1;
  name = resolve_alias(name);
  read_system_key_names();
  // Pass 0 compares exactly and pass 1 with names_equal, so an exact match anywhere beats a looser
  // one. Within a pass the order is special keys, then the layout's names, then the built-in
  // names, so a layout name shadows a built-in name given to another code.
  for (int pass = 0; pass < 2; ++pass) {
    int (*compare)(const char*, const char*) = pass == 0 ? exact : names_equal;
    for (const auto& special : special_keys)
      if (compare(name, special.name) == 0) return int(special.code);
    for (int scan = 0; scan < scan_code_count; ++scan)
      if (g_system_names[scan][0] && compare(name, g_system_names[scan]) == 0)
        return int(keyboard_base_code) + scan;
    for (int i = 0; i < builtin_key_count; ++i)
      if (compare(name, builtin_keys[i].name) == 0) return int(keyboard_base_code) + builtin_keys[i].scan;
  }
  // A raw hexadecimal scan code names any keyboard code, named or not: "0x1C" gives
  // keyboard_base_code + 28.
  int scan = hex_scan_code(name);
  if (scan >= 0) return int(keyboard_base_code) + scan;

  char device_name[64];
  int button;
  // Device buttons may be written "Pad.key[2]", "Pad key 2", "Pad.button[2]" or "Pad button 2".
  if (!parse_device_item(name, "key", device_name, &button) &&
      !parse_device_item(name, "button", device_name, &button))
    return -1;
  InputDevice* device = find_device(window, device_name);
  // The button number fills the low byte of the code, hence the 255 cap on top of the device's own
  // button count.
  if (!device || button < 0 || button >= device->button_count || button > 255) return -1;
  // This makes polled() true for the device, so change_button starts queueing its button events.
  device->buttons_open = true;
  return int(device->id | uint32_t(button));
}

// Names a code in key_code's order of preference: special names, the layout's name, the built-in
// name, then "0x.." for a keyboard code with no name; the result is interned.
const char* key_name(Window* window, uint32_t code) {
  for (const auto& special : special_keys)
    if (code == special.code) return intern_name(special.name);
  if (code >= keyboard_base_code && code < keyboard_base_code + scan_code_count) {
    int scan = int(code - keyboard_base_code);
    read_system_key_names();
    if (g_system_names[scan][0]) return intern_name(g_system_names[scan]);
    for (int i = 0; i < builtin_key_count; ++i)
      if (builtin_keys[i].scan == scan) return intern_name(builtin_keys[i].name);
    char text[16];
    snprintf(text, sizeof text, "0x%x", scan);
    return intern_name(text);
  }
  // Any other code must be a device id plus a button in the low byte: no bits outside
  // device_id_mask and 0xFF, and a nonzero id. An unknown id or a null window gives null.
  if (!window || (code & ~(device_id_mask | 0xFFu)) || !(code & device_id_mask)) return nullptr;
  for (InputDevice* d = window->devices.first; d; d = d->next)
    if (d->id == (code & device_id_mask)) {
      char text[1100];
      // Written in the space-separated form parse_device_item reads back; %.1000s keeps a long
      // name inside text.
      snprintf(text, sizeof text, "%.1000s button %d", d->name, int(code & 0xFF));
      return intern_name(text);
    }
  return nullptr;
}

// ------------------------------------------------------------------ devices

uint32_t new_device_id(const InputDeviceList& devices, const char* name) {
  // Seeds the id from the name, so a device gets the same id on each run unless an earlier device
  // already holds it. Characters at even positions sum into 16 bits, odd ones into 8: for "Mouse",
  // even 77+117+101 = 295, odd 111+115 = 226, (295 + 256*226) & 0x7FFF = 0x6327, id 0x63270000.
  uint16_t even_sum = 0;
  uint8_t odd_sum = 0;
  for (int i = 0; name[i]; ++i) {
    if (i % 2 == 0)
      even_sum = uint16_t(even_sum + static_cast<unsigned char>(name[i]));
    else
      odd_sum = uint8_t(odd_sum + static_cast<unsigned char>(name[i]));
  }
  uint32_t id = ((uint32_t(even_sum) + 256u * odd_sum) & 0x7FFFu) << 16;
  // On a clash the id steps on by 0x10000, wrapping within device_id_mask. 0 is never handed out,
  // as key_name treats a code without id bits as no device. After 0x8000 tries with no free id the
  // result is 0.
  for (int tries = 0; tries <= 0x7FFF; ++tries) {
    bool taken = id == 0;
    for (const InputDevice* d = devices.first; d && !taken; d = d->next) taken = d->id == id;
    if (!taken) return id;
    id = (id + 0x10000u) & device_id_mask;
  }
  return 0;
}

// Exact strcmp lookup; returns the first (newest) device with that name.
static InputDevice* device_named(const InputDeviceList& devices, const char* name) {
  for (InputDevice* d = devices.first; d; d = d->next)
    if (strcmp(d->name, name) == 0) return d;
  return nullptr;
}

InputDevice* find_device(Window* window, const char* name) {
  if (!window) return nullptr;
  InputDevice* d = device_named(window->devices, name);
  // The name as given wins; otherwise it is tried as an alias such as "Joystick1".
  return d ? d : device_named(window->devices, resolve_alias(name));
}

// Spaces and "." removed (names must survive "%63[^.]" and "%63s"); "#2",
// "#3", ... added when the name is taken.
static void unique_device_name(const InputDeviceList& devices, const char* system_name, char out[64]) {
  // "Game Pad 1.0" becomes "GamePad10", and a second such controller "GamePad10#2". The base is
  // cut to 51 characters so "#k" still fits in 64 bytes; a name of only spaces and dots becomes
  // "Joystick".
  char base[52];
  int n = 0;
  for (const char* p = system_name; *p && n < 51; ++p)
    if (!isspace(static_cast<unsigned char>(*p)) && *p != '.') base[n++] = *p;
  base[n] = 0;
  if (!n) snprintf(base, sizeof base, "Joystick");
  snprintf(out, 64, "%s", base);
  for (int k = 2; device_named(devices, out) && k < 100000; ++k) snprintf(out, 64, "%s#%d", base, k);
}

static bool add_axis_name(InputDeviceList& devices, const char* name) {
  // The array stays null-terminated for axis_names, so it grows (16, then doubling) once count + 1
  // reaches capacity, keeping a slot for the terminator. If realloc fails the old array is kept
  // unchanged.
  if (devices.axis_name_count + 1 >= devices.axis_name_capacity) {
    int capacity = devices.axis_name_capacity ? devices.axis_name_capacity * 2 : 16;
    auto** grown = static_cast<const char**>(realloc(devices.axis_names, sizeof(char*) * size_t(capacity)));
    if (!grown) return false;
    devices.axis_names = grown;
    devices.axis_name_capacity = capacity;
  }
  devices.axis_names[devices.axis_name_count++] = name;
  devices.axis_names[devices.axis_name_count] = nullptr;
  return true;
}

// Builds a zeroed device, interns its name, gives it an id and pushes it on the front of the list,
// so the list runs newest first. Mouse axes are relative (read_axis zeroes them after reading),
// scripted devices are polled, and system_id -1 marks no SDL joystick. Returns null after logging
// when memory runs out; a failing axis name only ends the axis list early.
static InputDevice* add_device(Window* window, const char* name, DeviceKind kind, int axis_count, int button_count) {
  InputDeviceList& devices = window->devices;
  auto* d = static_cast<InputDevice*>(calloc(1, sizeof(InputDevice)));
  const char* stored = d ? intern_name(name) : nullptr;
  if (!stored) {
    log_printf("Out of memory\n");
    free(d);
    return nullptr;
  }
  d->name = stored;
  d->id = new_device_id(devices, name);
  d->kind = kind;
  d->axis_count = axis_count;
  d->button_count = button_count;
  d->relative_axes = kind == DeviceKind::mouse;
  d->needs_polling = kind == DeviceKind::scripted;
  d->system_id = -1;
  d->window = window;
  d->next = devices.first;
  devices.first = d;
  // Only controllers and scripted devices publish "<name> axis <i>" names; mouse and cursor axes
  // are reached through the aliases added in add_device_aliases.
  if (kind == DeviceKind::controller || kind == DeviceKind::scripted) {
    for (int i = 0; i < axis_count; ++i) {
      char text[256];
      snprintf(text, sizeof text, "%.200s axis %d", stored, i);
      const char* axis = intern_name(text);
      if (!axis || !add_axis_name(devices, axis)) {
        log_printf("Out of memory\n");
        break;
      }
      log_printf("Adding axis \"%s\"\n", axis);
    }
  }
  return d;
}

// A device counts once an axis handle is open on it or key_code bound one of its buttons; before
// that its button changes update state but queue nothing.
static bool polled(const InputDevice* d) { return d->open_count > 0 || d->buttons_open; }

// A button change, queued when the device is open; stamps that would lie in
// the future grow the device's adjustment instead.
static void change_button(Window* window, InputDevice* d, int button, bool pressed, uint64_t stamp_ms) {
  // Out-of-range buttons (such as the -1 of an unmapped mouse button) and repeats of the current
  // state are dropped. The state is stored even for an unpolled device so it is current once the
  // device becomes polled.
  if (button < 0 || button >= d->button_count || (d->buttons[button] != 0) == pressed) return;
  d->buttons[button] = pressed;
  if (!polled(d)) return;
  uint64_t now_ms = now_milliseconds();
  // A stamp must not lie ahead of now, since take_event hands events out by time. One that does is
  // pulled back to now and the excess is added to time_adjustment_ms, which shifts every later
  // stamp of this device. Example: adjustment 0, stamp 1005 at now 1000 gives adjustment 5 and
  // time 1000; a later stamp 1010 at now 1008 becomes 1005.
  uint64_t t = stamp_ms - uint64_t(int64_t(d->time_adjustment_ms));
  if (t > now_ms) {
    d->time_adjustment_ms += int32_t(t - now_ms);
    t = now_ms;
  }
  queue_event(window->events, {d->id | uint32_t(button), pressed, time_from_milliseconds(t)});
}

// The range is symmetric, so SDL's -32768 becomes -32767.
static int32_t clamp_axis(int32_t v) { return v < -32767 ? -32767 : v > 32767 ? 32767 : v; }

InputDevice* add_scripted_device(Window* window, const char* name, int axis_count, int button_count) {
  char unique[64];
  unique_device_name(window->devices, name, unique);
  // The name is made unique the same way a controller's is, and counts above the fixed array sizes
  // are cut down.
  if (axis_count > max_device_axes) axis_count = max_device_axes;
  if (button_count > max_device_buttons) button_count = max_device_buttons;
  return add_device(window, unique, DeviceKind::scripted, axis_count, button_count);
}

// Values wait in scripted_axes and scripted_buttons until poll_device copies them in, so a change
// shows at the next poll or read_axis.
void set_scripted_axis(InputDevice* d, int axis, int32_t value) {
  if (axis >= 0 && axis < d->axis_count) d->scripted_axes[axis] = clamp_axis(value);
}

void set_scripted_button(InputDevice* d, int button, bool pressed) {
  if (button >= 0 && button < d->button_count) d->scripted_buttons[button] = pressed;
}

// State polling: copy the axes, queue every button that changed, stamped now.
static void poll_device(Window* window, InputDevice* d) {
  // Only scripted devices keep pending values. Every button is passed on, but change_button queues
  // only those that differ from the stored state, all with one time stamp.
  if (d->kind != DeviceKind::scripted) return;
  memcpy(d->axes, d->scripted_axes, sizeof d->axes);
  uint64_t now_ms = now_milliseconds();
  for (int b = 0; b < d->button_count; ++b) change_button(window, d, b, d->scripted_buttons[b] != 0, now_ms);
}

// Devices nobody reads are skipped, so their pending values keep waiting.
void poll_devices(Window* window) {
  if (!window) return;
  for (InputDevice* d = window->devices.first; d; d = d->next)
    if (d->needs_polling && polled(d)) poll_device(window, d);
}

// Sets absolute coordinates on every cursor device; no events are queued for them.
void set_cursor_position(Window* window, int x, int y) {
  for (InputDevice* d = window->devices.first; d; d = d->next)
    if (d->kind == DeviceKind::cursor) {
      d->axes[0] = x;
      d->axes[1] = y;
    }
}

// ------------------------------------------------------------- controllers

static void read_controller_state(InputDevice* d) {
  // Writes the current SDL state straight into the device without queueing events; used when a
  // controller is opened or taken back. Hat h fills buttons hat_base + 4h .. + 3 from SDL's hat
  // bits (up, right, down, left are 1, 2, 4, 8), so a hat held up and right (3) sets the first
  // two.
  auto* joystick = static_cast<SDL_Joystick*>(d->system);
  for (int a = 0; a < d->axis_count; ++a) d->axes[a] = clamp_axis(SDL_JoystickGetAxis(joystick, a));
  for (int b = 0; b < d->hat_base && b < d->button_count; ++b) d->buttons[b] = SDL_JoystickGetButton(joystick, b) != 0;
  int hats = SDL_JoystickNumHats(joystick);
  for (int h = 0; h < hats; ++h) {
    Uint8 v = SDL_JoystickGetHat(joystick, h);
    for (int k = 0; k < 4; ++k)
      if (d->hat_base + 4 * h + k < d->button_count) d->buttons[d->hat_base + 4 * h + k] = (v >> k) & 1;
  }
}

// Opens SDL joystick index as a controller device. Hats count as extra buttons, and both counts
// are capped to the device arrays before the device is made; a failed open, a failed caps query or
// a device with neither axes nor keys is logged and closed again.
static void open_controller(Window* window, int index) {
  const char* system_name = SDL_JoystickNameForIndex(index);
  if (!system_name) system_name = "Joystick";
  const char* path = SDL_JoystickPathForIndex(index);
  log_printf("%s (%s)\n", system_name, path ? path : system_name);
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  if (!joystick) {
    log_printf("Can't create \"%s\"\n", system_name);
    log_error(SDL_GetError());
    return;
  }
  int axes = SDL_JoystickNumAxes(joystick);
  int buttons = SDL_JoystickNumButtons(joystick);
  int hats = SDL_JoystickNumHats(joystick);
  if (axes < 0 || buttons < 0 || hats < 0) {
    log_printf("Can't get device caps\n");
    SDL_JoystickClose(joystick);
    return;
  }
  // Each hat (a d-pad, mostly) gives four buttons after the real ones.
  int keys = buttons + 4 * hats;
  if (axes == 0 && keys == 0) {
    log_printf("Ignoring Dunsel device\n");
    SDL_JoystickClose(joystick);
    return;
  }
  log_printf("%d axes, %d keys\n", axes, keys);
  if (axes > max_device_axes) {
    log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"Axis %d\"\n", max_device_axes);
    axes = max_device_axes;
  }
  if (keys > max_device_buttons) {
    log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"Button %d\"\n",
               max_device_buttons);
    keys = max_device_buttons;
  }
  for (int a = 0; a < axes; ++a) log_printf("axis %d is %s\n", a, "absolute");
  char name[64];
  unique_device_name(window->devices, system_name, name);
  InputDevice* d = add_device(window, name, DeviceKind::controller, axes, keys);
  if (!d) {
    SDL_JoystickClose(joystick);
    return;
  }
  d->system = joystick;
  d->system_id = SDL_JoystickInstanceID(joystick);
  // Hat buttons start after the real buttons, or at the cap when the real buttons alone filled it,
  // in which case no hat buttons fit.
  d->hat_base = buttons < keys ? buttons : keys;
  // controller_added matches a reconnected controller on this GUID string.
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), d->guid, sizeof d->guid);
  read_controller_state(d);
}

// The system mouse is one device with three relative axes (x, y, wheel) and three buttons (left,
// right, middle, as device_event numbers them).
static void open_mouse_device(Window* window) {
  log_printf("%s (%s)\n", "Mouse", "system mouse");
  log_printf("%d axes, %d keys\n", 3, 3);
  for (int a = 0; a < 3; ++a) log_printf("axis %d is %s\n", a, "relative");
  add_device(window, "Mouse", DeviceKind::mouse, 3, 3);
}

// Both option flags default to 1, so joysticks and the mouse are opened unless switched off.
// Aliases and the cursor device are added whether or not the joystick subsystem came up.
void open_input_devices(Window* window) {
  if (!option_flag("dinput", 1)) {
    log_printf("DirectInput disabled\n");
  } else {
    log_printf("Creating DirectInput object\n");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      log_printf("Can't open direct input library\n");
      log_error(SDL_GetError());
    } else {
      // close_devices quits the joystick subsystem only when this is set.
      window->devices.joysticks_open = true;
      log_printf("DirectInput roll call...\n");
      if (!option_flag("dinputsticksonly", 1)) open_mouse_device(window);
      int count = SDL_NumJoysticks();
      for (int i = 0; i < count; ++i) open_controller(window, i);
      log_printf("End of DirectInput roll call\n");
    }
  }
  add_device_aliases(window);
}

void add_device_aliases(Window* window) {
  // "Joystick1" and "Joystick2" name the first two controllers found (the
  // list is newest first).
  const char* controllers[2] = {nullptr, nullptr};
  // Each controller found pushes the earlier one down a slot, so the last two visited are kept.
  // Example: A, B, C added in that order sit in the list as C, B, A; the walk ends with
  // controllers = {A, B}, so Joystick1 is A and Joystick2 is B.
  for (InputDevice* d = window->devices.first; d; d = d->next)
    if (d->kind == DeviceKind::controller || d->kind == DeviceKind::scripted) {
      controllers[1] = controllers[0];
      controllers[0] = d->name;
    }
  if (controllers[0]) add_alias("Joystick1", controllers[0]);
  if (controllers[1]) add_alias("Joystick2", controllers[1]);
  // Short names map onto device items; the joystick ones go through the Joystick1 and Joystick2
  // aliases, which find_device tries as its second lookup.
  static const char* const aliases[][2] = {
      {"mouse-x", "Mouse.axis[0]"},         {"mouse-y", "Mouse.axis[1]"},
      {"mouse-left", "Mouse.key[0]"},       {"mouse-right", "Mouse.key[1]"},
      {"mouse-middle", "Mouse.key[2]"},     {"joystick-a-x", "Joystick1.axis[0]"},
      {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
      {"joystick-a-2", "Joystick1.key[1]"}, {"joystick-b-x", "Joystick2.axis[0]"},
      {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
      {"joystick-b-2", "Joystick2.key[1]"},
  };
  for (const auto& alias : aliases) add_alias(alias[0], alias[1]);
  // The cursor device comes last here, so it is newest at this point; set_cursor_position fills
  // its two axes.
  add_device(window, "cursor", DeviceKind::cursor, 2, 0);
  add_alias("cursor-x", "cursor.axis[0]");
  add_alias("cursor-y", "cursor.axis[1]");
}

// Closes each SDL joystick and frees each device; the interned names stay. Only the axis name
// array itself is freed, not the names in it, and the list ends in its empty state.
void close_devices(Window* window) {
  InputDeviceList& devices = window->devices;
  while (InputDevice* d = devices.first) {
    devices.first = d->next;
    log_printf("Killing %s\n", d->name);
    if (d->time_adjustment_ms) log_printf("Timestamp adjustment was %d\n", int(d->time_adjustment_ms));
    if (d->system) SDL_JoystickClose(static_cast<SDL_Joystick*>(d->system));
    free(d);
  }
  free(devices.axis_names);
  if (devices.joysticks_open) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  devices = {};
}

// Only devices still holding an SDL handle match, so events for a lost controller's old instance
// id find nothing.
static InputDevice* controller_with_id(Window* window, SDL_JoystickID id) {
  for (InputDevice* d = window->devices.first; d; d = d->next)
    if (d->kind == DeviceKind::controller && d->system && d->system_id == id) return d;
  return nullptr;
}

// Returns the first in the list, which is the newest device of that kind.
static InputDevice* device_of_kind(Window* window, DeviceKind kind) {
  for (InputDevice* d = window->devices.first; d; d = d->next)
    if (d->kind == kind) return d;
  return nullptr;
}

// An unplugged controller lets go of its buttons; plugged in again, it is
// taken back under its old name.
static void controller_removed(Window* window, SDL_JoystickID id) {
  // The device stays in the list, keeping its id, name and open axis handles. Every button is
  // released through change_button, so a polled device queues a release for each held button.
  InputDevice* d = controller_with_id(window, id);
  if (!d) return;
  log_printf("Lost \"%s\"\n", d->name);
  uint64_t now_ms = now_milliseconds();
  for (int b = 0; b < d->button_count; ++b) change_button(window, d, b, false, now_ms);
  SDL_JoystickClose(static_cast<SDL_Joystick*>(d->system));
  d->system = nullptr;
  d->lost = true;
}

static void controller_added(Window* window, int index) {
  // index is SDL's device index, not an instance id. Only a controller marked lost with the same
  // GUID is taken back, the first such in the list; an index matching none gets no device here.
  char guid[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  for (InputDevice* d = window->devices.first; d; d = d->next) {
    if (d->kind != DeviceKind::controller || !d->lost || strcmp(d->guid, guid) != 0) continue;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) return;
    d->system = joystick;
    d->system_id = SDL_JoystickInstanceID(joystick);
    d->lost = false;
    log_printf("Re-acquired \"%s\"\n", d->name);
    // change_button compares against d->buttons, so the old state is saved, the fresh state read,
    // and the old state put back before each new value is fed through; buttons that differ then
    // queue events. Axes simply take their new values.
    uint8_t held[max_device_buttons];
    memcpy(held, d->buttons, sizeof held);
    read_controller_state(d);
    // Buttons already down on return count as presses.
    for (int b = 0; b < d->button_count; ++b) {
      bool now_down = d->buttons[b] != 0;
      d->buttons[b] = held[b];
      change_button(window, d, b, now_down, now_milliseconds());
    }
    return;
  }
}

// Routes one SDL event to its device; events for unknown or lost devices are ignored.
void device_event(Window* window, const SDL_Event& e) {
  switch (e.type) {
    case SDL_JOYAXISMOTION:
      if (InputDevice* d = controller_with_id(window, e.jaxis.which))
        if (e.jaxis.axis < d->axis_count) d->axes[e.jaxis.axis] = clamp_axis(e.jaxis.value);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Button events cover only real buttons; indices at or above hat_base belong to hats or lie
      // past the cap.
      if (InputDevice* d = controller_with_id(window, e.jbutton.which))
        if (e.jbutton.button < d->hat_base)
          change_button(window, d, e.jbutton.button, e.jbutton.state == SDL_PRESSED, widen_stamp(e.jbutton.timestamp));
      break;
    case SDL_JOYHATMOTION:
      // Each hat event sets all four direction buttons of that hat; change_button drops those past
      // button_count and those that did not change.
      if (InputDevice* d = controller_with_id(window, e.jhat.which))
        for (int k = 0; k < 4; ++k)
          change_button(window, d, d->hat_base + 4 * e.jhat.hat + k, (e.jhat.value >> k) & 1,
                        widen_stamp(e.jhat.timestamp));
      break;
    case SDL_JOYDEVICEREMOVED:
      controller_removed(window, e.jdevice.which);
      break;
    case SDL_JOYDEVICEADDED:
      controller_added(window, e.jdevice.which);
      break;
    case SDL_MOUSEMOTION:
      if (InputDevice* d = device_of_kind(window, DeviceKind::mouse)) {
        // Motion accumulates until read_axis returns the sum and zeroes it.
        d->axes[0] += e.motion.xrel;
        d->axes[1] += e.motion.yrel;
      }
      break;
    case SDL_MOUSEWHEEL:
      // wheel.y counts notches, so each notch adds 120 to the wheel axis.
      if (InputDevice* d = device_of_kind(window, DeviceKind::mouse)) d->axes[2] += e.wheel.y * 120;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (InputDevice* d = device_of_kind(window, DeviceKind::mouse)) {
        // SDL's left, right and middle map to buttons 0, 1, 2; any other button becomes -1, which
        // change_button ignores.
        int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                   : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        change_button(window, d, button, e.type == SDL_MOUSEBUTTONDOWN, widen_stamp(e.button.timestamp));
      }
      break;
    default:
      break;
  }
}

// --------------------------------------------------------------------- axes

AxisHandle* open_axis(Window* window, const char* name) {
  // Accepts "Dev.axis[n]" or "Dev axis n" after alias resolution, so "mouse-x" becomes
  // "Mouse.axis[0]". The handle counts as an opener of the device, which makes its buttons queue
  // events and lets poll_devices poll a scripted one.
  if (!name || !name[0]) return nullptr;
  name = resolve_alias(name);
  char device_name[64];
  int axis;
  if (!parse_device_item(name, "axis", device_name, &axis)) return nullptr;
  InputDevice* d = find_device(window, device_name);
  if (!d || axis < 0 || axis >= d->axis_count) return nullptr;
  // The handle is heap-allocated and given back with release_axis.
  auto* handle = static_cast<AxisHandle*>(malloc(sizeof(AxisHandle)));
  if (!handle) return nullptr;
  *handle = {d, axis};
  ++d->open_count;
  return handle;
}

// A null handle reads 0. Scripted devices are polled on each read, which also queues their button
// changes. Relative axes are zeroed after reading, so each read returns motion since the previous
// one; two handles on the same relative axis share that one total.
int read_axis(AxisHandle* handle) {
  if (!handle) return 0;
  InputDevice* d = handle->device;
  if (d->needs_polling) poll_device(d->window, d);
  int value = d->axes[handle->axis];
  if (d->relative_axes) d->axes[handle->axis] = 0;
  return value;
}

void release_axis(AxisHandle* handle) {
  if (!handle) return;
  // The count never drops below zero; at zero, with no buttons bound, the device stops queueing
  // events.
  if (handle->device->open_count > 0) --handle->device->open_count;
  free(handle);
}

// Returns a null-terminated list of controller and scripted axis names, and an empty list rather
// than null when there are none.
const char* const* axis_names(Window* window) {
  static const char* const none[] = {nullptr};
  if (!window || !window->devices.axis_names) return none;
  return window->devices.axis_names;
}
