/*
 * Maps rider controls and special keys to keyboard keys or analogue axes and turns their state
 * into weighted control inputs. The default tables give each control a label, a key name and the
 * input it drives with a sign; resolve_bindings turns names into key codes and axis handles, then
 * key_event and control_inputs update the per-control values. Calibration watches every axis and
 * the next key, and calibration_tic rebinds the target to an axis that moved far enough and
 * settled, or else to the captured key, releasing the axes it doesn't keep.
 */
#include "base/bindings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "base/start_options.h"
#include "platform/input.h"
#include "platform/log.h"

Bindings g_bindings;

struct ControlRow {
  const char* label;
  const char* key;
  ControlInput input;
  float weight;
};

// Controls sharing an input add by weight: Left gives +1 and Right -1 to steer, so holding both
// gives 0.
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
  // Only the label and key name come from the tables; key codes and axes are filled later by
  // resolve_bindings.
  return {label, key, -1, nullptr, nullptr, 0.0f, 1.0f};
}

void default_bindings(Bindings& b) {
  b = Bindings{};
  for (int i = 0; i < rider_control_count; ++i) b.controls[i] = key_binding(control_rows[i].label, control_rows[i].key);
  for (int i = 0; i < special_key_count; ++i) b.special[i] = key_binding(special_rows[i].label, special_rows[i].key);
}

void key_event(Bindings& b, uint32_t code, bool pressed) {
  // A negative key_code means unbound and never matches; a key bound to several controls sets each
  // of them.
  for (int i = 0; i < rider_control_count; ++i)
    if (b.controls[i].key_code >= 0 && uint32_t(b.controls[i].key_code) == code) b.values[i] = pressed ? 1.0f : 0.0f;
}

bool is_special_key(const Bindings& b, SpecialKey key, uint32_t code) {
  return b.special[key].key_code >= 0 && uint32_t(b.special[key].key_code) == code;
}

// Maps raw -32768..32767 to the fraction of the way from low to high, clamped to 0..1; raw 16384
// with low 0.0625 and high 0.9375 gives (0.5 - 0.0625) / 0.875 = 0.5.
float axis_value(int raw, float low, float high) {
  float v = (float(raw) / 32768.0f - low) / (high - low);
  if (!(v > 0)) return 0;  // also catches a range that is not a number
  return v > 1 ? 1 : v;
}

ControlInputs control_inputs(Bindings& b) {
  for (int i = 0; i < rider_control_count; ++i) {
    BindingControl& c = b.controls[i];
    if (!c.axis) continue;
    float low = c.low, high = c.high;
    if (high == low) {
      // An empty range would divide by zero: use the full default range.
      if (!b.empty_range_logged[i]) {
        log_printf("%s: axis range %g to %g is empty; using 0 to 1\n", c.label, double(low), double(high));
        // Logged once per control; reset_value clears the flag when the control is rebound.
        b.empty_range_logged[i] = true;
      }
      low = 0;
      high = 1;
    }
    // For an axis-bound control this overwrites values[i] on each call, so a key event on it lasts
    // only until the next call.
    b.values[i] = axis_value(read_axis(c.axis), low, high);
  }
  ControlInputs inputs = {};
  // Sums each control into its input by weight, so steer is Left minus Right, from -1 to 1.
  for (int i = 0; i < rider_control_count; ++i)
    inputs.values[control_rows[i].input] += control_rows[i].weight * b.values[i];
  return inputs;
}

static void resolve_binding(BindingControl& c, Window* window) {
  // Both are cleared first, so a failed lookup leaves the control unbound rather than on its old
  // key or axis.
  c.key_code = -1;
  c.axis = nullptr;
  if (c.key_name) {
    c.key_code = key_code(window, c.key_name);
    if (c.key_code < 0) log_printf("%s: no key called \"%s\"\n", c.label, c.key_name);
  }
  if (c.axis_name) {
    c.axis = open_axis(window, c.axis_name);
    if (!c.axis) log_printf("%s: no axis called \"%s\"\n", c.label, c.axis_name);
  }
}

void resolve_bindings(Bindings& b, Window* window) {
  b.window = window;
  for (BindingControl& c : b.controls) resolve_binding(c, window);
  for (BindingControl& c : b.special) resolve_binding(c, window);
}

// Releases every watched handle except keep, which the new binding now owns, then frees the list.
static void release_watched_axes(Calibration& cal, const AxisHandle* keep) {
  for (int i = 0; i < cal.axes.count; ++i)
    if (cal.axes.data[i].handle != keep) release_axis(cal.axes.data[i].handle);
  vector_free(cal.axes);
}

void release_binding_axes(Bindings& b) {
  release_watched_axes(b.calibration, nullptr);
  b.calibration.binding = nullptr;
  for (BindingControl& c : b.controls) {
    release_axis(c.axis);
    c.axis = nullptr;
  }
  for (BindingControl& c : b.special) {
    release_axis(c.axis);
    c.axis = nullptr;
  }
}

// ------------------------------------------------------------- calibration

bool calibrating(const Bindings& b) { return b.calibration.binding != nullptr; }

