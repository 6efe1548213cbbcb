/*
 * Turns suspension setup sliders into per-bike fork and shock parameters, and each step converts
 * the fork slider and swingarm hinge state into a spring-plus-damping force or torque applied
 * through those joints' motors. set_fork and set_shock store the parameters that fork_step and
 * shock_step read, alongside the bike type's fixed values. The shock path maps swingarm angle
 * through a two-piece cubic linkage to a shock stroke and leverage ratio. suspension_graph_values
 * and the display functions compute figures for showing from the same formulas and change nothing.
 */
#include "sim/suspension.h"

#include <cmath>

#include "sim/bike.h"

namespace {

float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also maps a value that is not a number to the low end
  return v > hi ? hi : v;
}

// Force grows from 0 over the first 1/32 of the travel.
float top_out_fade(float force, float position, float travel) {
  // Compression is negative position, and q is compressed travel in units of travel/32: p =
  // -travel/64 gives half the force, and any positive position gives none.
  float q = position / (-travel / 32);
  if (q < 0) return 0;
  if (q <= 1) return force * q;
  return force;
}

// Percent to 0 ... 1, clamped, unlike adjustment_fraction.
float fraction_of(float adjustment) { return clampf(adjustment * 0.01f, 0, 1); }

}  // namespace

void set_fork(BikeState& bike, float compression_high, float compression_low, float rebound_high, float rebound_low,
              float spring, float preload, float oil) {
  const BikeType& t = type_of(bike);
  float* f = bike.fork_params;
  // Multipliers are clamped to 0.25 ... 4 and -1 ... 1, the ranges high_speed_scale and
  // low_speed_offset give for sliders 0 ... 100, then scaled by the type's values. The fractions
  // interpolate between the type's minimum and maximum.
  f[fork_compression_coeff] = clampf(compression_high, 0.25f, 4) * t.fork_compression_high;
  f[fork_compression_offset] = clampf(compression_low, -1, 1) * t.fork_compression_low;
  f[fork_rebound_coeff] = clampf(rebound_high, 0.25f, 4) * t.fork_rebound_high;
  f[fork_rebound_offset] = clampf(rebound_low, -1, 1) * t.fork_rebound_low;
  f[fork_spring_rate] = t.fork_spring_min + clampf(spring, 0, 1) * (t.fork_spring_max - t.fork_spring_min);
  f[fork_preload] = t.fork_preload_min + clampf(preload, 0, 1) * (t.fork_preload_max - t.fork_preload_min);
  f[fork_air_gap] = t.fork_air_gap_min_oil + clampf(oil, 0, 1) * (t.fork_air_gap_max_oil - t.fork_air_gap_min_oil);
}

void set_shock(BikeState& bike, float compression_high, float compression_low, float rebound_high,
               float rebound_low, float spring, float preload) {
  const BikeType& t = type_of(bike);
  float* s = bike.shock_params;
  s[shock_compression_coeff] = clampf(compression_high, 0.25f, 4) * t.shock_compression_high;
  s[shock_compression_offset] = clampf(compression_low, -1, 1) * t.shock_compression_low;
  s[shock_rebound_coeff] = clampf(rebound_high, 0.25f, 4) * t.shock_rebound_high;
  s[shock_rebound_offset] = clampf(rebound_low, -1, 1) * t.shock_rebound_low;
  s[shock_spring_rate] = t.shock_spring_min + clampf(spring, 0, 1) * (t.shock_spring_max - t.shock_spring_min);
  s[shock_preload] = t.shock_preload_min + clampf(preload, 0, 1) * (t.shock_preload_max - t.shock_preload_min);
}

// Slider 0, 50 and 100 give 0.25, 1 and 4.
float high_speed_scale(float adjustment) { return exp2f(adjustment * 0.04f - 2); }
// Slider 0, 50 and 100 give -1, 0 and 1.
float low_speed_offset(float adjustment) { return adjustment * 0.02f - 1; }
float adjustment_fraction(float adjustment) { return adjustment * 0.01f; }

