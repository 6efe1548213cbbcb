/*
 * Each tic, builds a soft ODE contact joint for every wheel that touches the terrain, taking its
 * friction and rolling resistance from the surface under the contact point. tire_contact fills the
 * wheel's contact fields, then calls friction_coefficient for the joint's mu, tire_softness for
 * its spring and damping, and rolling_resistance for a drag force added to the wheel body. The
 * joint writes its forces into the wheel's feedback record, which is cleared just before the joint
 * is made.
 */
#include "sim/tires.h"

#include <cmath>
#include <cstring>

#include "sim/collision.h"
#include "sim/contact_joint.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

// A NaN fails the first test and comes out as 0.
float clamp01(float v) { return !(v >= 0) ? 0 : (v > 1 ? 1 : v); }

}  // namespace

// Walks the surface's points in order until an unused entry or the first speed above the key. For
// slip functions other than 1 and 2 both sides are squared, so the result is linear in sigma
// squared and the sign of sigma does not matter. Example, squared: points (1, 0.8) and (3, 0.4),
// sigma 2 gives key 4, stops at i 1 since 9 > 4, t = (4 - 1) / (9 - 1) = 0.375, mu = 0.65; the
// linear form would give 0.6.
float friction_coefficient(const SurfaceType& s, float sigma) {
  bool squared = s.slip_function != 1 && s.slip_function != 2;
  float key = squared ? sigma * sigma : sigma;
  int i = 0;
  while (i < max_friction_points) {
    float speed = s.friction[i].speed;
    if (speed == unused_friction_speed || (squared ? speed * speed : speed) > key) break;
    ++i;
  }
  // Below the first point, or with no used point at all, the first coefficient holds.
  if (i == 0) return s.friction[0].coefficient;
  // Past the last used point the last coefficient holds flat.
  if (i == max_friction_points || s.friction[i].speed == unused_friction_speed) return s.friction[i - 1].coefficient;
  float s0 = s.friction[i - 1].speed, s1 = s.friction[i].speed;
  float t = squared ? (key - s0 * s0) / (s1 * s1 - s0 * s0) : (key - s0) / (s1 - s0);
  t = clamp01(t);
  return s.friction[i - 1].coefficient + t * (s.friction[i].coefficient - s.friction[i - 1].coefficient);
}

// The table ends at the first point with c of 0. Coefficients a and b are interpolated by speed,
// then the result runs linearly from a at penetration fraction 0 to b at 1; example a 2, b 6 at x
// 0.25 gives 3.
float rolling_resistance(const SurfaceType& s, float speed, float x) {
  const RollResistPoint* p = s.roll_resist;
  int i = 0;
  while (i < max_roll_resist_points && p[i].c != 0 && !(p[i].c > speed)) ++i;
  float a, b;
  if (i == 0) {
    a = p[0].a, b = p[0].b;
  } else if (i == max_roll_resist_points || p[i].c == 0) {
    a = p[i - 1].a, b = p[i - 1].b;
  } else {
    float t = clamp01((speed - p[i - 1].c) / (p[i].c - p[i - 1].c));
    a = p[i - 1].a + t * (p[i].a - p[i - 1].a);
    b = p[i - 1].b + t * (p[i].b - p[i - 1].b);
  }
  return (b - a) * x + a;
}

// Depth is taken as a fraction of the radius capped at 1, and both values grow with its cube: k
// runs 1000 to 25000 and c 200 to 2500. Example: depth half the radius gives cube 0.125, k 4000
// and c 487.5.
void tire_softness(float depth, float tire_radius, float& k, float& c) {
  float x = fminf(depth / tire_radius, 1);
  float cube = x * x * x;
  k = 1000 + 24000 * cube;
  c = 200 + 2300 * cube;
}

