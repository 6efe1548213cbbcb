/*
 * Holds the key bindings for the rider controls and special keys, turns key events into
 * per-control values and sums them into control inputs. control_rows gives each control an input
 * and a weight, so opposing keys share one input: Left adds +1 to steering and Right adds -1.
 * key_binding starts each key code at -1, so no key matches until the codes are resolved, and
 * resolve_bindings here does nothing.
 */
#include "ui/bindings.h"

#include <cstring>

Bindings g_bindings;

struct ControlRow {
  const char* label;
  const char* key;
  ControlInput input;
  float weight;
};

// With Left and Right both held, steering sums to 1 + (-1) = 0.
static const ControlRow control_rows[rider_control_count] = {
    {"Left", "left", input_steer, +1},
    {"Right", "right", input_steer, -1},
    {"Throttle", "x", input_throttle, +1},
    {"Front Brake", "c", input_front_brake, +1},
    {"Rear Brake", "v", input_rear_brake, +1},
    {"Upshift", "up", input_shift, +1},
    {"Downshift", "down", input_shift, -1},
    {"Clutch", "z", input_clutch, +1},
    {"Sit/Dab", "right ctrl", input_dab, +1},
    {"Back up", "b", input_back_up, +1},
    {"Lean Forward", "n", input_lean, -1},
    {"Lean Backward", "m", input_lean, +1},
};

static const struct {
  const char* label;
  const char* key;
} special_rows[special_key_count] = {
    {"Pause", "pause"}, {"Step", "."},          {"Rewind", "\\"}, {"Skip", "/"},
    {"Previous Bike", "["}, {"Next Bike", "]"}, {"Chat", "t"},    {"Screenshot", "s"},
};

static BindingControl key_binding(const char* label, const char* key) {
  // A key code of -1 marks a binding not yet resolved to a key.
  return {label, key, -1, nullptr, nullptr, 0.0f, 1.0f};
}

void default_bindings(Bindings& b) {
  // Zeroing first leaves every control value at 0.
  memset(&b, 0, sizeof b);
  for (int i = 0; i < rider_control_count; ++i) b.controls[i] = key_binding(control_rows[i].label, control_rows[i].key);
  for (int i = 0; i < special_key_count; ++i) b.special[i] = key_binding(special_rows[i].label, special_rows[i].key);
}

void key_event(Bindings& b, uint32_t code, bool pressed) {
  for (int i = 0; i < rider_control_count; ++i)
    if (b.controls[i].key_code >= 0 && uint32_t(b.controls[i].key_code) == code) b.values[i] = pressed ? 1.0f : 0.0f;
}

bool is_special_key(const Bindings& b, SpecialKey key, uint32_t code) {
  return b.special[key].key_code >= 0 && uint32_t(b.special[key].key_code) == code;
}

ControlInputs control_inputs(Bindings& b) {
  // Inputs start at 0 and add weighted values, so Upshift and Downshift held together leave shift
  // at 0.
  ControlInputs inputs = {};
  for (int i = 0; i < rider_control_count; ++i)
    inputs.values[control_rows[i].input] += control_rows[i].weight * b.values[i];
  return inputs;
}

// Key names and axes arrive with the input devices.
void resolve_bindings(Bindings&, Window*) {}
void release_binding_axes(Bindings&) {}
