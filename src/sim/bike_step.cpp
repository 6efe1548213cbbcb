/*
 * Runs one bike's work for a tic, before the world step. A bike that is not simulated here only
 * animates its feet. A simulated bike first updates its rider_down flag, collision timer, airborne
 * and landing tics and crash state. Its controls then pass through back-up and dab, rider springs,
 * fork, shock, steering or arcade handling, drivetrain, steering damping, joint drift compensation
 * and dab support. Last, the controls the assists may override are put back, clamped, and the
 * rider's velocity goes into a four-slot history. joint_drift_compensation sums the joint feedback
 * of the last step and pushes the opposite onto the frame.
 */
#include "sim/bike_step.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/crashes.h"
#include "sim/dabbing.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim/suspension.h"
#include "sim/world.h"

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// descent_tic is the tic the frame began falling with no wheel down; landing_tic is the first
// touching tic after it. Each is set once per airborne phase: a landing only counts when the last
// descent is newer than the last landing, and a descent only when the last landing is at least as
// new.
void wheel_timing(BikeState& bike, int clock) {
  bool touching = bike.front_contact.depth > 0 || bike.rear_contact.depth > 0;
  if (touching) {
    if (bike.landing_tic < bike.descent_tic) bike.landing_tic = clock;
  } else if (dBodyGetLinearVel(bike.bodies[body_frame])[1] < 0 && bike.descent_tic <= bike.landing_tic) {
    bike.descent_tic = clock;
  }
}

}  // namespace

// Needs all six joints, rider_mount included, attached to two bodies. If any is missing, nothing
// is applied.
void joint_drift_compensation(BikeState& bike) {
  for (dJointID joint : bike.joints)
    if (!joint || !dJointGetBody(joint, 0) || !dJointGetBody(joint, 1)) return;
  const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
  dReal force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
  for (int k = 0; k < bike_joint_count; ++k) {
    const dJointFeedback& f = bike.joint_feedback[k];
    const dReal* p1 = dBodyGetPosition(dJointGetBody(bike.joints[k], 0));
    const dReal* p2 = dBodyGetPosition(dJointGetBody(bike.joints[k], 1));
    // Each joint's two bodies, measured from the frame position, so the moments below are taken
    // about that point.
    dVector3 a = {p1[0] - p[0], p1[1] - p[1], p1[2] - p[2]};
    dVector3 b = {p2[0] - p[0], p2[1] - p[1], p2[2] - p[2]};
    for (int m = 0; m < 3; ++m) {
      force[m] += f.f1[m] + f.f2[m];
      torque[m] += f.t1[m] + f.t2[m];
    }
    // Adds a × f1 + b × f2, the moment of each joint force about the frame position, to the
    // joints' own torques.
    torque[0] += a[1] * f.f1[2] - a[2] * f.f1[1] + b[1] * f.f2[2] - b[2] * f.f2[1];
    torque[1] += a[2] * f.f1[0] - a[0] * f.f1[2] + b[2] * f.f2[0] - b[0] * f.f2[2];
    torque[2] += a[0] * f.f1[1] - a[1] * f.f1[0] + b[0] * f.f2[1] - b[1] * f.f2[0];
  }
  // A non-finite sum skips the push, so a NaN never reaches the frame.
  for (int m = 0; m < 3; ++m)
    if (!std::isfinite(force[m]) || !std::isfinite(torque[m])) return;
  // The program's vectors are single precision.
  dBodyAddForce(bike.bodies[body_frame], -float(force[0]), -float(force[1]), -float(force[2]));
  dBodyAddTorque(bike.bodies[body_frame], -float(torque[0]), -float(torque[1]), -float(torque[2]));
}

void bike_step(const Terrain& terrain, BikeState& bike, int clock, int gate_drop_tic) {
  if (!bike.occupied) return;
  if (!bike_simulated(bike)) {
    foot_animation_step(terrain, bike);
    return;
  }
  const dReal* v = dBodyGetLinearVel(bike.bodies[body_frame]);
  float speed = sqrtf(float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  // Set once, when more than 2 seconds have passed since the gate drop and the frame speed is
  // under 5.
  if (!bike.rider_down && double(clock - gate_drop_tic) * seconds_per_tic > 2 && speed < 5) bike.rider_down = 1;

  // Counts down one per tic, and a value of 1 or less becomes 0.
  bike.collision_timer = bike.collision_timer > 1 ? bike.collision_timer - 1 : 0;
  wheel_timing(bike, clock);
  crash_check(bike, clock);
  if (bike.crash_timer > 0) crash_step(bike);

  // The assists may change these for this tic only.
  float sit_dab = bike.controls[sit_dab_control];
  float front_brake = bike.controls[front_brake_control];
  float rear_brake = bike.controls[rear_brake_control];

  back_up_and_dab(bike, clock, gate_drop_tic);
  rider_spring_step(bike);
  fork_step(bike);
  shock_step(bike);
  if (bike.arcade == 0)
    steering_controller(terrain, bike);
  else if (bike.crash_timer <= 0)
    arcade_handling(terrain, bike);
  drivetrain_step(bike, clock);
  steering_damping_torque(bike);
  // Skipped while crashed and until clock passes 1.
  if (clock > 1 && bike.crash_timer <= 0) joint_drift_compensation(bike);
  dab_support(terrain, bike, clock);

  // The controls read before the assists are written back, clamped to 0 ... 1, so any change an
  // assist made lasts this tic only. Sit-dab is forced to 0 while crashed.
  bike.controls[sit_dab_control] = bike.crash_timer > 0 ? 0 : clamp01(sit_dab);
  bike.controls[front_brake_control] = clamp01(front_brake);
  bike.controls[rear_brake_control] = clamp01(rear_brake);

  foot_animation_step(terrain, bike);
  const dReal* rv = dBodyGetLinearVel(bike.bodies[body_rider]);
  // The double modulo keeps the slot in 0 ... 3 for a negative clock: for -5, -5 % 4 = -1, then +4
  // and % 4 give 3.
  float* history = bike.rider_velocity_history[((clock % 4) + 4) % 4];
  history[0] = float(rv[0]), history[1] = float(rv[1]), history[2] = float(rv[2]);
}
