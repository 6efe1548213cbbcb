/*
 * Detects the rider being thrown off, runs the crash, and moves the feet. crash_check compares the
 * rider's speed and acceleration against the frame's, with a tolerance that dips after a long
 * drop, and calls start_crash, which unhooks the rider mount, seeds both feet from their bike
 * points and sets crash_timer. crash_step then runs each tic: tethers hold hands to grips, the
 * timer counts down only while the rider is slow, recovery_tethers reel the rider onto the seat,
 * and at zero the rider is placed and remounted. foot_animation_step pins the feet to the bike
 * normally and simulates them loose while crashed.
 */
#include "sim/crashes.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/contact_joint.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/terrain.h"

namespace {

float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// Delay per crash count, each kept within 0..max_knockout_tics by set_knockout_delays.
int g_knockout[knockout_entries];

void point_velocity(dBodyID body, const float p[3], float v[3]) {
  dVector3 out;
  dBodyGetPointVel(body, p[0], p[1], p[2], out);
  v[0] = float(out[0]), v[1] = float(out[1]), v[2] = float(out[2]);
}

void rel_point(dBodyID body, const float p[3], float out[3]) {
  dVector3 w;
  dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
  out[0] = float(w[0]), out[1] = float(w[1]), out[2] = float(w[2]);
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Points on the bike the rider's feet and hands reach, in body axes.
const float hip_point[3] = {0, -0.570887f, 0.670607f};
const float behind_grips[3] = {0, 1.145f, 10.753f};

// Where the dabbing foot goes at full extension, from its peg, in frame axes (outward x per side).
const float dab_reach[3] = {0.6f, -1.2f, -0.5f};

}  // namespace

void set_knockout_delays(const int* delays, int count) {
  for (int k = 0; k < knockout_entries; ++k) {
    // Entries past count, or all of them when delays is null, become 0.
    int d = delays && k < count ? delays[k] : 0;
    g_knockout[k] = d < 0 ? 0 : (d > max_knockout_tics ? max_knockout_tics : d);
  }
}

int knockout_delay(int crash_count) {
  // Counts above the last entry reuse it, so crash 16 and later take entry 15's delay.
  return g_knockout[crash_count < 0 ? 0 : (crash_count > knockout_entries - 1 ? knockout_entries - 1 : crash_count)];
}

float crash_tolerance(const BikeState& bike, int clock) {
  // Without a landing after the descent began, the full tolerance applies.
  if (bike.descent_tic > bike.landing_tic) return 1.5f;
  const float h = float(seconds_per_tic);
  float descent = float(bike.landing_tic - bike.descent_tic) * h;
  float since = float(clock - bike.landing_tic) * h;
  // f1 rises from 0 at a 0.559 s descent and reaches 1 by about 0.685 s; f2 is 1 for the first
  // 0.125 s after landing and falls to 0 at 0.25 s. Only when both are 1 does the tolerance drop
  // all the way to 1.
  float f1 = clampf((descent - 0.559f) * 7.9365087f, 0, 1);
  float f2 = clampf((since - 0.25f) * -8, 0, 1);
  return 1.5f - 0.5f * f1 * f2;
}

void crash_check(BikeState& bike, int clock) {
  // Nothing is checked during a crash or in arcade mode.
  if (bike.crash_timer != 0 || bike.arcade != 0) return;
  float f = crash_tolerance(bike, clock);
  dBodyID rider = bike.bodies[body_rider];
  const dReal* p = dBodyGetPosition(rider);
  const dReal* v = dBodyGetLinearVel(rider);
  dVector3 frame_v;
  dBodyGetPointVel(bike.bodies[body_frame], p[0], p[1], p[2], frame_v);
  float d[3] = {float(v[0] - frame_v[0]), float(v[1] - frame_v[1]), float(v[2] - frame_v[2])};
  float limit = crash_speed_per_tolerance * f;
  // At f = 1.5 the relative speed limit is 46.5 ft/s; comparing squares avoids a square root.
  if (dot3(d, d) > limit * limit) {
    start_crash(bike);
    return;
  }
  // The slot for this clock modulo 4 (kept non-negative) is read, and the change is scaled by
  // 0.25/h, i.e. spread over four tics. Adding 32 to y cancels the 32 ft/s² of gravity that
  // foot_animation_step also uses, so plain free fall reads as no acceleration.
  const float* old = bike.rider_velocity_history[((clock % 4) + 4) % 4];
  const float scale = float(0.25 / seconds_per_tic);
  float a[3] = {(float(v[0]) - old[0]) * scale, (float(v[1]) - old[1]) * scale + 32, (float(v[2]) - old[2]) * scale};
  float impact = crash_acceleration_per_tolerance * f;
  // At f = 1.5 the acceleration limit is 2064 ft/s².
  if (dot3(a, a) > impact * impact) start_crash(bike);
}

void start_crash(BikeState& bike) {
  if (bike.crash_timer > 0 || !bike.occupied) return;
  // Attaching the mount joint to none on both sides detaches it, freeing the rider body.
  dJointAttach(bike.joints[joint_rider_mount], nullptr, nullptr);
  float feet[2][3];
  // The feet start where they sat on the bike, moving with the rider body, so the loose-foot
  // simulation continues from there.
  rider_foot_points(bike, feet);
  for (int k = 0; k < 2; ++k) {
    memcpy(bike.feet[k].position, feet[k], sizeof feet[k]);
    point_velocity(bike.bodies[body_rider], feet[k], bike.feet[k].velocity);
  }
  // 512 tics of recovery follow the knockout delay; crash_count is raised afterwards, so the first
  // crash uses entry 0.
  bike.crash_timer = knockout_delay(bike.crash_count) + 512;
  bike.crash_count += 1;
}

dJointID tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float length) {
  float pa[3], pb[3];
  rel_point(a, point_a, pa);
  rel_point(b, point_b, pb);
  // d runs from a's point to b's and is passed unnormalised as the contact normal with a first, so
  // a is pulled toward b by the excess over length.
  float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  float l2 = dot3(d, d);
  // The negated test also returns none for a NaN distance.
  if (!(l2 > length * length)) return nullptr;
  // The normal keeps its length (the distance); the joint pulls the points together.
  return soft_contact(a, b, pa, d, sqrtf(l2) - length, 5000, 500, contact_mode_spring, 0);
}

