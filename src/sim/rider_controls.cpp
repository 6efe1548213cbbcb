/*
 * Stores the rider's clamped control inputs and stability settings on a BikeState, copies a user's
 * bike setup into it, and each step turns those values into steering forces on the bike's physics
 * bodies. The setters and apply_bike_settings only write fields. steering_controller or
 * arcade_handling then read the controls, stability values and flags, together with measures of
 * the frame and front wheel (lean, roll rate, slip angle, allowed lock), and apply torque about
 * the steering axis; the arcade path also adds a frame motor and a drag force. g_last_refusal is
 * the one state kept across calls, used only to decide when a refused setup shows a message.
 */
#include "sim/rider_controls.h"

#include <cmath>

#include "base/messages.h"
#include "data/bike_setup.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/suspension.h"
#include "sim/world.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

constexpr float pi = float(M_PI);

// A value that is not a number takes the lower end.
float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// Lower and upper bound of one stability field; set_stability clamps to them and stability_minimum
// and stability_maximum report them.
struct Range {
  float minimum, maximum;
};

// In the order of Stability.
constexpr Range stability_ranges[stability_count] = {
    {0, 100}, {0, 100},  {0, 64},  {0, pi},  {0, 100}, {0, 100}, {0, 1000}, {0, 1},   {0, 100}, {1, 10},
    {0, 0.5f}, {1, 3},   {0, 5000}, {0, 500}, {0, 500}, {7, 100}, {1, 100},  {1, 100}, {0, pi / 4}};

// Clock of the last refused setup. Starting far in the past makes the first refusal silent, since
// clock minus this is never under 10; forget_settings_refusal puts it back.
double g_last_refusal = -1e300;

// A positive crash timer means the bike is down; this gates the crash-zeroed controls and both
// steering paths.
bool crashed(const BikeState& bike) { return bike.crash_timer > 0; }

// With zero_when_crashed set, a crashed bike stores 0 whatever the value. Otherwise the value is
// clamped, and a value that is not a number becomes lo: a NaN throttle stores 0 and a NaN steer
// stores -1.
void set_control(BikeState& bike, BikeControl control, float value, float lo, float hi, bool zero_when_crashed) {
  bike.controls[control] = zero_when_crashed && crashed(bike) ? 0 : clampf(value, lo, hi);
}

// The steering axis in the bike's own axes, unit length.
void steering_axis(const BikeState& bike, float a[3]) {
  const BikeType& t = type_of(bike);
  float d[3] = {t.fork_upper_pos[0] - t.fork_lower_pos[0], t.fork_upper_pos[1] - t.fork_lower_pos[1],
                t.fork_upper_pos[2] - t.fork_lower_pos[2]};
  float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Normalises the lower-to-upper fork offset; if the two fork positions coincide the axis falls
  // back to (0, 1, 0), the frame's y axis, instead of dividing by zero.
  for (int k = 0; k < 3; ++k) a[k] = l > 0 ? d[k] / l : (k == 1 ? 1.0f : 0.0f);
}

float steering_angle(const BikeState& bike) { return float(dJointGetHingeAngle(bike.joints[joint_steering_head])); }
float steering_rate(const BikeState& bike) { return float(dJointGetHingeAngleRate(bike.joints[joint_steering_head])); }

// An angular motor for the next step only, on the frame about a world axis.
dJointID frame_motor(BikeState& bike, float x, float y, float z, float velocity, float fmax) {
  // The sum x + y + z is not finite when any component is infinite or not a number, so one test
  // covers the axis; on any such input no joint is made and null is returned.
  if (!std::isfinite(velocity) || !std::isfinite(fmax) || !std::isfinite(x + y + z)) return nullptr;
  dJointID motor = dJointCreateAMotor(g_physics.world, g_physics.contact_group);
  dJointAttach(motor, bike.bodies[body_frame], nullptr);
  // One axis with rel 0, so given in world coordinates, and attached to the frame alone: the motor
  // drives the frame's angular velocity about that axis toward velocity using at most fmax torque.
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, x, y, z);
  dJointSetAMotorParam(motor, dParamVel, velocity);
  dJointSetAMotorParam(motor, dParamFMax, fmax);
  return motor;
}

// The direct steering term, or 0 in the air when the bike does not allow it.
float direct_term(const BikeState& bike) {
  // No air check happens here; the callers zero it. E.g. strength 75, steer 1 and direct 1 give
  // 75; steer -0.5 and direct 0.4 give -15.
  return bike.stability[steering_strength] * bike.controls[steer_control] * bike.stability[direct_steering];
}

