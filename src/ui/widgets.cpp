/*
 * Holds the rules of the menu widgets, each applied in place to the setting control it is given,
 * with no state kept here. Choices step with wrap-around or jump by case-insensitive type-ahead
 * over item texts. Sliders step or map a bar position to a value. Text fields edit around a caret
 * within their room. Cursor helpers keep the menu cursor on enabled widgets and hit-test against
 * each widget's last drawn box.
 */
#include "ui/widgets.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

bool rect_contains(const MenuRect& r, float x, float y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }

void clear_type_ahead(TypeAhead& typed) {
  typed.length = 0;
  typed.text[0] = 0;
}

bool step_choice(ChoiceControl& c, int direction) {
  if (c.item_count <= 0) return false;
  int n = c.item_count;
  // An out-of-range chosen counts as 0, so stepping forward from -1 lands on item 1.
  int chosen = c.chosen < 0 || c.chosen >= n ? 0 : c.chosen;
  // The double modulo keeps the result non-negative: with n=3, chosen=0 and direction=-1,
  // (-1%3+3)%3 gives 2, the last item.
  c.chosen = ((chosen + direction) % n + n) % n;
  return true;
}

static bool holds(const char* text, const char* needle) {
  size_t n = strlen(needle);
  if (n == 0) return true;
  for (; *text; ++text) {
    size_t i = 0;
    while (i < n && text[i] && tolower((unsigned char)text[i]) == tolower((unsigned char)needle[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

int find_choice_item(const ChoiceControl& c, const char* needle, int from) {
  int n = c.item_count;
  if (n <= 0) return -1;
  // Normalizes from so that chosen+1 past the end wraps, e.g. n=4 and from=4 give 0.
  from = ((from % n) + n) % n;
  for (int k = 0; k < n; ++k) {
    int i = (from + k) % n;
    if (c.items[i] && holds(c.items[i], needle)) return i;
  }
  return -1;
}

bool type_ahead_character(ChoiceControl& c, TypeAhead& typed, char ch) {
  // One byte is kept for the terminator; when full, the character is dropped and typed stays as it
  // was.
  if (typed.length + 1 >= type_ahead_capacity) return false;
  typed.text[typed.length++] = ch;
  typed.text[typed.length] = 0;
  // The search starts at the current item, so the choice stays put while it still holds the longer
  // text.
  int found = find_choice_item(c, typed.text, c.chosen < 0 ? 0 : c.chosen);
  // The character remains in typed even when nothing matched.
  if (found < 0) return false;
  c.chosen = found;
  return true;
}

bool type_ahead_next(ChoiceControl& c, const TypeAhead& typed) {
  int found = find_choice_item(c, typed.text, (c.chosen < 0 ? 0 : c.chosen) + 1);
  if (found < 0) return false;
  c.chosen = found;
  return true;
}

void step_slider(SliderControl& s, int direction) { set_slider(s, s.value + s.step * direction); }

void click_slider(SliderControl& s, float x, float bar_start, float bar_end) {
  float width = bar_end - bar_start;
  // The negated test also rejects a NaN width.
  if (!(width > 0)) return;
  double fraction = double(x - bar_start) / width;
  fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  double span = (s.maximum - s.minimum) * fraction;
  // E.g. bar 100..300 with x=250 gives fraction 0.75; minimum 0, maximum 10 and step 2 give span
  // 7.5, 3.75 steps rounding to 4, so value 8.
  double value = s.step > 0 ? s.minimum + s.step * std::nearbyint(span / s.step) : s.minimum + span;
  set_slider(s, value);
}

void slider_value_text(const SliderControl& s, char* out, int size) {
  // Whole only when the step is whole too, so value 2 with step 0.5 shows "2.00".
  bool whole = s.value == std::floor(s.value) && (s.step <= 0 || s.step == std::floor(s.step));
  if (whole)
    snprintf(out, size_t(size), "%.0f", s.value);
  else
    snprintf(out, size_t(size), "%.2f", s.value);
}

int text_room(const TextControl& t) {
  int most = int(sizeof t.text) - 1;
  // A negative capacity gives no room.
  return t.capacity < 0 ? 0 : t.capacity > most ? most : t.capacity;
}

void place_caret_at_end(const TextControl& t, TextEdit& e) { e.caret = int(strlen(t.text)); }

bool edit_text(TextControl& t, TextEdit& e, MenuInput input, char c) {
  int length = int(strlen(t.text));
  // Clamping lets a caret survive text that shrank since it was placed.
  if (e.caret > length) e.caret = length;
  if (e.caret < 0) e.caret = 0;
  int room = text_room(t);
  switch (input) {
    case MenuInput::left:
      if (e.caret > 0) --e.caret;
      return false;
    case MenuInput::right:
      if (e.caret < length) ++e.caret;
      return false;
    case MenuInput::insert:
      e.overwrite = !e.overwrite;
      return false;
    case MenuInput::backspace:
      if (e.caret == 0) return false;
      // The +1 moves the terminator along with the tail.
      memmove(t.text + e.caret - 1, t.text + e.caret, size_t(length - e.caret + 1));
      --e.caret;
      return true;
    case MenuInput::erase:
      if (e.caret >= length) return false;
      memmove(t.text + e.caret, t.text + e.caret + 1, size_t(length - e.caret));
      return true;
    case MenuInput::character:
      if ((unsigned char)c < 32 || c == 127) return false;
      // A caret at the room's end blocks even overwriting.
      if (e.caret >= room) return false;
      if (e.overwrite && e.caret < length) {
        t.text[e.caret++] = c;
        return true;
      }
      // Inserting needs room for the whole text, not only below the caret.
      if (length >= room) return false;
      memmove(t.text + e.caret + 1, t.text + e.caret, size_t(length - e.caret + 1));
      t.text[e.caret++] = c;
      return true;
    default:
      return false;
  }
}

int move_cursor(const Widget* items, int count, int cursor, int direction) {
  for (int i = cursor + direction; i >= 0 && i < count; i += direction)
    if (items[i].enabled) return i;
  // No wrap: at either end the cursor stays.
  return cursor;
}

int settle_cursor(const Widget* items, int count, int index) {
  if (count <= 0) return 0;
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  for (int i = index; i < count; ++i)
    if (items[i].enabled) return i;
  for (int i = index - 1; i >= 0; --i)
    if (items[i].enabled) return i;
  // With nothing enabled, the clamped index itself is returned.
  return index;
}

int item_at(const Widget* items, int count, float x, float y) {
  for (int i = 0; i < count; ++i)
    if (items[i].shown && items[i].enabled && rect_contains(items[i].box, x, y)) return i;
  return -1;
}
