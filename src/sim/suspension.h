// Fork and shock: spring and damper forces applied through the joint motors.
#pragma once
#include "sim/bike_state.h"

// Settings: high-speed damping scales 0.25 ... 4, low-speed offsets -1 ... 1,
// spring, preload and oil 0 ... 1; each clamped.
void set_fork(BikeState& bike, float compression_high, float compression_low, float rebound_high, float rebound_low,
              float spring, float preload, float oil);
void set_shock(BikeState& bike, float compression_high, float compression_low, float rebound_high,
               float rebound_low, float spring, float preload);

// The setup's 0 ... 100 adjustments (50 in the middle) as setting values.
float high_speed_scale(float adjustment);   // 2^(adjustment * 0.04 - 2)
float low_speed_offset(float adjustment);   // adjustment * 0.02 - 1
float adjustment_fraction(float adjustment);  // adjustment * 0.01

// Damping force of a stroke velocity v (v < 0 compressing) with the pair's
// coefficient k and low-speed offset o.
float suspension_damping(float v, float k, float o);

// The fork force for a slider position p (0 extended, -travel compressed) and rate v.
float fork_force(const BikeState& bike, float p, float v);
// Shock stroke and ratio of the linkage at the swingarm fraction s (0 ... 1).
void linkage_stroke(const BikeState& bike, float s, float& stroke, float& ratio);
// The shock torque at the swingarm angle (0 at rest, -travel compressed) and rate.
float shock_torque(const BikeState& bike, float angle, float rate);

void fork_step(BikeState& bike);
void shock_step(BikeState& bike);

struct SuspensionGraph {
  float fork_position, fork_speed_high, fork_speed_low;
  float shock_position, shock_speed_high, shock_speed_low;
};
SuspensionGraph suspension_graph_values(const BikeState& bike);

// Values shown by the setup menu for an adjustment of the given bike type.
float fork_spring_display(int bike_type, float adjustment);    // "%.3f kg/mm"
float fork_preload_display(int bike_type, float adjustment);   // "%.2f mm"
float fork_oil_display(int bike_type, float adjustment);       // "%.2f mm"
float shock_spring_display(int bike_type, float adjustment);   // "%.2f kg/mm"
float shock_preload_display(int bike_type, float adjustment);  // "%.2f mm"
