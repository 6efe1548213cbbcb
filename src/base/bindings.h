// The twelve rider controls and eight special keys, each bound to a key or an
// axis, combined tic by tic into the nine control inputs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/controls.h"
#include "base/vector.h"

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

struct Window;
struct AxisHandle;

// One controller axis watched while a binding is calibrated (values are raw / 32768).
struct WatchedAxis {
  AxisHandle* handle;
  const char* name;
  float start;
  float farthest;
};

// Watching pots: the first axis moved more than half its range and held for
// a quarter second is bound; failing that, the first key pressed.
struct Calibration {
  BindingControl* binding;  // null when not calibrating
  double time;              // start, or the last change seen
  const char* captured_name;
  int captured_code;  // -1 when no key has been captured
  Vector<WatchedAxis> axes;
};

struct Bindings {
  BindingControl controls[rider_control_count];
  BindingControl special[special_key_count];
  float values[rider_control_count];  // persists between tics
  bool empty_range_logged[rider_control_count];
  Window* window;  // whose names and axes the bindings use (set by resolve_bindings)
  Calibration calibration;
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
// The value (0..1) of an axis reading for a binding's calibration range.
float axis_value(int raw, float low, float high);

// Looks up every binding's key code and axis handle; names that do not
// resolve leave that part unbound.
void resolve_bindings(Bindings& bindings, Window* window);
void release_binding_axes(Bindings& bindings);

// Times are in seconds on the main loop's clock.
bool calibrating(const Bindings& bindings);
void start_calibration(Bindings& bindings, BindingControl& binding, double now);
// A key pressed while calibrating: the first one is kept.
void calibration_key(Bindings& bindings, uint32_t code, double now);
void calibration_tic(Bindings& bindings, double now);
// Ends calibration leaving the binding as it was ("esc").
void cancel_calibration(Bindings& bindings);

// The menu's text for a binding: "<<PRESS A KEY>>", the key name, the axis
// with "(Positive)" or "(Negative)", or "None".
void binding_text(const Bindings& bindings, const BindingControl& binding, char* out, size_t size);

// The labels of the bindings a code triggers, comma-separated ("" for none).
void bound_labels(const Bindings& bindings, uint32_t code, char* out, size_t size);
