// The twelve rider controls and eight special keys, each bound to a key or an
// axis, combined tic by tic into the nine control inputs.
#pragma once
#include <cstdint>

#include "ui/controls.h"

enum ControlInput {
  input_steer,
  input_throttle,
  input_front_brake,
  input_rear_brake,
  input_shift,
  input_clutch,
  input_dab,
  input_back_up,
  input_lean,
  control_input_count
};

enum RiderControl {
  control_left,
  control_right,
  control_throttle,
  control_front_brake,
  control_rear_brake,
  control_upshift,
  control_downshift,
  control_clutch,
  control_dab,
  control_back_up,
  control_lean_forward,
  control_lean_backward,
  rider_control_count
};

enum SpecialKey {
  special_pause,
  special_step,
  special_rewind,
  special_skip,
  special_previous_bike,
  special_next_bike,
  special_chat,
  special_screenshot,
  special_key_count
};

struct ControlInputs {
  float values[control_input_count];
};

struct Bindings {
  BindingControl controls[rider_control_count];
  BindingControl special[special_key_count];
  float values[rider_control_count];  // persists between tics
};

extern Bindings g_bindings;

// The default keys and labels.
void default_bindings(Bindings& bindings);

// Every control bound to code takes 1 when pressed, 0 when released.
void key_event(Bindings& bindings, uint32_t code, bool pressed);

// Whether the special key is bound to this code.
bool is_special_key(const Bindings& bindings, SpecialKey key, uint32_t code);

// The nine inputs from the current control values (axes read first).
ControlInputs control_inputs(Bindings& bindings);

struct Window;
// Looks up every binding's key code and axis handle.
void resolve_bindings(Bindings& bindings, Window* window);
void release_binding_axes(Bindings& bindings);