bool touching(const WheelContact& wheel) { return wheel.depth > 0; }

}  // namespace

// Every stability field is written, so a new bike starts with a full set. The 2 << 1 in flags is
// the value apply_bike_settings writes into flag_stop_wheelies for its third choice.
void set_stability_defaults(BikeState& bike) {
  float* s = bike.stability;
  s[roll_damping] = 60;
  s[leveling] = 20;
  s[roll_limit_factor] = 10;
  s[roll_limit_angle] = float(M_PI / 4);
  s[steering_damping] = 45;
  s[steering_strength] = 75;
  s[max_steering_force] = 400;
  s[direct_steering] = 1;
  s[slow_damping_speed] = 0;
  s[slow_damping_factor] = 1;
  s[land_damping_falloff] = 0.25f;
  s[land_damping_factor] = 2;
  s[auto_clutch_rpms] = 5000;
  s[brake_torque] = 250;
  s[rear_brake_torque] = 250;
  s[max_dab_speed] = 30;
  s[full_lock_speed] = 10;
  s[restricted_lock_speed] = 50;
  s[restricted_lock] = 0.0872665f;
  // Direct steering in the air, stoppie prevention only, front antilock, realign after a fall.
  bike.flags = flag_direct_steering | (2 << 1) | flag_front_antilock | flag_auto_align;
  bike.arcade = 0;
}

// Throttle, sit/dab, back up and lean store 0 while crashed; clutch, brakes and steer keep their
// clamped values. Steer and lean take -1 ... 1, the rest 0 ... 1.
void set_throttle(BikeState& bike, float v) { set_control(bike, throttle_control, v, 0, 1, true); }
void set_clutch(BikeState& bike, float v) { set_control(bike, clutch_control, v, 0, 1, false); }
void set_front_brake(BikeState& bike, float v) { set_control(bike, front_brake_control, v, 0, 1, false); }
void set_rear_brake(BikeState& bike, float v) { set_control(bike, rear_brake_control, v, 0, 1, false); }
void set_steer(BikeState& bike, float v) { set_control(bike, steer_control, v, -1, 1, false); }
void set_sit_dab(BikeState& bike, float v) { set_control(bike, sit_dab_control, v, 0, 1, true); }
void set_back_up(BikeState& bike, float v) { set_control(bike, back_up_control, v, 0, 1, true); }
void set_lean(BikeState& bike, float v) { set_control(bike, lean_control, v, -1, 1, true); }

float stability_minimum(Stability field) { return stability_ranges[field].minimum; }
float stability_maximum(Stability field) { return stability_ranges[field].maximum; }

void set_stability(BikeState& bike, Stability field, float value) {
  bike.stability[field] = clampf(value, stability_ranges[field].minimum, stability_ranges[field].maximum);
}

// Bits outside mask keep their value and bits of bits outside mask are dropped; the result is cut
// to 8 bits. E.g. flags 1011, mask 0110 and bits 0100 give 1101.
void set_flag_bits(BikeState& bike, unsigned mask, unsigned bits) {
  bike.flags = (unsigned char)((bike.flags & ~mask) | (bits & mask));
}

void set_arcade(BikeState& bike, int arcade) { bike.arcade = arcade ? 1 : 0; }

void set_rider_spring(BikeState& bike, RiderSpring spring, float factor) {
  bike.rider_spring[spring] = clampf(factor, 0, 1);
}

void forget_settings_refusal() { g_last_refusal = -1e300; }