// Damping opposes v with slope k, and the offset o adds to its size or, when negative, subtracts.
// The result stays between 1/8 and 8 times the linear force, so it never reverses. v = -1, k = 2:
// o = 3 gives 5; o = -3 gives -1, clamped to 0.25. At v = 0 it is 0.
float suspension_damping(float v, float k, float o) {
  float linear = -v * k;
  float candidate = v < 0 ? o + linear : linear - o;
  float lo = fminf(linear / 8, linear * 8);
  float hi = fmaxf(linear / 8, linear * 8);
  return fminf(fmaxf(candidate, lo), hi);
}

float fork_force(const BikeState& bike, float p, float v) {
  const BikeType& t = type_of(bike);
  const float* f = bike.fork_params;
  float damping = v < 0 ? suspension_damping(v, f[fork_compression_coeff], f[fork_compression_offset])
                        : suspension_damping(v, f[fork_rebound_coeff], f[fork_rebound_offset]);
  // Adiabatic air column above the oil.
  float c = clampf(-p, 0, t.fork_travel);
  // c is compressed travel clamped to 0 ... travel. The air force is 0 at full extension and
  // climbs as the gap g - c shrinks, so a smaller air gap stiffens the end of travel sooner.
  float g = t.fork_travel + f[fork_air_gap];
  float air = 82.46169f * (powf(g / (g - c), 1.4f) - 1);
  // The coil force is preload times rate at full extension and grows with compression.
  float coil = (f[fork_preload] - p) * f[fork_spring_rate];
  return top_out_fade(air + damping + coil, p, t.fork_travel);
}

// Stroke over compression fraction s is a two-piece cubic Hermite curve: (0, 0) to (knee,
// knee_stroke) to (1, full_stroke), with the given slopes at the ends and the knee. Slopes are
// multiplied by span because u runs 0 ... 1 over each piece. ratio is d stroke / d s.
void linkage_stroke(const BikeState& bike, float s, float& stroke, float& ratio) {
  const BikeType& t = type_of(bike);
  float k = t.linkage_knee;
  float span, u, x0, x1, m0, m1;
  if (s <= k) {
    span = k;
    u = s / k;
    x0 = 0;
    x1 = t.linkage_knee_stroke;
    m0 = t.linkage_slope_start * span;
    m1 = t.linkage_slope_knee * span;
  } else {
    span = 1 - k;
    u = (s - k) / span;
    x0 = t.linkage_knee_stroke;
    x1 = t.linkage_full_stroke;
    m0 = t.linkage_slope_knee * span;
    m1 = t.linkage_slope_end * span;
  }
  // These b and c make the cubic reach x1 with slope m1 at u = 1.
  float b = 3 * (x1 - x0) - 2 * m0 - m1;
  float c = m0 + m1 + 2 * (x0 - x1);
  stroke = x0 + m0 * u + b * u * u + c * u * u * u;
  ratio = (m0 + 2 * b * u + 3 * c * u * u) / span;
}

float shock_torque(const BikeState& bike, float angle, float rate) {
  const BikeType& t = type_of(bike);
  const float* p = bike.shock_params;
  float s = clampf(-angle / t.swingarm_travel, 0, 1);
  float x, r;
  linkage_stroke(bike, s, x, r);
  // Shock speed is swingarm rate times the leverage ratio, and shock force times the same ratio
  // gives torque at the pivot.
  float v = rate * r;
  float damping = v < 0 ? suspension_damping(v, p[shock_compression_coeff], p[shock_compression_offset])
                        : suspension_damping(v, p[shock_rebound_coeff], p[shock_rebound_offset]);
  float torque = r * ((x + p[shock_preload]) * p[shock_spring_rate] + damping);
  return top_out_fade(torque, angle, t.swingarm_travel);
}