void recovery_tethers(BikeState& bike) {
  const BikeType& t = type_of(bike);
  // slack is 5 at timer 512 and shrinks to 0 by timer 128: at 320 it is 5 · 192/384 = 2.5, so the
  // rider is drawn in gradually.
  float slack = 5 * clampf(float(bike.crash_timer - 128) / 384, 0, 1);
  // The seat in frame axes, taken from the type's rider and frame positions; crash_step puts the
  // rider at this point when the timer ends.
  float seat[3] = {t.rider_pos[0] - t.frame_pos[0], t.rider_pos[1] - t.frame_pos[1], t.rider_pos[2] - t.frame_pos[2]};
  dBodyID frame = bike.bodies[body_frame], rider = bike.bodies[body_rider];
  const float centre[3] = {0, 0, 0};
  tether(frame, seat, rider, centre, slack);
  for (float side : {-5.0f, 5.0f}) {
    float on_frame[3] = {seat[0] + side, seat[1] + 10, seat[2]};
    float on_rider[3] = {side, 10, 0};
    tether(frame, on_frame, rider, on_rider, slack);
  }
  // The foot reaches for its peg only from timer 319 down.
  if (bike.crash_timer > 319) return;
  // The foot on the low side finds its peg.
  int k = frame_lean(bike) < 0 ? 0 : 1;
  float target[3];
  rel_point(frame, t.pose.pegs[k], target);
  FootState& foot = bike.feet[k];
  float d[3] = {target[0] - foot.position[0], target[1] - foot.position[1], target[2] - foot.position[2]};
  if (!(dot3(d, d) > 0)) return;
  // w = 32d capped at length 1, then times 4: the foot moves at 128 times its distance but never
  // faster than 4 ft/s, so 0.01 ft away gives 1.28 ft/s.
  float w[3] = {32 * d[0], 32 * d[1], 32 * d[2]};
  float l = sqrtf(dot3(w, w));
  if (l > 1)
    for (float& x : w) x /= l;
  for (int m = 0; m < 3; ++m) foot.velocity[m] = 4 * w[m];
}

