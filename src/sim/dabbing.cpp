/*
 * Gives the rider low-speed help: walking the bike backward, dabbing a foot, and turning and
 * righting a fallen bike. back_up_and_dab runs before the springs and sets controls, brakes and
 * servo forces; dab_support runs later, grows the dab extension and applies a roll torque toward a
 * small roll rate against the current lean. Realigning asks the race through g_realign_hooks and
 * turns the bike with a yaw motor made in the contact group. Forces are added directly to the ODE
 * bodies.
 */
#include "sim/dabbing.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/terrain.h"

namespace {

constexpr float pi = float(M_PI);

float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

bool touching(const WheelContact& wheel) { return wheel.depth > 0; }
bool crashed(const BikeState& bike) { return bike.crash_timer > 0; }

// An angular motor about the world y axis between frame and world, driving yaw rate toward
// velocity with at most fmax; it is made in the contact group, like the tic's contacts.
void yaw_motor(BikeState& bike, float velocity, float fmax) {
  if (!std::isfinite(velocity) || !std::isfinite(fmax)) return;
  dJointID motor = dJointCreateAMotor(g_physics.world, g_physics.contact_group);
  dJointAttach(motor, bike.bodies[body_frame], nullptr);
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, 0, 1, 0);
  dJointSetAMotorParam(motor, dParamVel, velocity);
  dJointSetAMotorParam(motor, dParamFMax, fmax);
}

// Realigning needs a timed track, a rider past the first checkpoint and not
// finished: the race knows.
bool realign_allowed(const BikeState& bike) { return g_realign_hooks.allowed && g_realign_hooks.allowed(bike); }

// Turns a fallen bike toward the target. False when the roll torque toward
// upright should not follow.
bool realign(BikeState& bike) {
  // Returning true lets the usual roll torque run when auto-align is off, the rider backs up, or
  // there is no target.
  if (!(bike.flags & flag_auto_align) || bike.controls[back_up_control] > 0.125f) return true;
  float target[3];
  if (!realign_target(bike, target)) return true;
  dBodyID frame = bike.bodies[body_frame];
  const dReal* p = dBodyGetPosition(frame);
  float d[3] = {target[0] - float(p[0]), target[1] - float(p[1]), target[2] - float(p[2])};
  const dReal* r = dBodyGetRotation(frame);
  // The world x and z parts of the frame's z axis; under 1/32 in length the axis is nearly
  // vertical and gives no heading.
  float zx = float(r[2]), zz = float(r[10]);
  if (zx * zx + zz * zz <= 1.0f / 1024) return true;
  float l = sqrtf(zx * zx + zz * zz);
  float nx = zx / l, nz = zz / l;
  // ahead and side are the target offset along and across that heading; the motor turns at π/2
  // rad/s toward the target's side.
  float ahead = nx * d[0] + nz * d[2];
  float side = nz * d[0] - nx * d[2];
  float mass = bike.total_mass;
  float velocity = side < 0 ? pi / 2 : -pi / 2;
  // With the target in the narrow cone on the negative side of the heading, the yaw force is
  // scaled by |side| / (0.25|ahead|): ahead -8, side 1 gives half of 320 · mass.
  if (ahead < 0 && fabsf(side) < -0.25f * ahead) {
    yaw_motor(bike, velocity, 320 * mass * fabsf(side / (0.25f * ahead)));
    return true;
  }
  yaw_motor(bike, velocity, 320 * mass);
  // Lift the bike on its touching wheels so that it can pivot.
  if (touching(bike.front_contact)) dBodyAddForce(bike.bodies[body_front_wheel], 0, 32 * mass, 0);
  if (touching(bike.rear_contact)) dBodyAddForce(bike.bodies[body_rear_wheel], 0, 32 * mass, 0);
  return false;
}

