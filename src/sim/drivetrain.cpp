/*
 * Drives the rear wheel from a simulated engine and works both brakes through the axle hinges,
 * once per tic in drivetrain_step. Engine speed is integrated from the torque curve against what
 * the clutch transmits. The clutch is a spring and damper between a driveline phase, which the
 * engine advances, and the rear wheel's hinge angle; its reaction goes to the frame. overall_ratio
 * links engine and wheel speed both ways, and gears change by edge-triggered input or
 * automatically every 32 tics.
 */
#include "sim/drivetrain.h"

#include <cmath>

#include "sim/bike.h"

namespace {

float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// Into -pi ... pi by a remainder, so a huge phase costs no loop; not a number becomes 0.
float wrap_angle(float a) {
  if (!std::isfinite(a)) return 0;
  return float(remainder(double(a), 2 * M_PI));
}

bool touching(const WheelContact& wheel) { return wheel.depth > 0; }

float squared_length(const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// A wheel that touches and slides faster than 2 ft/s at its contact.
bool sliding(const WheelContact& wheel) { return touching(wheel) && squared_length(wheel.velocity) > 4; }

// Down from g over gears that do not exist (first gear always does).
int existing_gear(const BikeType& t, int g) {
  while (g > 0 && !(t.gear_ratios[g] > 0)) --g;
  return g;
}

// Bit 1 of the result cuts drive in a wheelie; bit 2 releases the front brake with only the front
// wheel touching.
int stop_wheelies_mode(const BikeState& bike) { return (bike.flags & flag_stop_wheelies) >> 1; }

}  // namespace

float overall_ratio(const BikeState& bike) {
  const BikeType& t = type_of(bike);
  return t.gear_ratios[bike.gear] * t.primary_ratio * bike.final_drive;
}

float engine_rpm(const BikeState& bike) { return bike.engine_speed * rpm_per_rad_per_second; }

void set_sprockets(BikeState& bike, float countershaft_adjustment, float rear_adjustment) {
  const BikeType& t = type_of(bike);
  // Adjustments stay within 2 teeth and are floored, with at least 3 teeth: 13 + 1.7 gives 14, and
  // a 50 rear gives 50 / 14, about 3.57.
  float front = fmaxf(3, floorf(t.countershaft_teeth + clampf(countershaft_adjustment, -2, 2)));
  float rear = fmaxf(3, floorf(t.rear_sprocket_teeth + clampf(rear_adjustment, -2, 2)));
  bike.final_drive = rear / front;
}

void shift(BikeState& bike, int input) {
  // Edge-triggered: a held input shifts once and returning to 0 re-arms it; ignored during a
  // crash.
  if (bike.crash_timer > 0 || input == bike.last_shift || input < -1 || input > 1) return;
  bike.last_shift = input;
  int g = bike.gear + input;
  g = g < 0 ? 0 : (g > 5 ? 5 : g);
  bike.gear = existing_gear(type_of(bike), g);
}

float engine_torque(const BikeState& bike) {
  const BikeType& t = type_of(bike);
  // One torque point per 500 rpm: 3750 rpm reads halfway between points 7 and 8; beyond the table
  // the last point holds.
  float i = clampf(engine_rpm(bike) * 0.002f, 0, torque_curve_points - 1);
  int k = int(floorf(i));
  float f = i - float(k);
  int k1 = k + 1 < torque_curve_points ? k + 1 : torque_curve_points - 1;
  float closed = t.closed_throttle_torque[k] + f * (t.closed_throttle_torque[k1] - t.closed_throttle_torque[k]);
  float full = t.full_throttle_torque[k] + f * (t.full_throttle_torque[k1] - t.full_throttle_torque[k]);
  float torque = closed + (full - closed) * bike.controls[throttle_control];
  if ((stop_wheelies_mode(bike) & 1) && !touching(bike.front_contact) && touching(bike.rear_contact) && torque > 0) {
    const dReal* w = dBodyGetAngularVel(bike.bodies[body_frame]);
    dVector3 local;
    dBodyVectorFromWorld(bike.bodies[body_frame], w[0], w[1], w[2], local);
    // Cut the drive while the nose is not already coming down.
    if (float(local[0]) > -0.03125f) torque = 0;
  }
  return torque;
}

float clutch_engagement(float rpm, float auto_clutch_rpms, float clutch) {
  // Below auto_clutch_rpms + 2000 engagement rises linearly from 0 and never exceeds the hand
  // clutch: auto 1500 at 2500 rpm gives at most 0.5.
  if (rpm <= auto_clutch_rpms + 2000) return fminf(clampf((rpm - auto_clutch_rpms) / 2000, 0, 1), clutch);
  return clutch;
}

void drivetrain_step(BikeState& bike, int clock) {
  const BikeType& t = type_of(bike);
  const float h = float(seconds_per_tic);
  dJointID rear_axle = bike.joints[joint_rear_axle];
  float wheel_rate = float(dJointGetHingeAngleRate(rear_axle));
  float wheel_angle = float(dJointGetHingeAngle(rear_axle));
  if (!std::isfinite(bike.engine_speed)) bike.engine_speed = 0;
  bike.driveline_phase = wrap_angle(bike.driveline_phase);

  // Automatic shifts need the swingarm angle below -0.01 and a gripping rear wheel.
  if ((bike.flags & flag_auto_shift) && dJointGetHingeAngle(bike.joints[joint_swingarm_pivot]) < -0.01 &&
      clock % 32 == 0 && !sliding(bike.rear_contact)) {
    float wheel_rpm = overall_ratio(bike) * wheel_rate * rpm_per_rad_per_second;
    int g = bike.gear;
    if (wheel_rpm < t.downshift_rpm)
      g = g - 1 < 0 ? 0 : g - 1;
    else if (wheel_rpm > t.upshift_rpm)
      g = g + 1 > 5 ? 5 : g + 1;
    bike.gear = existing_gear(t, g);
  }

  float ratio = overall_ratio(bike);
  float rpm = engine_rpm(bike);
  float engine = engine_torque(bike);
  float phase_error = wrap_angle(bike.driveline_phase - wheel_angle);
  float clutch = bike.controls[clutch_control];
  float e = clutch_engagement(rpm, bike.stability[auto_clutch_rpms], clutch);
  float coupling = t.clutch_stiffness * phase_error +
                   clampf((bike.engine_speed - ratio * wheel_rate) * t.clutch_damping, -500, 500);
  // The automatic engagement never takes away engine braking.
  if (coupling < 0) e = clutch;
  coupling = clampf(coupling, -1e6f, 1e6f);
  // The phase may lead or lag the wheel by at most e × pi/4, so a slipping clutch cannot wind up
  // without limit; this affects the next tic's coupling.
  float slack = e * float(M_PI / 4);
  if (phase_error > slack) bike.driveline_phase = wheel_angle + slack;
  if (phase_error < -slack) bike.driveline_phase = wheel_angle - slack;
  // Squaring e softens partial engagement; equal and opposite torques on wheel and frame keep the
  // drive internal to the bike.
  float transmitted = e * e * coupling;
  dBodyAddRelTorque(bike.bodies[body_rear_wheel], -transmitted, 0, 0);
  dBodyAddRelTorque(bike.bodies[body_frame], transmitted, 0, 0);
  // Explicit Euler step of the engine speed, with the load referred to the crank through the
  // ratio.
  bike.engine_speed += h * (engine - transmitted / ratio) / t.engine_inertia;
  if (!std::isfinite(bike.engine_speed)) bike.engine_speed = 0;
  bike.driveline_phase = wrap_angle(bike.driveline_phase + h * bike.engine_speed / ratio);

  float front_limit = bike.stability[brake_torque] * bike.controls[front_brake_control];
  if ((bike.flags & flag_front_antilock) && sliding(bike.front_contact)) front_limit = 0;
  if ((stop_wheelies_mode(bike) & 2) && touching(bike.front_contact) && !touching(bike.rear_contact)) front_limit = 0;
  // A hinge motor held at zero velocity with a force limit brakes up to that torque; a limit of 0
  // frees the wheel.
  dJointSetHingeParam(bike.joints[joint_front_axle], dParamVel, 0);
  dJointSetHingeParam(bike.joints[joint_front_axle], dParamFMax, front_limit);

  float rear_limit = bike.stability[rear_brake_torque] * bike.controls[rear_brake_control];
  if ((bike.flags & flag_rear_antilock) && sliding(bike.rear_contact)) rear_limit = 0;
  dJointSetHingeParam(rear_axle, dParamVel, 0);
  dJointSetHingeParam(rear_axle, dParamFMax, rear_limit);
}