bool tire_contact(const Terrain& terrain, WheelContact& wheel, float friction_scale) {
  TerrainContact geometry;
  // Only depth is reset here; the other contact fields keep their previous values.
  if (!wheel_terrain_contact(terrain, wheel, geometry)) {
    wheel.depth = 0;
    return false;
  }
  memcpy(wheel.position, geometry.point, sizeof wheel.position);
  memcpy(wheel.normal, geometry.normal, sizeof wheel.normal);
  wheel.depth = geometry.depth;
  dBodyID body = wheel.body;
  const float* p = wheel.position;
  dVector3 pv;
  // The point velocity includes the wheel's spin, so a freely rolling wheel gives a contact speed
  // near zero.
  dBodyGetPointVel(body, p[0], p[1], p[2], pv);
  float* v = wheel.velocity;
  v[0] = float(pv[0]), v[1] = float(pv[1]), v[2] = float(pv[2]);
  const float* n = wheel.normal;
  float speed = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);

  const SurfaceType& surface = surface_type_at(terrain, p[0], p[2]);
  float sigma = speed;
  // For slip function 2, sigma is the contact velocity's component along the velocity the point
  // would have with the spin about the body's x axis (column 0 of the rotation) removed, clamped
  // to plus or minus speed. A locked wheel sliding at 10 has no spin, so u equals v and sigma is
  // 10. The 1/16 floor keeps the division by speed away from zero.
  if (surface.slip_function == 2 && speed >= 0.0625f) {
    // The contact point's velocity as if the wheel did not spin.
    const dReal* r = dBodyGetRotation(body);
    const dReal* w = dBodyGetAngularVel(body);
    const dReal* c = dBodyGetPosition(body);
    const dReal* lv = dBodyGetLinearVel(body);
    float axis[3] = {float(r[0]), float(r[4]), float(r[8])};
    float spin = float(w[0]) * axis[0] + float(w[1]) * axis[1] + float(w[2]) * axis[2];
    float wp[3] = {float(w[0]) - axis[0] * spin, float(w[1]) - axis[1] * spin, float(w[2]) - axis[2] * spin};
    float arm[3] = {p[0] - float(c[0]), p[1] - float(c[1]), p[2] - float(c[2])};
    float u[3] = {float(lv[0]) + wp[1] * arm[2] - wp[2] * arm[1], float(lv[1]) + wp[2] * arm[0] - wp[0] * arm[2],
                  float(lv[2]) + wp[0] * arm[1] - wp[1] * arm[0]};
    float along = (v[0] * u[0] + v[1] * u[1] + v[2] * u[2]) / speed;
    sigma = fminf(fmaxf(along, -speed), speed);
  }
  float mu = friction_coefficient(surface, sigma) * friction_scale;

  float k, c;
  tire_softness(wheel.depth, wheel.tire_radius, k, c);

  // The first friction direction lies across the slide, so the second, which
  // ODE takes as normal x fdir1, lies along it.
  float f[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};
  // When the slide is slow or nearly along the normal (cross product squared under 1/1024), the
  // normal crossed with the axle, turned from body to world axes, is used instead.
  if (f[0] * f[0] + f[1] * f[1] + f[2] * f[2] < 1.0f / 1024) {
    dVector3 axle;
    dBodyVectorToWorld(body, wheel.axle[0], wheel.axle[1], wheel.axle[2], axle);
    float a[3] = {float(axle[0]), float(axle[1]), float(axle[2])};
    f[0] = n[1] * a[2] - n[2] * a[1], f[1] = n[2] * a[0] - n[0] * a[2], f[2] = n[0] * a[1] - n[1] * a[0];
  }
  float fl = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  int mode = contact_mode_soft;
  // If both cross products vanish, the FDir1 flag is left off and ODE chooses its own friction
  // directions.
  if (fl > 0) {
    f[0] /= fl, f[1] /= fl, f[2] /= fl;
    mode |= dContactFDir1;
  }
  memset(&wheel.feedback, 0, sizeof wheel.feedback);
  soft_contact(body, nullptr, p, n, wheel.depth, k, c, mode, mu, f, &wheel.feedback);

  // Rolling resistance, fading out linearly below 1 ft/s.
  float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
  // Only the velocity in the contact plane is resisted.
  float vt[3] = {v[0] - n[0] * vn, v[1] - n[1] * vn, v[2] - n[2] * vn};
  float s = sqrtf(vt[0] * vt[0] + vt[1] * vt[1] + vt[2] * vt[2]);
  float resistance = rolling_resistance(surface, s, fminf(wheel.depth / wheel.tire_radius, 1));
  // Above 1 the force has the full resistance against the tangential direction; below, it is
  // resistance times speed, so at 0.5 it is half.
  float scale = s > 1 ? resistance / s : resistance;
  // A non-finite scale from the tables adds no force.
  if (std::isfinite(scale)) dBodyAddForce(body, -vt[0] * scale, -vt[1] * scale, -vt[2] * scale);
  return true;
}