// Lean beyond which the dab torque acts on its own, at frame speed s.
float lean_threshold(float s, float max_dab, float roll_limit) {
  // At or above max_dab theta is 2π; at 15 ft/s or below it is (1 - (1 - s²/m²)^32) of roll_limit;
  // between, it ramps from roll_limit at 15 ft/s to 2π at max_dab. The result is widened by a
  // quarter.
  float m2 = max_dab * max_dab, s2 = s * s;
  float theta;
  // This order keeps the last division away from a zero denominator.
  if (s == 0)
    theta = 0;
  else if (s2 >= m2)
    theta = 2 * pi;
  else if (s <= 15)
    theta = (1 - powf(1 - clampf(s2 / m2, 0, 1), 32)) * roll_limit;
  else
    theta = roll_limit + (2 * pi - roll_limit) * clampf((s2 - 225) / (m2 - 225), 0, 1);
  return theta * 1.25f;
}

}  // namespace

void velocity_servo(dBodyID body, float force, const float target[3]) {
  const dReal* v = dBodyGetLinearVel(body);
  float d[3] = {float(v[0]) - target[0], float(v[1]) - target[1], float(v[2]) - target[2]};
  float l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // Differences under 0.25 ft/s are ignored; the force ramps from 0 there to full at 1.5 ft/s
  // ((1.5 - 0.25) · 0.8 = 1). The vertical difference counts in the magnitude, but only x and z
  // are pushed.
  if (!(l2 >= 1.0f / 16)) return;
  float l = sqrtf(l2);
  float k = clampf((l - 0.25f) * 0.8f, 0, 1) * force / l;
  if (!std::isfinite(k)) return;
  dBodyAddForce(body, -d[0] * k, 0, -d[2] * k);
}

RealignHooks g_realign_hooks;

bool realign_target(const BikeState& bike, float target[3]) {
  // With no hook the answer is false; a target with any non-finite coordinate counts as none.
  if (!g_realign_hooks.target || !g_realign_hooks.target(bike, target)) return false;
  return std::isfinite(target[0]) && std::isfinite(target[1]) && std::isfinite(target[2]);
}

void back_up_and_dab(BikeState& bike, int clock, int gate_drop_tic) {
  float s = frame_speed(bike);
  float* c = bike.controls;
  if (c[back_up_control] > 0 && s < 5) {
    // p rises from 0 to 1 and back over each 128-tic period, peaking mid-period, which gives the
    // walk its pulse.
    float p = (1 - cosf(float(((clock % 128) + 128) % 128) * 2 * pi / 127)) / 2;
    // Before the start the bike only moves in one of every four 128-tic periods.
    if (clock < ((gate_drop_tic + 128) & ~127) && (clock & 384) != 0) p = 0;
    c[sit_dab_control] = crashed(bike) ? 0 : 1;
    const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
    // Target velocity is 4p ft/s along the frame's z axis, the third column of the rotation.
    float target[3] = {4 * p * float(r[2]), 4 * p * float(r[6]), 4 * p * float(r[10])};
    velocity_servo(bike.bodies[body_frame], 2000, target);
    // Steering turns the bike by the same pulse, with the steer input's sign inverted.
    yaw_motor(bike, -c[steer_control] * p * pi / 2, 2000);
    return;
  }
  if (!(bike.flags & flag_auto_dab) || s > bike.stability[max_dab_speed]) return;
  float lean = fabsf(frame_lean(bike));
  // Above 15 ft/s auto dab needs a lean of at least π/4 · (s - 15)/15: π/8 at 22.5 ft/s.
  if (s > 15 && lean < pi / 4 * clampf((s - 15) / 15, 0, 1)) return;
  bool idle = c[throttle_control] == 0 || c[clutch_control] == 0;
  if (idle || s < 5 || lean > pi / 16)
    c[sit_dab_control] = crashed(bike) ? 0 : fmaxf(clampf(1 - s / bike.stability[max_dab_speed], 0, 1), c[sit_dab_control]);
  // Stopped, idle and on both wheels, the bike is braked and held still horizontally.
  if (s < 5 && idle && touching(bike.front_contact) && touching(bike.rear_contact)) {
    c[front_brake_control] = 1;
    c[rear_brake_control] = 1;
    const float still[3] = {0, 0, 0};
    velocity_servo(bike.bodies[body_frame], 1000, still);
  }
}