void crash_step(BikeState& bike) {
  const BikeType& t = type_of(bike);
  dBodyID rider = bike.bodies[body_rider], frame = bike.bodies[body_frame], fork = bike.bodies[body_fork_upper];
  const dReal* v = dBodyGetLinearVel(rider);
  // A squared speed of 4 is 2 ft/s; above that the timer holds, so the knockout delay and recovery
  // count only slow tics.
  if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 4) {
    // Arm slack of 2.05 · 0.875 ≈ 1.79 ft between each hand and its grip.
    const float arm = (0.9f + 1.15f) * 0.875f;
    tether(rider, t.pose.hands[0], fork, t.pose.grips[0], arm);
    tether(rider, t.pose.hands[1], fork, t.pose.grips[1], arm);
    // The hip tether to behind the grips acts only while the timer is above 511, before recovery
    // begins.
    if (bike.crash_timer > 511) tether(rider, hip_point, fork, behind_grips, 8);
    ShapeInstance& body = bike.shapes[body_rider];
    // The rider's spheres collide with the frame and upper fork only here, while crashed and
    // moving; a rider without a shape skips this.
    if (body.shape) {
      const dReal* rp = dBodyGetPosition(rider);
      const dReal* rr = dBodyGetRotation(rider);
      for (BikeBody part : {body_frame, body_fork_upper}) {
        dBodyID b = bike.bodies[part];
        shape_shape_contacts(bike.shapes[part], b, dBodyGetPosition(b), dBodyGetRotation(b), body, rider, rp, rr,
                             contact_joint_mode);
      }
    }
  } else {
    bike.crash_timer -= 1;
  }
  // Below 512 the seat tethers pull; from 319 the low-side foot also heads for its peg.
  if (bike.crash_timer < 512) recovery_tethers(bike);
  // At zero the rider body is set straight onto the seat point with the frame's rotation before
  // the mount joint is reattached.
  if (bike.crash_timer == 0) {
    dVector3 seat;
    dBodyGetRelPointPos(frame, t.rider_pos[0] - t.frame_pos[0], t.rider_pos[1] - t.frame_pos[1],
                        t.rider_pos[2] - t.frame_pos[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    attach_rider_mount(bike);
  }
}

void rider_foot_points(const BikeState& bike, float feet[2][3]) {
  const BikeType& t = type_of(bike);
  dBodyID frame = bike.bodies[body_frame];
  float extension = clampf(bike.controls[dab_extension_control], 0, 1);
  // Index 0 dabs when lean ≥ 0, otherwise index 1.
  int dabbing = frame_lean(bike) >= 0 ? 0 : 1;  // the foot on the low side
  for (int k = 0; k < 2; ++k) {
    float p[3] = {t.pose.pegs[k][0], t.pose.pegs[k][1], t.pose.pegs[k][2]};
    if (k == dabbing) {
      // The outward push follows the peg's side: a peg at negative x is pushed further negative.
      float out = p[0] < 0 ? -dab_reach[0] : dab_reach[0];
      // At extension 0.5 the dabbing foot moves 0.3 ft outward, 0.6 ft down in y and 0.25 ft
      // toward negative z.
      p[0] += out * extension, p[1] += dab_reach[1] * extension, p[2] += dab_reach[2] * extension;
    }
    rel_point(frame, p, feet[k]);
  }
}

void foot_animation_step(const Terrain& terrain, BikeState& bike) {
  const float h = float(seconds_per_tic);
  float& extension = bike.controls[dab_extension_control];
  // The extension decays by 4 per second, so a dab lasts only while dab_support keeps raising it.
  extension = fmaxf(extension - 4 * h, 0);
  dBodyID rider = bike.bodies[body_rider];
  // Not crashed: the feet are pinned to the bike points and take the rider body's velocity there,
  // ready for a crash.
  if (bike.crash_timer <= 0) {
    float feet[2][3];
    rider_foot_points(bike, feet);
    for (int k = 0; k < 2; ++k) {
      memcpy(bike.feet[k].position, feet[k], sizeof feet[k]);
      point_velocity(rider, feet[k], bike.feet[k].velocity);
    }
    return;
  }
  const BikeType& t = type_of(bike);
  for (FootState& foot : bike.feet)
    for (int m = 0; m < 3; ++m) foot.position[m] += foot.velocity[m] * h;
  float hips[2][3];
  rel_point(rider, t.pose.hips[0], hips[0]);
  rel_point(rider, t.pose.hips[1], hips[1]);
  // Each foot may be as far from its hip as the sum of both leg segment lengths.
  const float leg = t.pose.leg_lengths[0] + t.pose.leg_lengths[1];
  dVector3 down;
  dBodyVectorToWorld(rider, 0, -1, 0, down);
  float n[3] = {float(down[0]), float(down[1]), float(down[2])};
  // A plane one foot below the first hip along the rider's down axis n; a foot on its upper side
  // is pushed back onto it below.
  float o[3] = {hips[0][0] + n[0], hips[0][1] + n[1], hips[0][2] + n[2]};
  for (int k = 0; k < 2; ++k) {
    FootState& foot = bike.feet[k];
    float* p = foot.position;
    float* v = foot.velocity;
    v[1] -= 32 * h;
    // Ground is 0.25 ft above the terrain; a foot that reaches it stops dead.
    float ground = terrain_height(terrain, p[0], p[2]) + 0.25f;
    if (p[1] < ground) {
      p[1] = ground;
      v[0] = v[1] = v[2] = 0;
    }
    // The velocity loses 1/16 each tic.
    for (float& x : foot.velocity) x *= 0.9375f;
    const float* hip = hips[k];
    float d[3] = {p[0] - hip[0], p[1] - hip[1], p[2] - hip[2]};
    float l = sqrtf(dot3(d, d));
    // A foot beyond the leg length is put back on the sphere around the hip, and its velocity
    // along the leg is replaced by the rider body's velocity there, keeping the sideways part.
    if (l >= leg && l > 0) {
      float u[3] = {d[0] / l, d[1] / l, d[2] / l};
      for (int m = 0; m < 3; ++m) p[m] = hip[m] + leg * u[m];
      float body_v[3];
      point_velocity(rider, p, body_v);
      float along = dot3(v, u), wanted = dot3(body_v, u);
      for (int m = 0; m < 3; ++m) v[m] += (wanted - along) * u[m];
    }
    float side = (p[0] - o[0]) * n[0] + (p[1] - o[1]) * n[1] + (p[2] - o[2]) * n[2];
    if (side < 0) {
      for (int m = 0; m < 3; ++m) p[m] -= n[m] * side;
      float body_v[3];
      point_velocity(rider, p, body_v);
      // The same velocity matching as at the leg limit, along n at the plane.
      float along = dot3(v, n), wanted = dot3(body_v, n);
      for (int m = 0; m < 3; ++m) v[m] += (wanted - along) * n[m];
    }
    // A position that went bad starts again at the hip.
    if (!std::isfinite(p[0] + p[1] + p[2]) || !std::isfinite(v[0] + v[1] + v[2])) {
      memcpy(p, hip, sizeof hips[k]);
      v[0] = v[1] = v[2] = 0;
    }
  }
}
