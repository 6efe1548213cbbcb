/*
 * Reads and sets choice controls by item text, and clamps slider values to their range.
 */
#include "base/controls.h"

#include <cstring>

const char* choice_text(const ChoiceControl& c) {
  if (c.chosen < 0 || c.chosen >= c.item_count) return "";
  return c.items[c.chosen];
}

bool choose_item(ChoiceControl& c, const char* text) {
  for (int i = 0; i < c.item_count; ++i)
    if (strcmp(c.items[i], text) == 0) {
      c.chosen = i;
      return true;
    }
  return false;
}

void set_slider(SliderControl& c, double value) {
  if (value < c.minimum) value = c.minimum;
  // The minimum is checked first, so when minimum exceeds maximum the value ends at maximum.
  if (value > c.maximum) value = c.maximum;
  c.value = value;
}