void fork_step(BikeState& bike) {
  dJointID slider = bike.joints[joint_fork_slider];
  float p = float(dJointGetSliderPosition(slider));
  float v = float(dJointGetSliderPositionRate(slider));
  float force = fork_force(bike, p, v);
  if (!std::isfinite(force)) force = 0;
  // A slider motor aimed at speed 100, which it does not reach, pushes with its full limit |force|
  // toward extension. A negative force sets target 0, so the motor resists motion up to |force|. A
  // non-finite force became 0 above, giving no motor force.
  dJointSetSliderParam(slider, dParamVel, force >= 0 ? 100 : 0);
  dJointSetSliderParam(slider, dParamFMax, fabsf(force));
}

void shock_step(BikeState& bike) {
  dJointID pivot = bike.joints[joint_swingarm_pivot];
  float angle = float(dJointGetHingeAngle(pivot));
  float rate = float(dJointGetHingeAngleRate(pivot));
  float torque = shock_torque(bike, angle, rate);
  if (!std::isfinite(torque)) torque = 0;
  // The same motor scheme on the swingarm hinge.
  dJointSetHingeParam(pivot, dParamVel, torque < 0 ? 0 : 100);
  dJointSetHingeParam(pivot, dParamFMax, fabsf(torque));
}

SuspensionGraph suspension_graph_values(const BikeState& bike) {
  const BikeType& t = type_of(bike);
  SuspensionGraph g{};
  float p = float(dJointGetSliderPosition(bike.joints[joint_fork_slider]));
  float v = float(dJointGetSliderPositionRate(bike.joints[joint_fork_slider]));
  // Positions are fractions of travel. The low-speed values are o / (o + |speed| × k) from the
  // type's values, 1 at rest and falling toward 0 as speed rises: o = 1, k = 2 and speed 0.5 give
  // 0.5.
  g.fork_position = -p / t.fork_travel;
  g.fork_speed_high = v;
  g.fork_speed_low = v >= 0 ? t.fork_rebound_low / (v * t.fork_rebound_high + t.fork_rebound_low)
                            : t.fork_compression_low / (t.fork_compression_low - v * t.fork_compression_high);
  float angle = float(dJointGetHingeAngle(bike.joints[joint_swingarm_pivot]));
  float rate = float(dJointGetHingeAngleRate(bike.joints[joint_swingarm_pivot]));
  float s = clampf(-angle / t.swingarm_travel, 0, 1);
  float x, r;
  linkage_stroke(bike, s, x, r);
  float w = rate * r;
  g.shock_position = s;
  g.shock_speed_high = w;
  g.shock_speed_low = w >= 0 ? t.shock_rebound_low / (w * t.shock_rebound_high + t.shock_rebound_low)
                             : t.shock_compression_low / (t.shock_compression_low - w * t.shock_compression_high);
  return g;
}

// The type's spring rate for a clamped percent slider, times a unit factor for display; the other
// display functions follow the same pattern.
float fork_spring_display(int type, float adjustment) {
  const BikeType& t = bike_types[type];
  return (t.fork_spring_min + fraction_of(adjustment) * (t.fork_spring_max - t.fork_spring_min)) *
         0.0007440819724087572f;
}

float fork_preload_display(int type, float adjustment) {
  const BikeType& t = bike_types[type];
  return (t.fork_preload_min + fraction_of(adjustment) * (t.fork_preload_max - t.fork_preload_min)) * 304.8f;
}

float fork_oil_display(int type, float adjustment) {
  const BikeType& t = bike_types[type];
  return (t.fork_air_gap_min_oil + fraction_of(adjustment) * (t.fork_air_gap_max_oil - t.fork_air_gap_min_oil)) *
         304.8f;
}

float shock_spring_display(int type, float adjustment) {
  const BikeType& t = bike_types[type];
  return (t.shock_spring_min + fraction_of(adjustment) * (t.shock_spring_max - t.shock_spring_min)) *
         0.0014881639448175144f;
}

float shock_preload_display(int type, float adjustment) {
  const BikeType& t = bike_types[type];
  return (t.shock_preload_min + fraction_of(adjustment) * (t.shock_preload_max - t.shock_preload_min)) * 304.8f;
}
