// The setting controls shared by the settings file and the menus: each setting
// of "@config" and of the bike setup is one of these.
#pragma once

struct ChoiceControl {
  const char* label;
  const char* const* items;
  int item_count;
  int chosen;
};

struct SliderControl {
  const char* label;
  double value;
  double step;
  double minimum;
  double maximum;
};

struct TextControl {
  const char* label;
  int capacity;
  char text[128];
};

struct AxisHandle;

struct BindingControl {
  const char* label;
  const char* key_name;
  int key_code;  // -1 when the key name does not resolve
  const char* axis_name;
  AxisHandle* axis;
  float low;
  float high;
};

// The chosen item's text, or "" when the list is empty.
const char* choice_text(const ChoiceControl& control);
// Chooses the item whose text equals text exactly; false leaves the choice alone.
bool choose_item(ChoiceControl& control, const char* text);
void set_slider(SliderControl& control, double value);  // clamps to the range