void start_calibration(Bindings& b, BindingControl& binding, double now) {
  Calibration& cal = b.calibration;
  // Any earlier watch is dropped first; each axis then records its starting value as both start
  // and farthest.
  release_watched_axes(cal, nullptr);
  cal.binding = &binding;
  cal.time = now;
  cal.captured_name = nullptr;
  cal.captured_code = -1;
  if (g_options.verbose >= 1) log_printf("Watching pots\n");
  if (!vector_init(cal.axes)) fatal_out_of_memory();
  for (const char* const* name = axis_names(b.window); *name; ++name) {
    AxisHandle* handle = open_axis(b.window, *name);
    if (g_options.verbose >= 1) log_printf("\t%s %s\n", *name, handle ? "Ok" : "Failed");
    if (!handle) continue;
    float v = float(read_axis(handle)) / 32768.0f;
    if (!vector_append(cal.axes, WatchedAxis{handle, *name, v, v})) fatal_out_of_memory();
  }
}

void calibration_key(Bindings& b, uint32_t code, double now) {
  Calibration& cal = b.calibration;
  if (!cal.binding || cal.captured_code >= 0) return;
  const char* name = key_name(b.window, code);
  if (!name) return;  // typed characters are not keys
  cal.captured_name = name;
  cal.captured_code = int(code);
  cal.time = now;
}

static void end_calibration(Bindings& b, const AxisHandle* keep) {
  release_watched_axes(b.calibration, keep);
  b.calibration.binding = nullptr;
  if (g_options.verbose >= 1) log_printf("Done watching pots\n");
}

// A rebound control starts from rest rather than from its old key or axis.
static void reset_value(Bindings& b, const BindingControl& binding) {
  for (int i = 0; i < rider_control_count; ++i)
    if (&b.controls[i] == &binding) {
      b.values[i] = 0;
      b.empty_range_logged[i] = false;
    }
}

void calibration_tic(Bindings& b, double now) {
  Calibration& cal = b.calibration;
  if (!cal.binding) return;
  for (int i = 0; i < cal.axes.count; ++i) {
    WatchedAxis& w = cal.axes.data[i];
    float v = float(read_axis(w.handle)) / 32768.0f;
    // An axis moving past its farthest point restarts the settle timer.
    if (std::fabs(w.start - v) > std::fabs(w.start - w.farthest)) {
      w.farthest = v;
      cal.time = now;
    }
  }
  BindingControl& target = *cal.binding;
  // Waits until more than 0.25 s have passed since the last axis movement, key capture or start.
  if (now - cal.time <= 0.25) return;
  for (int i = 0; i < cal.axes.count; ++i) {
    WatchedAxis w = cal.axes.data[i];
    // An axis must have moved more than 0.5 (a quarter of the full -1 to 1 span) to win; the first
    // such axis wins, ahead of any captured key.
    if (std::fabs(w.start - w.farthest) <= 0.5f) continue;
    target.key_name = nullptr;
    target.key_code = -1;
    release_axis(target.axis);
    target.axis = w.handle;
    target.axis_name = w.name;
    // The margins at both ends make the full value reachable.
    target.low = w.start + (w.farthest - w.start) * 0.0625f;
    // With start 0 and farthest -1, low is -0.0625 and high -0.9375; the negative high shows as
    // "(Negative)" in binding_text.
    target.high = w.start + (w.farthest - w.start) * 0.9375f;
    reset_value(b, target);
    // The chosen handle is passed as keep, so it isn't released with the other watched axes.
    end_calibration(b, w.handle);
    return;
  }
  // With no axis moved far enough, a captured key binds; with neither, calibration keeps waiting.
  if (cal.captured_code >= 0) {
    target.key_name = cal.captured_name;
    target.key_code = cal.captured_code;
    release_axis(target.axis);
    target.axis = nullptr;
    target.axis_name = nullptr;
    reset_value(b, target);
    end_calibration(b, nullptr);
  }
}

void cancel_calibration(Bindings& b) {
  if (b.calibration.binding) end_calibration(b, nullptr);
}

void binding_text(const Bindings& b, const BindingControl& c, char* out, size_t size) {
  // The control being calibrated shows a prompt; otherwise its key, then its axis with the
  // direction taken from the sign of high, then None.
  if (b.calibration.binding == &c)
    snprintf(out, size, "<<PRESS A KEY>>");
  else if (c.key_name)
    snprintf(out, size, "%s", c.key_name);
  else if (c.axis_name)
    snprintf(out, size, "%.1000s %s", c.axis_name, c.high >= 0 ? "(Positive)" : "(Negative)");
  else
    snprintf(out, size, "None");
}

void bound_labels(const Bindings& b, uint32_t code, char* out, size_t size) {
  size_t used = 0;
  out[0] = 0;
  auto add = [&](const BindingControl& c) {
    // Stops adding once the buffer is full; snprintf returns the uncut length, so after a cut used
    // reaches size and later controls are skipped.
    if (c.key_code < 0 || uint32_t(c.key_code) != code || used >= size) return;
    int n = snprintf(out + used, size - used, "%s%s", used ? ", " : "", c.label);
    if (n > 0) used += size_t(n);
  };
  for (const BindingControl& c : b.controls) add(c);
  for (const BindingControl& c : b.special) add(c);
}