// Every field is written only after the speed check passes, so a refused call leaves the bike
// unchanged; an unoccupied slot returns false without moving the refusal clock.
bool apply_bike_settings(BikeState& bike, const BikeSetup& setup, double clock, bool arcade_allowed) {
  if (!bike.occupied) return false;
  // Written as not (speed <= limit) so a speed that is not a number is refused too.
  if (!(frame_speed(bike) <= settings_speed_limit)) {
    // Every refusal moves the clock, and the message shows only when the previous refusal came
    // less than 10 seconds before. E.g. refusals at 100, 105 and 120 show it only at 105.
    if (clock - g_last_refusal < 10) show_message("Settings not applied.  Mechanic can't keep up error.");
    g_last_refusal = clock;
    return false;
  }
  // Angle sliders arrive in degrees and are stored in radians; set_stability clamps after the
  // conversion, so the ranges for these fields are in radians.
  const float degrees = float(M_PI / 180);
  auto value = [](const SliderControl& c) { return float(c.value); };
  set_stability(bike, leveling, value(setup.leveling));
  set_stability(bike, roll_damping, value(setup.roll_damping));
  set_stability(bike, roll_limit_angle, value(setup.roll_limit_angle) * degrees);
  set_stability(bike, roll_limit_factor, value(setup.roll_limit_factor));
  set_stability(bike, steering_damping, value(setup.steering_damping));
  set_stability(bike, steering_strength, value(setup.steering_strength));
  set_stability(bike, max_steering_force, value(setup.max_steering_force));
  // Choice index 1 is the on position of each two-way option; arcade also needs arcade_allowed.
  set_arcade(bike, arcade_allowed && setup.arcade.chosen == 1);
  set_flag_bits(bike, flag_front_antilock, setup.front_brake.chosen == 1 ? flag_front_antilock : 0);
  set_flag_bits(bike, flag_rear_antilock, setup.rear_brake.chosen == 1 ? flag_rear_antilock : 0);
  static constexpr unsigned wheelie_modes[3] = {0, 3, 2};  // No, Yes, Front Only
  int mode = setup.stop_wheelies.chosen;
  // Choices 0, 1 and 2 map to 0, 3 and 2, shifted one bit up into the flag_stop_wheelies bits; a
  // choice outside 0 ... 2 acts as 0.
  set_flag_bits(bike, flag_stop_wheelies, wheelie_modes[mode >= 0 && mode < 3 ? mode : 0] << 1);
  set_flag_bits(bike, flag_auto_shift, setup.auto_shift.chosen == 1 ? flag_auto_shift : 0);
  set_flag_bits(bike, flag_auto_dab, setup.auto_dab.chosen == 1 ? flag_auto_dab : 0);
  set_flag_bits(bike, flag_auto_align, setup.auto_align.chosen == 1 ? flag_auto_align : 0);
  set_stability(bike, direct_steering, value(setup.direct_steering));
  set_stability(bike, slow_damping_speed, value(setup.slow_damping_speed));
  set_stability(bike, slow_damping_factor, value(setup.slow_damping_factor));
  set_stability(bike, land_damping_falloff, value(setup.land_damping_falloff));
  set_stability(bike, land_damping_factor, value(setup.land_damping_factor));
  set_stability(bike, full_lock_speed, value(setup.full_lock_speed));
  set_stability(bike, restricted_lock_speed, value(setup.restricted_lock_speed));
  set_stability(bike, restricted_lock, value(setup.restricted_lock) * degrees);
  set_stability(bike, auto_clutch_rpms, value(setup.auto_clutch_rpms));
  set_stability(bike, brake_torque, value(setup.brake_torque));
  set_stability(bike, rear_brake_torque, value(setup.rear_brake_torque));
  // Scaled by 22/15 before the clamp, e.g. 30 becomes 44.
  set_stability(bike, max_dab_speed, float(setup.max_dab_speed.value * 1.4666666666666666));
  set_sprockets(bike, value(setup.front_sprocket_adjustment), value(setup.rear_sprocket_adjustment));
  // Suspension sliders pass through the mappings in suspension.cpp: a slider of 50 gives a
  // high-speed scale of 1, a low-speed offset of 0 and a fraction of 0.5. set_fork and set_shock
  // then clamp these and scale them by the bike type.
  set_fork(bike, high_speed_scale(value(setup.fork_compression_adjustment)),
           low_speed_offset(value(setup.fork_slow_compression_adjustment)),
           high_speed_scale(value(setup.fork_rebound_adjustment)),
           low_speed_offset(value(setup.fork_slow_rebound_adjustment)),
           adjustment_fraction(value(setup.fork_spring_rate_adjustment)),
           adjustment_fraction(value(setup.fork_preload_adjustment)),
           adjustment_fraction(value(setup.fork_oil_level_adjustment)));
  set_shock(bike, high_speed_scale(value(setup.shock_compression_adjustment)),
            low_speed_offset(value(setup.shock_slow_compression_adjustment)),
            high_speed_scale(value(setup.shock_rebound_adjustment)),
            low_speed_offset(value(setup.shock_slow_rebound_adjustment)),
            adjustment_fraction(value(setup.shock_spring_rate_adjustment)),
            adjustment_fraction(value(setup.shock_preload_adjustment)));
  // Percent sliders become 0 ... 1 factors, which set_rider_spring clamps again.
  set_rider_spring(bike, rider_yspring, value(setup.rider_yspring) * 0.01f);
  set_rider_spring(bike, rider_ydamping, value(setup.rider_ydamping) * 0.01f);
  set_rider_spring(bike, rider_zspring, value(setup.rider_zspring) * 0.01f);
  set_rider_spring(bike, rider_zdamping, value(setup.rider_zdamping) * 0.01f);
  set_rider_mass_distribution(bike, value(setup.rider_mass_distribution));
  return true;
}

