// The menu widgets: buttons, choice controls with type-ahead, sliders, text
// fields, binding rows and list rows. Each works on the setting control it
// shows; keys arrive already sorted into the menu's few inputs, so the rules
// here can be checked without a window.
#pragma once
#include <cstdint>

#include "base/controls.h"

enum class WidgetKind { button, choice, slider, text, binding, list_row, line };

// A screen rectangle in drawable pixels, y downward.
struct MenuRect {
  float x0, y0, x1, y1;
};
bool rect_contains(const MenuRect& rect, float x, float y);

// What a key means to the menu.
enum class MenuInput {
  none,
  up,
  down,
  left,
  right,
  activate,   // enter, keypad enter, space
  character,  // a printable character (with the event's char)
  backspace,
  erase,  // Delete: the character at the caret
  tab,
  insert,  // switches insert and overwrite
  page_up,
  page_down,
  click,  // cursor-left press at the cursor
  drag,   // a cursor move with the button held
};

// The characters typed into a choice since it got the cursor.
constexpr int type_ahead_capacity = 64;
struct TypeAhead {
  char text[type_ahead_capacity];
  int length;
};
void clear_type_ahead(TypeAhead& typed);

// Steps to the next (+1) or previous (-1) item, wrapping; false on an empty list.
bool step_choice(ChoiceControl& choice, int direction);
// The first item from `from` on (wrapping) whose text holds needle, letter
// case ignored; -1 when none does.
int find_choice_item(const ChoiceControl& choice, const char* needle, int from);
// Adds a typed character and moves to the first item, from the current one,
// that holds the typed text; false when nothing matched (the choice stays).
bool type_ahead_character(ChoiceControl& choice, TypeAhead& typed, char c);
// Tab: the next item after the current one that holds the typed text.
bool type_ahead_next(ChoiceControl& choice, const TypeAhead& typed);

// Adds step × direction, clamped to the range.
void step_slider(SliderControl& slider, int direction);
// A click or drag at x on a bar from bar_start to bar_end: the nearest whole
// step at that fraction of the range, clamped. A bar of no width leaves the
// value alone; a step of 0 takes the exact fraction.
void click_slider(SliderControl& slider, float x, float bar_start, float bar_end);
// The value as the menu shows it: "%.2f" when fractional, else whole.
void slider_value_text(const SliderControl& slider, char* out, int size);

// The caret and mode of the text field under the cursor.
struct TextEdit {
  int caret;
  bool overwrite;
};
// The text's room: its capacity, never more than the buffer holds.
int text_room(const TextControl& text);
void place_caret_at_end(const TextControl& text, TextEdit& edit);
// One input on a text field; true when the text changed.
bool edit_text(TextControl& text, TextEdit& edit, MenuInput input, char c);

// One item of a page: what it shows, what it edits and where it was drawn.
struct Widget {
  WidgetKind kind;
  const char* label;  // buttons, rows, lines; controls carry their own
  ChoiceControl* choice;
  SliderControl* slider;
  TextControl* text;
  BindingControl* binding;
  bool enabled;        // false: the cursor skips it (empty rows, missing pages)
  int id;              // what the page's action switch sees
  char value[128];     // a shown value beside the label (derived units)
  MenuRect box;        // where it was last drawn (empty when off-screen)
  MenuRect bar;        // a slider's bar
  bool shown;
};

// The next enabled item from cursor in direction (+1/-1); the cursor itself
// when there is none (no wrap).
int move_cursor(const Widget* items, int count, int cursor, int direction);
// The first enabled item at or after index (or before it, when none follows).
int settle_cursor(const Widget* items, int count, int index);
// The shown item containing the point, or -1.
int item_at(const Widget* items, int count, float x, float y);
