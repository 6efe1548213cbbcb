/*
 * These tests cover the input layer: key names turn into codes and back, scripted devices get ids,
 * names, buttons and axes, and the event queue orders and drops events. The builtin keyboard table
 * is the base, with a hex fallback for unnamed scan codes, global aliases, and per-device names on
 * top. Aliases are global state, so tests clear them before and after. Device tests build a
 * TestWindow, which owns the window's event queue and devices. A device's button changes reach
 * that queue only after a name lookup has opened the device, and next_event polls devices when the
 * queue is empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/options.h"
#include "platform/window.h"

// Lets the queue test write event times as plain seconds.
static TimeValue at(double seconds) { return from_seconds(seconds); }

// Each builtin key's code is keyboard_base_code plus its scan. Looking up the table name must give
// that code. The name key_name returns for the code may be spelled differently, but it must look
// up to the same code.
TEST(KeyNames, EveryBuiltinKeyRoundTrips) {
  for (int i = 0; i < builtin_key_count; ++i) {
    const BuiltinKey& key = builtin_keys[i];
    int code = int(keyboard_base_code) + key.scan;
    EXPECT_EQ(key_code(nullptr, key.name), code) << key.name;
    const char* name = key_name(nullptr, uint32_t(code));
    ASSERT_NE(name, nullptr) << key.name;
    EXPECT_EQ(key_code(nullptr, name), code) << key.name << " named " << name;
  }
}

// Keyboard codes with no table entry are named "0x" plus their lowercase hex scan, so 0x1FF gives
// "0x1ff", which parses back to base + 0x1FF. Plain characters and codes outside every range get
// nullptr instead.
TEST(KeyNames, ScanCodesWithoutNamesUseTheHexForm) {
  // 0x1FF has no key: its name is the hex form, which reads back.
  EXPECT_STREQ(key_name(nullptr, keyboard_base_code + 0x1FF), "0x1ff");
  EXPECT_EQ(key_code(nullptr, "0x1ff"), int(keyboard_base_code + 0x1FF));
  EXPECT_STREQ(key_name(nullptr, key_close_code), "Close");
  EXPECT_STREQ(key_name(nullptr, mouse_middle_code), "Mouse Middle");
  EXPECT_EQ(key_name(nullptr, 'a'), nullptr);  // typed characters have no name
  EXPECT_EQ(key_name(nullptr, 0x12345), nullptr);
}

// Case, a single space and an underscore all match one another, so "right ctrl", "Right Ctrl" and
// "right_ctrl" all give 0x111D. A doubled space does not collapse, so "RIGHT  CTRL" fails. Hex
// names accept "0X", but "0x200", a bare "0x", a non-hex digit and the empty name are all
// rejected. An alias is followed to its target's code: "cursor-left" gives Mouse Left's 0x2000.
TEST(KeyNames, MatchingIgnoresCaseSpacesAndUnderscores) {
  // The alias added here must not outlive the test, so aliases are cleared on both sides.
  clear_aliases();
  add_alias("cursor-left", "Mouse Left");
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"right ctrl", 0x111D},  {"Right Ctrl", 0x111D}, {"right_ctrl", 0x111D}, {"RIGHT  CTRL", -1},
      {"Pause", 0x1045},       {"pause", 0x1045},      {"PAUSE", 0x1045},     {"page up", 0x1149},
      {"page_up", 0x1149},     {"esc", 0x1001},        {"enter", 0x101C},     {"keypad enter", 0x111C},
      {"x", 0x102D},           {"\\", 0x102B},         {".", 0x1034},         {" ", 0x1039},
      {"close", 0xDEAD},       {"mouse right", 0x2002}, {"cursor-left", 0x2000}, {"0x1d", 0x101D},
      {"0X1D", 0x101D},        {"0x200", -1},          {"0x", -1},            {"0x1g", -1},
      {"no such key", -1},     {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(key_code(nullptr, c.name), c.code) << '"' << c.name << '"';

  // names_equal orders like strcmp after folding. A tab folds like a space ("page\tup" equals
  // "PAGE_UP"), and a name that extends an equal prefix compares greater.
  EXPECT_EQ(names_equal("page_up", "Page Up"), 0);
  EXPECT_EQ(names_equal("page up", "Page Up"), 0);
  EXPECT_EQ(names_equal("page\tup", "PAGE_UP"), 0);
  EXPECT_LT(names_equal("a", "b"), 0);
  EXPECT_GT(names_equal("page up2", "page up"), 0);
  clear_aliases();
}

// A window record without a system window: devices and the queue only.
struct TestWindow {
  Window window = {};
  // The queue is set up before any device can push into it. Aliases are cleared on entry and again
  // in the destructor, which also removes those made by add_device_aliases, so every device test
  // starts and ends with none.
  TestWindow() {
    init_event_queue(window.events);
    clear_aliases();
  }
  // Devices are closed before the queue they feed is freed.
  ~TestWindow() {
    close_devices(&window);
    free_event_queue(window.events);
    clear_aliases();
  }
};

// The name's bytes are summed into 16 bits, even positions into the low byte and odd ones into the
// high byte: "AB" gives 65 + 256 × 66 = 0x4241. That sum is masked to 15 bits and shifted into
// bits 16..30, giving 0x42410000, and later tests place button and axis indexes in the low bits
// (id | 7). The empty name would give 0, which is never used, so it becomes 0x10000.
TEST(InputDevices, IdsFollowTheNameAndNeverCollide) {
  TestWindow t;
  InputDeviceList& list = t.window.devices;
  // "AB": even positions sum to 'A', odd to 'B'.
  EXPECT_EQ(new_device_id(list, "AB"), ((65u + 256u * 66u) & 0x7FFFu) << 16);
  EXPECT_EQ(new_device_id(list, ""), 0x10000u);  // 0 is never an id
  InputDevice* a = add_scripted_device(&t.window, "AB", 1, 1);
  EXPECT_EQ(a->id, 0x42410000u);
  // While a device holds 0x42410000, the same name gets the next value up in bits 16..30 rather
  // than a collision.
  EXPECT_EQ(new_device_id(list, "AB"), 0x42420000u);
  // Wrapping stays within bits 16..30.
  for (uint32_t id : {new_device_id(list, "\xff\xff\xff\xff"), new_device_id(list, "zz")})
    EXPECT_EQ(id & ~device_id_mask, 0u);
}

// Spaces and dots are dropped from names ("Test Pad v1.0" becomes "TestPadv10"), and repeats get
// "#2" and "#3". add_device_aliases names only the first two devices, as Joystick1/joystick-a and
// Joystick2/joystick-b, so "Joystick3" fails. The "joystick-a-N" form counts buttons from 1, while
// ".key[N]" and "button N" count from 0. Indexes at or past the button count, negative indexes and
// an unclosed bracket are all rejected.
TEST(InputDevices, DuplicateNamesGetNumbersAndAliasesNameTheFirstTwo) {
  TestWindow t;
  InputDevice* first = add_scripted_device(&t.window, "Test Pad v1.0", 2, 8);
  InputDevice* second = add_scripted_device(&t.window, "Test Pad v1.0", 3, 4);
  InputDevice* third = add_scripted_device(&t.window, "Test Pad v1.0", 1, 1);
  add_device_aliases(&t.window);
  EXPECT_STREQ(first->name, "TestPadv10");
  EXPECT_STREQ(second->name, "TestPadv10#2");
  EXPECT_STREQ(third->name, "TestPadv10#3");
  EXPECT_NE(first->id, second->id);

  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"Joystick1.key[0]", int(first->id | 0)},     {"joystick-a-2", int(first->id | 1)},
      {"TestPadv10 button 7", int(first->id | 7)},   {"TestPadv10.key[7]", int(first->id | 7)},
      {"Joystick2 button 3", int(second->id | 3)},   {"joystick-b-1", int(second->id | 0)},
      {"TestPadv10#3.key[0]", int(third->id | 0)},   {"TestPadv10.key[8]", -1},
      {"TestPadv10.key[-1]", -1},                    {"TestPadv10.key[1", -1},
      {"Joystick3.key[0]", -1},                      {"mouse-left", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(key_code(&t.window, c.name), c.code) << c.name;

  // For device codes key_name gives the "<device> button N" form, which looks back up to the same
  // code.
  const char* name = key_name(&t.window, second->id | 3);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "TestPadv10#2 button 3");
  EXPECT_EQ(key_code(&t.window, name), int(second->id | 3));

  // The result is a null-terminated array of every axis of every device, in the order the devices
  // were added.
  const char* const* axes = axis_names(&t.window);
  std::vector<std::string> listed;
  for (int i = 0; axes[i]; ++i) listed.push_back(axes[i]);
  EXPECT_EQ(listed, (std::vector<std::string>{"TestPadv10 axis 0", "TestPadv10 axis 1", "TestPadv10#2 axis 0",
                                              "TestPadv10#2 axis 1", "TestPadv10#2 axis 2", "TestPadv10#3 axis 0"}));
}

// Both the ".axis[N]" and "axis N" forms work, and so does the "joystick-a-x" alias, which reads
// axis 0. An index at or past the axis count, a negative index, an unknown device or trailing text
// is rejected. Each open adds one to the device's open_count and each release takes one away.
// Reads clamp to ±32767, so -40000 reads as -32767.
TEST(InputDevices, AxesOpenReadAndRelease) {
  TestWindow t;
  InputDevice* pad = add_scripted_device(&t.window, "Pad", 2, 0);
  add_device_aliases(&t.window);

  EXPECT_EQ(open_axis(&t.window, "Pad.axis[2]"), nullptr);  // beyond the axis count
  EXPECT_EQ(open_axis(&t.window, "Pad axis -1"), nullptr);
  EXPECT_EQ(open_axis(&t.window, "Nobody.axis[0]"), nullptr);
  EXPECT_EQ(open_axis(&t.window, "Pad.axis[0]x"), nullptr);

  AxisHandle* x = open_axis(&t.window, "joystick-a-x");
  AxisHandle* y = open_axis(&t.window, "Pad axis 1");
  ASSERT_TRUE(x && y);
  EXPECT_EQ(pad->open_count, 2);
  set_scripted_axis(pad, 0, 12345);
  set_scripted_axis(pad, 1, -40000);  // beyond the range: clamped
  EXPECT_EQ(read_axis(x), 12345);
  EXPECT_EQ(read_axis(y), -32767);
  release_axis(x);
  release_axis(y);
  EXPECT_EQ(pad->open_count, 0);

  // cursor-x and cursor-y read the window's cursor position instead of a device, and axis_names
  // leaves them out.
  AxisHandle* cursor_x = open_axis(&t.window, "cursor-x");
  AxisHandle* cursor_y = open_axis(&t.window, "cursor-y");
  ASSERT_TRUE(cursor_x && cursor_y);
  set_cursor_position(&t.window, 640, 17);
  EXPECT_EQ(read_axis(cursor_x), 640);
  EXPECT_EQ(read_axis(cursor_y), 17);
  release_axis(cursor_x);
  release_axis(cursor_y);
  EXPECT_STREQ(axis_names(&t.window)[0], "Pad axis 0");  // the cursor is not a controller axis
}

// Before any lookup opens the device, button changes queue nothing. Once key_code has opened it,
// next_event on an empty queue polls the device and queues one event per state change, and none
// while the state is unchanged.
TEST(InputDevices, ButtonsAreQueuedOnlyOnceTheDeviceIsOpened) {
  TestWindow t;
  InputDevice* pad = add_scripted_device(&t.window, "Pad", 0, 4);
  InputEvent e;
  set_scripted_button(pad, 2, true);
  EXPECT_FALSE(next_event(&t.window, &e));
  set_scripted_button(pad, 2, false);
  EXPECT_FALSE(next_event(&t.window, &e));

  int code = key_code(&t.window, "Pad.key[2]");  // a bound button opens the device
  ASSERT_EQ(code, int(pad->id | 2));
  set_scripted_button(pad, 2, true);
  ASSERT_TRUE(next_event(&t.window, &e));  // the empty queue makes it poll
  EXPECT_EQ(e.code, uint32_t(code));
  EXPECT_TRUE(e.pressed);
  EXPECT_FALSE(next_event(&t.window, &e));  // no change, no event
  set_scripted_button(pad, 2, false);
  ASSERT_TRUE(next_event(&t.window, &e));
  EXPECT_EQ(e.code, uint32_t(code));
  EXPECT_FALSE(e.pressed);
}

// queue_event keeps events sorted by time, not arrival, so the press at 2.2 comes out before the
// release at 2.6 that was queued first. With a limit, an event later than the limit stays queued,
// and nullptr takes the oldest event.
TEST(EventQueue, KeepsTimeOrderAndDropsWhenFull) {
  EventQueue q;
  init_event_queue(q);
  // The release is handled first but happened later: taken in time order.
  ASSERT_TRUE(queue_event(q, {0x102D, false, at(2.6)}));
  ASSERT_TRUE(queue_event(q, {0x102D, true, at(2.2)}));
  InputEvent e;
  TimeValue limit = at(2.0);
  EXPECT_FALSE(take_event(q, &e, &limit));
  limit = at(3.0);
  ASSERT_TRUE(take_event(q, &e, &limit));
  EXPECT_TRUE(e.pressed);
  EXPECT_EQ(compare_times(e.time, at(2.2)), 0);
  ASSERT_TRUE(take_event(q, &e, &limit));
  EXPECT_FALSE(e.pressed);
  EXPECT_EQ(e.code, 0x102Du);

  // With event_queue_size events waiting, every further event is refused whatever its time. Taking
  // one frees a slot, and the late event at 500 then comes out last.
  for (int i = 0; i < event_queue_size; ++i) ASSERT_TRUE(queue_event(q, {uint32_t(0x1000 + i), true, at(10 + i)}));
  EXPECT_FALSE(queue_event(q, {0x2000, true, at(5)}));  // lost, even though it is older
  EXPECT_EQ(queued_events(q), event_queue_size);
  ASSERT_TRUE(take_event(q, &e, nullptr));
  EXPECT_EQ(e.code, 0x1000u);
  EXPECT_TRUE(queue_event(q, {0x2001, true, at(500)}));  // room again once read
  for (int i = 1; i < event_queue_size; ++i) {
    ASSERT_TRUE(take_event(q, &e, nullptr));
    EXPECT_EQ(e.code, uint32_t(0x1000 + i));
  }
  ASSERT_TRUE(take_event(q, &e, nullptr));
  EXPECT_EQ(e.code, 0x2001u);
  EXPECT_FALSE(take_event(q, &e, nullptr));
  free_event_queue(q);
}