bool apply_bike_settings(BikeState& bike) { return apply_bike_settings(bike, g_setup, g_message_clock); }

// Lean is the angle between the frame's up axis and a horizontal right axis, minus 90 degrees. The
// rotation matrix is row-major with a padding column, so r[1], r[5], r[9] is the frame's y axis
// and -r[2], -r[6], -r[10] its forward direction.
float frame_lean(const BikeState& bike) {
  const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
  float up[3] = {float(r[1]), float(r[5]), float(r[9])};
  float forward[3] = {float(-r[2]), float(-r[6]), float(-r[10])};
  float horizontal = sqrtf(forward[0] * forward[0] + forward[2] * forward[2]);
  float right[3];
  if (horizontal > 1e-6f) {
    // Horizontal and perpendicular to forward, on its right: forward (0, 0, -1) gives right (1, 0,
    // 0).
    right[0] = -forward[2] / horizontal, right[1] = 0, right[2] = forward[0] / horizontal;
  } else {
    // Standing on its tail or nose: the frame's own right axis, made horizontal.
    float x = float(r[0]), z = float(r[8]);
    float l = sqrtf(x * x + z * z);
    // Neither forward nor the frame's x axis has a horizontal part, so no lean can be measured and
    // 0 is returned.
    if (!(l > 1e-6f)) return 0;
    right[0] = x / l, right[1] = 0, right[2] = z / l;
  }
  // Upright, up is at right angles to right, d is 0 and the lean is 0. Up tipped 10 degrees toward
  // right gives d = sin 10 degrees, acos gives 80 degrees, and the lean is -10 degrees.
  float d = up[0] * right[0] + up[1] * right[1] + up[2] * right[2];
  // Keeps acos defined when rounding pushes d just past ±1.
  d = clampf(d, -1, 1);
  return acosf(d) - float(M_PI / 2);
}

float frame_roll_rate(const BikeState& bike) {
  dBodyID frame = bike.bodies[body_frame];
  const dReal* w = dBodyGetAngularVel(frame);
  dVector3 local;
  dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
  // The local z component is the roll axis along the frame's length, since forward is local -z.
  return float(local[2]);
}