void dab_support(const Terrain& terrain, BikeState& bike, int) {
  float* c = bike.controls;
  const float h = float(seconds_per_tic);
  if (crashed(bike)) {
    // While crashed the extension grows at 8 per second, outpacing the 4 per second decay in
    // foot_animation_step.
    c[dab_extension_control] = fminf(c[dab_extension_control] + 8 * h, 1);
    return;
  }
  if (c[sit_dab_control] == 0) return;
  const BikeType& t = type_of(bike);
  if (!touching(bike.front_contact)) {
    const dReal* p = dBodyGetPosition(bike.bodies[body_rider]);
    float centre[3] = {float(p[0]), float(p[1]), float(p[2])};
    // reach is the type's rider height plus one foot.
    float reach = t.rider_pos[1] + 1;
    // Ground straight below within reach settles it; only otherwise search every triangle.
    TerrainContact contact;
    if (!(centre[1] - terrain_height(terrain, centre[0], centre[2]) < reach) &&
        !sphere_terrain_contact(terrain, centre, reach, contact))
      return;
  }
  float s = frame_speed(bike);
  float lean = frame_lean(bike);
  float abs_lean = fabsf(lean);
  if (s > bike.stability[max_dab_speed]) return;
  // Above 15 ft/s a dab needs both wheels down and a lean of at least 0.5890486 rad.
  if (s > 15 && !(touching(bike.front_contact) && touching(bike.rear_contact) && abs_lean >= 0.5890486f)) return;
  c[dab_extension_control] = fminf(c[dab_extension_control] + 8 * h, 1);
  // Arcade bikes get the extension but no torque.
  if (bike.arcade) return;
  if (s >= 5) {
    if (bike.collision_timer > 0) return;
  } else if (abs_lean > pi / 8 && abs_lean < 1.0995574f && realign_allowed(bike)) {
    if (!realign(bike)) return;
  }

  float roll = frame_roll_rate(bike);
  // The target roll rate is π/8 against the lean, scaled down below π/16 (lean π/32 gives π/16); q
  // is ±400 only while the roll rate has not reached it, and tapers below a lean of π/32.
  float target = lean >= 0 ? -pi / 8 : pi / 8;
  if (abs_lean < pi / 16) target *= abs_lean * 16 / pi;
  float q = 0;
  if (target > 0 && target > roll) q = -400;
  if (target < 0 && target < roll) q = 400;
  if (abs_lean < pi / 32) q *= abs_lean * 32 / pi;

  if (c[back_up_control] < 0.125f || s > 5) {
    // g is how far the lean exceeds theta, over 0.25 rad; below theta the torque acts only as far
    // as steering of the sign sigma picks allows, with k 0 up to steer 0.5 and 1 at steer 1.
    float theta = lean_threshold(s, bike.stability[max_dab_speed], bike.stability[roll_limit_angle]);
    float sigma = target >= 0 ? -c[steer_control] : c[steer_control];
    float k = clampf(2 * sigma - 1, 0, 1);
    float g = clampf((abs_lean - theta) / 0.25f, 0, 1);
    q *= g + (1 - g) * k;
    if (s > 5) q *= bike.dab_torque_scale;
  }
  if (q == 0 || !std::isfinite(q)) return;
  dBodyID frame = bike.bodies[body_frame];
  const dReal* r = dBodyGetRotation(frame);
  // Mostly upright means the frame's y axis keeps a world-y component of at least 0.707; forces
  // act 4 ft up the frame's y axis.
  if (r[5] >= 0.707) {
    // A push sideways at shoulder height with a little lift.
    dBodyAddForceAtRelPos(frame, 0, fabsf(q) / 8, 0, 0, 4, 0);
    dBodyAddRelForceAtRelPos(frame, q, 0, 0, 0, 4, 0);
  } else {
    // Lying over: the rider lifts the bike.
    dBodyAddForceAtRelPos(frame, 0, fabsf(q), 0, 0, 4, 0);
  }
}