float frame_speed(const BikeState& bike) {
  const dReal* v = dBodyGetLinearVel(bike.bodies[body_frame]);
  return sqrtf(float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

float front_wheel_speed(const BikeState& bike) {
  const BikeType& t = type_of(bike);
  // Rolling radius is rim plus tire, times the spin rate of the front axle hinge.
  return (t.front_rim_radius + t.front_tire_radius) * float(dJointGetHingeAngleRate(bike.joints[joint_front_axle]));
}

float front_slip_angle(const BikeState& bike) {
  float a[3];
  steering_axis(bike, a);
  // w is x cross a, at right angles to local x and the steering axis. For a = (0, 1, 0) it is (0,
  // 0, 1), so forward travel gives g below 0.
  float w[3] = {0, -a[2], a[1]};
  const dReal* v = dBodyGetLinearVel(bike.bodies[body_front_wheel]);
  dVector3 local;
  // The wheel's velocity is taken in the upper fork's axes, so the slip is measured against the
  // steered bars.
  dBodyVectorFromWorld(bike.bodies[body_fork_upper], v[0], v[1], v[2], local);
  float l = float(local[0]);
  float g = float(local[0]) * w[0] + float(local[1]) * w[1] + float(local[2]) * w[2];
  // Speeds of 1 or less in this plane read as 0.
  if (!(l * l + g * g > 1)) return 0;
  // E.g. sideways 1 and g = -10 give -atan2(1, 10), about -0.0997.
  return -atan2f(l, -g);
}

// Interpolates on 1/speed, from full lock pi/4 at or below full_lock_speed down to r at or above
// restricted_lock_speed. r is restricted_lock divided by the surface friction (at least 0.125) and
// capped at pi/4, so lower friction allows more lock. Defaults with friction 1 at wheel speed 20:
// e = (0.05 - 0.02) / (0.1 - 0.02) = 0.375, lock = 0.0873 + 0.698 × 0.375 ≈ 0.349.
float allowed_lock(const BikeState& bike, float wheel_speed, float friction) {
  const float* s = bike.stability;
  // Speed is floored at 1 so 1/v stays finite, also for a wheel turning backward.
  float v = fmaxf(1, wheel_speed);
  float s1 = s[full_lock_speed];
  // Keeps the restricted speed at least 1 above the full-lock speed so the denominator is never
  // zero.
  float s2 = fmaxf(s1 + 1, s[restricted_lock_speed]);
  float e = clampf((1 / v - 1 / s2) / (1 / s1 - 1 / s2), 0, 1);
  float c0 = fmaxf(friction, 0.125f);
  float r = fminf(pi / 4, s[restricted_lock] / c0);
  return r + (pi / 4 - r) * e;
}

void apply_steering_torque(BikeState& bike, float torque) {
  if (!std::isfinite(torque)) return;
  float a[3];
  steering_axis(bike, a);
  dVector3 world;
  dBodyVectorToWorld(bike.bodies[body_frame], a[0], a[1], a[2], world);
  float t[3] = {torque * float(world[0]), torque * float(world[1]), torque * float(world[2])};
  // Equal and opposite torques on wheel and frame turn the bars without adding net torque to the
  // bike.
  dBodyAddTorque(bike.bodies[body_front_wheel], t[0], t[1], t[2]);
  dBodyAddTorque(bike.bodies[body_frame], -t[0], -t[1], -t[2]);
}

float steering_servo(const BikeState& bike, float target) {
  auto toward_zero = [](float v, float by) { return v > by ? v - by : (v < -by ? v + by : 0.0f); };
  // The angle error is clamped to ±0.25 with a 1/32 dead band, and the bars are asked to turn at 8
  // times it. The rate error, with a 1/2400 dead band, is halved and clamped to ±2/3. E.g. error
  // 0.1 at rest: e = 0.06875, r ≈ 0.5496, result ≈ 0.275.
  float e = toward_zero(clampf(target - steering_angle(bike), -0.25f, 0.25f), 1.0f / 32);
  float r = toward_zero(8 * e - steering_rate(bike), 1.0f / 2400);
  return clampf(0.5f * r, -2.0f / 3, 2.0f / 3);
}

void steering_controller(const Terrain& terrain, BikeState& bike) {
  // Cleared first so a crashed bike leaves the dab scale at 0.
  bike.dab_torque_scale = 0;
  if (crashed(bike)) return;
  const BikeType& t = type_of(bike);
  const float* s = bike.stability;
  const float h = float(seconds_per_tic);
  // Bounds on the final torque, narrowed below when the front slides.
  float lower = -s[max_steering_force], upper = s[max_steering_force];
  float direct = direct_term(bike);

  float wheel_speed = front_wheel_speed(bike);
  const dReal* wheel = dBodyGetPosition(bike.bodies[body_front_wheel]);
  float wx = float(wheel[0]), wy = float(wheel[1]), wz = float(wheel[2]);
  // Friction of the first surface entry under the front wheel sets the lock the ground allows.
  float lock = allowed_lock(bike, wheel_speed, surface_type_at(terrain, wx, wz).friction[0].coefficient);
  float slip = front_slip_angle(bike);
  float lean = frame_lean(bike);
  float roll = frame_roll_rate(bike);
  float delta = steering_angle(bike);

  // As the front slides past the allowed lock, the torque that would turn it further goes.
  float clearance = wy - terrain_height(terrain, wx, wz) - t.front_rim_radius - t.front_tire_radius;
  // The height of the tire's bottom above the terrain under the wheel centre decides this. Within
  // 0.5 of the ground the threshold l2 rises from the allowed lock at contact to pi/4 at 0.5
  // clearance, and k lies a little beyond it.
  if (wheel_speed > 1 && clearance < 0.5f) {
    float l2 = lock + (pi / 4 - lock) * clampf(2 * clearance, 0, 1);
    float k = 1.125f * l2 + 0.015f;
    // Past l2 the bound against turning further shrinks, and by k it becomes a push back. With max
    // 400, l2 = 0.2 and k = 0.24, slip 0.22 gives 1.25 × 0.5 - 0.25 = 0.375, so lower = -150; slip
    // beyond 0.24 gives lower = +100. Upper mirrors this for negative slip.
    if (slip > l2) lower = -s[max_steering_force] * (1.25f * clampf((slip - k) / (l2 - k), 0, 1) - 0.25f);
    if (slip < -l2) upper = s[max_steering_force] * (1.25f * clampf((slip + k) / (k - l2), 0, 1) - 0.25f);
  }

  float balance;
  float front_rate = float(dJointGetHingeAngleRate(bike.joints[joint_front_axle]));
  // Covers the air, or a front axle turning at pi/4 rad/s or less. landing_damping is reset to the
  // landing factor here, so roll damping starts boosted at the next touchdown.
  if (!touching(bike.front_contact) || front_rate <= pi / 4) {
    // In the air or nearly still: the bars centre themselves.
    bike.landing_damping = s[land_damping_factor];
    balance = -50 * delta;
    if (!(bike.flags & flag_direct_steering)) direct = 0;
  } else {
    // Roll rate damping is boosted just after landing by landing_damping, which falls linearly to
    // 1 over land_damping_falloff seconds. Factor 2 and falloff 0.25 bring it from 2 to 1 in 0.25
    // s; a falloff of 0 drops it to 1 at once instead of dividing by zero.
    balance = roll * s[roll_damping] * bike.landing_damping;
    if (bike.landing_damping > 1) {
      if (s[land_damping_falloff] == 0)
        bike.landing_damping = 1;
      else
        bike.landing_damping =
            fmaxf(1, bike.landing_damping - (s[land_damping_factor] - 1) * h / s[land_damping_falloff]);
    }
    float level = lean * s[leveling];
    float speed = frame_speed(bike);
    // Below slow_damping_speed both terms scale from slow_damping_factor at rest up to 1 at that
    // speed. Factor 0.5 at half that speed gives 0.75. The default speed of 0 never enters this
    // branch.
    if (speed < s[slow_damping_speed]) {
      float f = s[slow_damping_factor];
      float m = f + (1 - f) * clampf(speed / s[slow_damping_speed], 0, 1);
      level *= m;
      balance *= m;
    }
    // While the bike rolls further into a lean past roll_limit_angle, the damping grows with the
    // excess: limit pi/4, factor 10 and lean 0.885 double it.
    bool same_sign = (roll < 0 && lean < 0) || (roll >= 0 && lean >= 0);
    if (same_sign && fabsf(lean) > s[roll_limit_angle])
      balance *= (fabsf(lean) - s[roll_limit_angle]) * s[roll_limit_factor] + 1;
    balance += level;
    // Below full direct steering, a roll rate controller is blended in. Its target rate drives the
    // lean toward -steer × roll_limit_angle at 2.5 per second, with a wider bound when that heads
    // back upright. p stays 0 while the roll rate is within 0.125 of the target, then grows to at
    // most steering_strength. direct_steering 0 leaves p alone, 1 the direct term alone.
    if (s[direct_steering] < 1) {
      float target = (-bike.controls[steer_control] * s[roll_limit_angle] - lean) * 2.5f;
      bool back_to_upright = (lean >= 0 && target < 0) || (lean < 0 && target >= 0);
      float bound = back_to_upright ? 9.817477f : 3.926991f;
      target = clampf(target, -bound, bound);
      float e = clampf(target - roll, -0.125f, 0.125f);
      float p = s[steering_strength] * clampf((roll - target + e) * 4, -1, 1);
      direct = (direct - p) * s[direct_steering] + p;
    }
  }
  // For a while after a bike collision the balancing torque is limited: to 0 while the timer is
  // 128 or more, ±100 at 64 and ±200 at 0.
  if (bike.collision_timer > 0) {
    float bound = 200 * clampf((128 - bike.collision_timer) / 128, 0, 1);
    balance = clampf(balance, -bound, bound);
  }
  float torque = (direct + balance) * 1.5f;

  // A moving bike may push its rider's foot only as far as the front slides or turns into the lean.
  float q = clampf((wheel_speed - 5) / 10, 0, 1);
  // Foot-dab allowance. a1 ramps from 0 to 1 as slip on the lean side goes from lo to hi, both
  // fractions of the lock that rise with wheel speed from 5 to 15. a2 ramps as the bars turn
  // toward the lean from pi/12 to pi/6. At speed 15 or more with lock 0.35: lo = 0.0875 and hi =
  // 0.2625, so slip 0.175 gives 0.5.
  float lo = 0.25f * q * lock, hi = (0.625f * q + 0.125f) * lock;
  float slide = lean >= 0 ? -slip : slip;
  float a1;
  if (hi - lo > 1e-9f)
    a1 = clampf((slide - lo) / (hi - lo), 0, 1);
  else
    a1 = slide > lo ? 1.0f : 0.0f;  // no lock at all: a step
  float turned = lean >= 0 ? delta : -delta;
  float a2 = clampf((turned - pi / 12) * 12 / pi, 0, 1);
  bike.dab_torque_scale = fmaxf(a1, a2);

  apply_steering_torque(bike, clampf(torque, lower, upper));
}

void arcade_handling(const Terrain& terrain, BikeState& bike) {
  if (crashed(bike)) return;
  const BikeType& t = type_of(bike);
  dBodyID frame = bike.bodies[body_frame];
  float steer = bike.controls[steer_control];
  float delta = steering_angle(bike);
  // With the front wheel off the ground, the frame's position one second ahead, lowered by 16, is
  // checked. If it still clears the terrain by frame_pos[1], the bike counts as airborne and gets
  // only the centring and optional direct torque.
  if (!touching(bike.front_contact)) {
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    float q[3] = {float(p[0] + v[0]), float(p[1] + v[1]) - 16, float(p[2] + v[2])};
    if (q[1] - terrain_height(terrain, q[0], q[2]) >= t.frame_pos[1]) {
      float direct = (bike.flags & flag_direct_steering) ? direct_term(bike) : 0;
      apply_steering_torque(bike, (-50 * delta + direct) * 1.5f);
      return;
    }
  }
  // f goes from 0 at roll damping 40 to 1 at 80 and lowers the top lean-correction rate from 1.5
  // to 1 rad/s.
  float f = clampf((bike.stability[roll_damping] - 40) * 0.025f, 0, 1);
  float error = frame_lean(bike) + pi / 4 * steer;
  // Steer asks for a lean of -pi/4 × steer. The correction rate is 16 per second times the error
  // up to an error of 1/16, then constant: f = 0 and error 0.03 give 0.72.
  float omega = (1.5f - 0.5f * f) * 16 * fminf(fabsf(error), 1.0f / 16);
  if (error >= 0) omega = -omega;
  const dReal* r = dBodyGetRotation(frame);
  // This is the frame's local z axis in world coordinates, its length axis, so the motor rolls the
  // frame toward the asked lean with at most 1000 torque.
  frame_motor(bike, float(r[2]), float(r[6]), float(r[10]), omega, 1000);

  // The bars are servoed to the front slip angle less half the steer, scaled by steering_strength.
  apply_steering_torque(bike, steering_servo(bike, front_slip_angle(bike) - 0.5f * steer) *
                                  bike.stability[steering_strength]);

  // Drag on a tail 20 ft behind the bike damps yaw and roll.
  dVector3 w;
  // Local +z lies behind the frame since forward is -z; the force opposes that point's velocity at
  // 0.25 per unit of speed.
  dBodyGetRelPointVel(frame, 0, 0, 20, w);
  dBodyAddForceAtRelPos(frame, -0.25 * w[0], -0.25 * w[1], -0.25 * w[2], 0, 0, 20);
}

void steering_damping_torque(BikeState& bike) {
  dBodyID wheel = bike.bodies[body_front_wheel];
  const dReal* w = dBodyGetAngularVel(wheel);
  dVector3 x;
  dBodyVectorToWorld(wheel, 1, 0, 0, x);
  float spin = float(x[0] * w[0] + x[1] * w[1] + x[2] * w[2]);
  float c = bike.stability[steering_damping];
  float t[3];
  // spin is the wheel's angular velocity along its axle, local x. What remains after removing it
  // is opposed in proportion to steering_damping, and the reaction goes to the frame. Non-finite
  // torques are skipped.
  for (int k = 0; k < 3; ++k) t[k] = (float(x[k]) * spin - float(w[k])) * c;
  if (!std::isfinite(t[0] + t[1] + t[2])) return;
  dBodyAddTorque(wheel, t[0], t[1], t[2]);
  dBodyAddTorque(bike.bodies[body_frame], -t[0], -t[1], -t[2]);
}
