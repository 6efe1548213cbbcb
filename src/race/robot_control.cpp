/*
 * Rides a robot's bike one tic at a time. robot_control first measures the bike into a Riding
 * record: chassis position and velocity, horizontal motion frame, lean, load and turn radius. It
 * then moves the target along the robot's path of line points and appends the next line when the
 * path runs short. Finally it sets the controls through one of three modes: the start procedure
 * until launch, recovery riding while recovery is above 0, or normal riding, which turns path
 * speed and a lean demand, limited by traffic and grip, into throttle, brakes and steering.
 * place_robot resets the RobotState kept between tics.
 */
#include "race/robot_control.h"

#include <cmath>
#include <cstring>

#include "base/tic.h"
#include "race/robot_lines.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/timing_gates.h"

namespace {

constexpr float pi = float(M_PI);
constexpr float gravity = 32;
constexpr float point_seconds = 0.25f;  // between line points
// The time returned when no jump is near. It fails every time-to-jump test in normal riding.
constexpr float no_jump = 1000000;

float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// v moved towards 0 by d (0 inside the band).
float shrink(float v, float d) { return v > d ? v - d : (v < -d ? v + d : 0); }
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(float k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(V3 a) { return sqrtf(dot(a, a)); }
V3 flat(V3 a) { return {a.x, 0, a.z}; }
V3 of(const dReal* v) { return {float(v[0]), float(v[1]), float(v[2])}; }
V3 of(const LinePoint& p) { return {p.x, p.y, p.z}; }
V3 of(const float* v) { return {v[0], v[1], v[2]}; }

// Horizontal unit forward and right of a direction; forward -z, right +x
// when it has no horizontal part.
void horizontal_frame(V3 d, V3& forward, V3& right) {
  float l = sqrtf(d.x * d.x + d.z * d.z);
  forward = l > 1e-3f ? V3{d.x / l, 0, d.z / l} : V3{0, 0, -1};
  right = {-forward.z, 0, forward.x};
}

float uniform(std::mt19937& random) { return float(random() >> 8) / 16777216.0f; }

// Everything one tic of the controller looks at.
struct Riding {
  BikeState* bike;
  RobotState* r;
  int clock;
  float t, drop;  // race time and gate drop, seconds
  bool fallen;
  V3 c;           // chassis position
  V3 velocity;
  float v;        // speed
  V3 forward;     // the chassis's forward axis (-z)
  V3 move_forward, move_right;  // horizontal frame of the motion
  float lean;
  // Vertical contact force over weight, minus one, never below 1. It scales gravity in the lean
  // and radius formulas.
  float load;
  float radius;   // current turn radius, positive to the right
};

// Indices are clamped into the path, so reads past either end return the end points. The riding
// modes run only with a non-empty path, because robot_control returns first when the target is
// past the end.
const LinePoint& point(const RobotState& r, int i) { return r.path.data[clampi(i, 0, r.path.count - 1)]; }

// The path point interpolated at a fractional index (clamped into the path).
V3 path_at(const RobotState& r, float x) {
  // A NaN index becomes 0. At x = 2.25 the result lies a quarter of the way from point 2 to point
  // 3.
  if (!(x >= 0)) x = 0;
  float last = float(r.path.count - 1);
  if (x > last) x = last;
  int i = int(x);
  float f = x - float(i);
  V3 a = of(point(r, i)), b = of(point(r, i + 1));
  return a + f * (b - a);
}

void set_controls(BikeState& b, float throttle, float clutch, float front, float rear, float steer, float sit) {
  set_throttle(b, finite_or(throttle, 0));
  set_clutch(b, finite_or(clutch, 0));
  set_front_brake(b, finite_or(front, 1));
  set_rear_brake(b, finite_or(rear, 1));
  set_steer(b, finite_or(steer, 0));
  set_sit_dab(b, finite_or(sit, 0));
}

void set_auto_shift(BikeState& b, bool on) { set_flag_bits(b, flag_auto_shift, on ? flag_auto_shift : 0); }

// One shift a tic towards the gear, releasing the lever in between.
void shift_towards(BikeState& b, int gear) {
  // A nonzero last shift is answered with 0, so gear changes alternate with releases: going from
  // gear 3 to gear 1 takes four tics.
  if (b.last_shift != 0)
    shift(b, 0);
  else if (b.gear < gear)
    shift(b, 1);
  else if (b.gear > gear)
    shift(b, -1);
}

int start_gear(const BikeState& b) { return type_of(b).gear_ratios[1] > 0 ? 1 : 0; }

void hold(Riding& m, float throttle) {
  BikeState& b = *m.bike;
  set_controls(b, m.fallen ? 0 : throttle, 0, 1, 1, 0, m.fallen ? 0 : 1);
  set_auto_shift(b, false);
  shift_towards(b, start_gear(b));
}

// The start: revving on the line, the wait for the gate and the launch.
// True while it has set the controls.
bool start_procedure(Riding& m) {
  RobotState& r = *m.r;
  BikeState& b = *m.bike;
  float t = m.t;
  std::mt19937& random = g_race.random;
  // start_timer holds the phase. 0 means unset, a positive value marks the end of an idle spell,
  // and a negative value the end of a rev. Before 5 s these alternate: the first idle ends at
  // random within 2 s, revs last 0.25 to 0.75 s, and idles last 2 to 2.5 s, but none runs past 5
  // s.
  if (r.start_timer == 0) r.start_timer = 2 * uniform(random);
  if (t < 5) {
    if (r.start_timer >= 0) {
      hold(m, 0);
      if (t > r.start_timer) r.start_timer = -(t + 0.25f + uniform(random) * 0.5f);
    } else {
      hold(m, 1);
      if (t > -r.start_timer) r.start_timer = fminf(t + 2 + uniform(random) * 0.5f, 5);
    }
    return true;
  }
  // From 5 s the timer moves to 5.125 to 5.5 s. While it is before the gate drop the bike idles,
  // and once the clock passes it the timer becomes the drop plus a delay drawn between the
  // personality's bounds. Until that time the throttle is held open.
  if (r.start_timer <= 5) r.start_timer = 5.125f + uniform(random) * 0.375f;
  if (r.start_timer < m.drop) {
    hold(m, 0);
    if (t > r.start_timer) {
      const RobotPersonality& who = robot_personalities[clampi(r.personality, 0, robot_personality_count - 1)];
      r.start_timer = m.drop + who.start_delay_min + (who.start_delay_max - who.start_delay_min) * uniform(random);
    }
    return true;
  }
  if (t < r.start_timer) {
    hold(m, 1);
    return true;
  }
  if (t < r.start_timer + 2) {
    // The launch: w rises from 0 to 1 over 0.25 s, engaging the clutch and standing the rider up.
    // Shifting turns automatic at w = 0.75. After 2 s, false hands the bike to the other modes.
    float w = clampf((t - r.start_timer) * 4, 0, 1);
    if (w < 0.75f) {
      set_auto_shift(b, false);
      shift_towards(b, start_gear(b));
    } else {
      set_auto_shift(b, true);
      shift(b, 0);
    }
    set_controls(b, m.fallen ? 0 : 1, w, 0, 0, 0, m.fallen ? 0 : 1 - w);
    return true;
  }
  return false;
}

// Speed control: the ground case of ground_speed_control, and in the air
// the throttle and rear brake that bring the nose level.
SpeedControl speed_control(const Riding& m, float target) {
  const BikeState& b = *m.bike;
  if (b.rear_contact.depth > 0) {
    const BikeType& t = type_of(b);
    return ground_speed_control(m.v, target, m.fallen, b.gear, engine_rpm(b), t.downshift_rpm);
  }
  SpeedControl s = {0, 0.125f, 0, 0};
  dBodyID frame = b.bodies[body_frame];
  const dReal* w = dBodyGetAngularVel(frame);
  dVector3 local;
  dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
  float pitch_rate = float(local[0]);  // nose rising
  float front_y = float(dBodyGetPosition(b.bodies[body_front_wheel])[1]);
  float rear_y = float(dBodyGetPosition(b.bodies[body_rear_wheel])[1]);
  // If the nose is not below the tail, or is rising, and is not pitching down faster than pi/4,
  // the rear brake goes on only with the front more than 1 above the rear and not pitching down
  // faster than pi/8. Otherwise (nose low and dropping, or pitching down fast) the throttle is
  // full unless fallen.
  if ((!(front_y < rear_y) || pitch_rate >= 0) && pitch_rate >= -pi / 4) {
    if (front_y - rear_y > 1 && pitch_rate >= -pi / 8) s.clutch = 0, s.rear_brake = 1;
  } else {
    s.throttle = m.fallen ? 0 : 1;
  }
  return s;
}

// Progress along the path: the fraction of the way past the last point
// behind the chassis.
float progress(const Riding& m) {
  const RobotState& r = *m.r;
  // n is the target clamped into 0 ... count. When point n - 1 is already behind the chassis along
  // its forward axis, the progress is n.
  int n = clampi(r.target, 0, r.path.count);
  auto ahead = [&](int i) { return dot(of(point(r, i)) - m.c, m.forward); };
  if (n >= 1 && ahead(n - 1) < 0) return float(n);
  // Back from N - 1, a bounded look: a path of many laps is not scanned whole.
  for (int i = n - 2; i >= 0 && i >= n - 64; --i) {
    float di = ahead(i);
    if (di >= 0) continue;
    float dn = ahead(i + 1);
    // The first point found behind is interpolated against the next. Ahead values of -2 and 6 at i
    // = 10 give f = 0.25 and progress 11.25. With no point behind within 64, the result is n - 64.
    float f = dn - di != 0 ? -di / (dn - di) : 0;
    return float(i + 1) + clampf(f, 0, 1);
  }
  return float(n > 64 ? n - 64 : 0);
}

// The first j in k ... k + 19 where the path is airborne at j and j + 1.
int jump_index(const RobotState& r, int k) {
  for (int j = k; j < k + 20 && j + 1 < r.path.count; ++j)
    if (r.path.data[j].speed < 0 && r.path.data[j + 1].speed < 0) return j;
  return -1;
}

float time_to_jump(const Riding& m, int k, int j) {
  if (j < 0) return no_jump;
  // Standing still a jump is as far off as its distance at 1 ft/s.
  float d = length(of(point(*m.r, k)) - m.c);
  // Example: 30 away at speed 15 with the jump 4 points on gives 2 + 1 = 3 s.
  return d / fmaxf(m.v, 1) + float(j - k) * point_seconds;
}

// The rider box of the traffic test, corners left-ahead, left-behind,
// right-behind, right-ahead, in the horizontal plane.
struct RiderBox {
  float x[4], z[4];
};

RiderBox rider_box(V3 c, V3 forward, V3 right, float ahead) {
  RiderBox b;
  const float along[4] = {ahead, -4, -4, ahead}, side[4] = {-2, -2, 2, 2};
  for (int k = 0; k < 4; ++k) {
    b.x[k] = c.x + forward.x * along[k] + right.x * side[k];
    b.z[k] = c.z + forward.z * along[k] + right.z * side[k];
  }
  return b;
}

bool edges_cross(const RiderBox& a, const RiderBox& b, int i) {
  // Edge i runs from corner i to corner i + 1, wrapping after 3, and is tested against the
  // same-numbered edge of b. Unequal signs of side at both edges mean the two segments straddle
  // each other.
  int j = (i + 1) & 3;
  auto side = [](float px, float pz, float qx, float qz, float rx, float rz) {
    return (qx - px) * (rz - pz) - (qz - pz) * (rx - px);
  };
  float s1 = side(a.x[i], a.z[i], a.x[j], a.z[j], b.x[i], b.z[i]);
  float s2 = side(a.x[i], a.z[i], a.x[j], a.z[j], b.x[j], b.z[j]);
  float s3 = side(b.x[i], b.z[i], b.x[j], b.z[j], a.x[i], a.z[i]);
  float s4 = side(b.x[i], b.z[i], b.x[j], b.z[j], a.x[j], a.z[j]);
  return (s1 >= 0) != (s2 >= 0) && (s3 >= 0) != (s4 >= 0);
}

bool boxes_touch(const RiderBox& a, const RiderBox& b) {
  for (int i = 0; i < 4; ++i)
    if (edges_cross(a, b, i)) return true;
  return false;
}

// The nearest rider whose box touches ours and who is more ahead of us than
// we are of it; -1 for none.
int rider_ahead(const Riding& m) {
  V3 c = flat(m.c);
  RiderBox mine = rider_box(c, m.move_forward, m.move_right, 4 + m.v);
  float best = 1000000;
  int found = -1;
  for (int slot = 0; slot < max_slots; ++slot) {
    const BikeState& o = g_bikes[slot];
    if (!o.occupied || &o == m.bike) continue;
    dBodyID frame = o.bodies[body_frame];
    V3 oc = flat(of(dBodyGetPosition(frame)));
    V3 ov = of(dBodyGetLinearVel(frame));
    float s = length(ov);
    V3 d = oc - c;
    float reach = 8 + m.v + s;
    if (!(d.x * d.x + d.z * d.z < reach * reach)) continue;  // the boxes cannot meet
    V3 f, rt;
    horizontal_frame(ov, f, rt);
    if (!(ov.x * ov.x + ov.z * ov.z > 0)) f = {0, 0, -1}, rt = {1, 0, 0};
    if (!boxes_touch(mine, rider_box(oc, f, rt, 4 + s))) continue;
    // A touching rider counts only when its lead along our motion exceeds ours along its motion.
    // The nearest such rider by horizontal distance wins.
    float its_lead = dot(d, m.move_forward), my_lead = dot(c - oc, f);
    float d2 = d.x * d.x + d.z * d.z;
    if (its_lead > my_lead && d2 < best) best = d2, found = slot;
  }
  return found;
}

// Traffic: the rider ahead limits the target speed.
float traffic(Riding& m, float target) {
  int other = rider_ahead(m);
  if (other < 0) return target;
  float since = fminf((m.t - m.drop), 100);
  // a weights the response. It is 0 until 3 s after the gate drop, 1 from 5 s to 20 s, then falls
  // to 0.2 from 100 s on, since the time is capped at 100.
  float a = clampf((since - 3) / 2, 0, 1) * clampf((120 - since) / 100, 0, 1);
  dBodyID frame = g_bikes[other].bodies[body_frame];
  V3 oc = of(dBodyGetPosition(frame)), ov = flat(of(dBodyGetLinearVel(frame)));
  float d = length(oc - m.c);
  // The other's speed along our turning circle, centred R0 to our right.
  V3 centre = flat(m.c) + m.radius * m.move_right;
  V3 radial = flat(oc) - centre;
  float rl = length(radial);
  V3 tangential = ov;
  if (rl > 1e-6f) tangential = ov - (dot(ov, radial) / (rl * rl)) * radial;
  float u = dot(tangential, m.move_forward) > 0 ? length(tangential) : 0;
  float gap = 12 + 8 * a;
  float slowed = target;
  // Within the gap of 12 to 20, the speed drops to between u and three quarters of u as a grows.
  if (d < gap) {
    slowed = fminf(target, (1 - a / 4) * u);
  } else if (u < target) {
    // Beyond the gap, e is how far we would run past the other, if it holds u, while braking at 5
    // down to its speed over k seconds. Example: v 20, u 10, d 20 give k = 2 and e = 30 - 40 =
    // -10. With a gap of 20, (e + gap) / 3 clamps to 1, so the target becomes u.
    float k = (m.v - u) / 5;
    float e = (m.v * k - 2.5f * k * k) - (k * u + d);
    if (e > -gap) slowed = target + (u - target) * clampf((e + gap) / 3, 0, 1);
  }
  // Any slowing clears line_ids, as a collision does in robot_control.
  if (slowed < target) memset(m.r->line_ids, 0, sizeof m.r->line_ids);
  return slowed;
}

// The lean that brings the bike onto the circle through the target.
float lean_demand(const Riding& m, V3 target, float& radius) {
  V3 d = target - m.c;
  // x points right and y ahead in the motion frame. A target behind asks for a tight circle of
  // radius 10 on its side.
  double x = dot(d, m.move_right), y = dot(d, m.move_forward);
  double r;
  if (y <= 0) {
    r = x >= 0 ? 10 : -10;
  } else {
    // Q: the point of the current circle nearest to the target; aim beyond
    // the target by twice the miss.
    double cx = m.radius, qx = 0, qy = 0;
    double tx = x - cx, ty = y, tl = sqrt(tx * tx + ty * ty);
    if (tl > 1e-9) qx = cx + fabs(cx) * tx / tl, qy = fabs(cx) * ty / tl;
    double px = x + 2 * (x - qx), py = y + 2 * (y - qy);
    if (fabs(px) < 1e-6) px = px < 0 ? -1e-6 : 1e-6;
    // The circle through the bike, tangent to the motion and through P, has this radius. Example:
    // P = (5, 20) gives 425 / 10 = 42.5 to the right. A near-zero px is kept off zero.
    r = (px * px + py * py) / (2 * px);
  }
  radius = float(r);
  return float(atan2(-double(m.v) * m.v / r, double(gravity) * m.load));
}

// The lean the ground allows at the path points ahead and in front of the
// front wheel; V drops to what the grip holds when it cut the demand.
float grip_limit(Riding& m, float phi, int k, float& target, float r_demand) {
  const RobotState& r = *m.r;
  BikeState& b = *m.bike;
  dBodyID frame = b.bodies[body_frame];
  float limited = phi;
  // Each spot narrows limited to within gamma of m.lean minus beta. beta is the ground normal's
  // tilt seen from the chassis, and gamma is the arctangent of the surface friction, capped. Spots
  // are applied in turn: path points k + 4 back to k, then a quarter second ahead of the front
  // wheel.
  auto limit_at = [&](float x, float z) {
    float n[3];
    surface_normal(g_terrain, x, z, n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    float beta = atan2f(float(local[0]), float(local[1]));
    float mu = surface_type_at(g_terrain, x, z).friction[0].coefficient;
    float gamma = fminf(atanf(fmaxf(mu, 0)), 1.1780972f);
    limited = clampf(limited, m.lean - beta - gamma, m.lean - beta + gamma);
  };
  if (g_terrain.heights) {
    for (int i = k + 4; i >= k; --i) {
      const LinePoint& p = point(r, i);
      limit_at(p.x, p.z);
    }
    V3 fw = of(dBodyGetPosition(b.bodies[body_front_wheel])) + 0.25f * of(dBodyGetLinearVel(b.bodies[body_front_wheel]));
    limit_at(fw.x, fw.z);
  }
  if (limited != phi) {
    // When the lean was cut, the speed that holds the demanded radius at the allowed lean (the
    // lean formula solved for speed) caps the target. grip_slow_tic then starts normal riding's
    // throttle rate limit.
    float held = sqrtf(tanf(fabsf(limited)) * m.load * fabsf(r_demand) * gravity);
    if (std::isfinite(held)) target = fminf(target, held);
    m.r->grip_slow_tic = m.clock;
  }
  return limited;
}

float rear_traction(const BikeState& b) {
  return rear_traction_scale(b.rear_contact.depth > 0, length(of(b.rear_contact.velocity)));
}

void normal_riding(Riding& m) {
  RobotState& r = *m.r;
  BikeState& b = *m.bike;
  // More than 3 s without the target advancing switches to recovery at level 3, and no control is
  // set this tic.
  if ((m.clock - r.last_advance_tic) * seconds_per_tic > 3) {
    r.recovery = 3;
    return;
  }
  set_sit_dab(b, 0);
  float p = progress(m);
  int k = clampi(int(p), 0, r.path.count - 1);
  // Path speeds are interpolated by the fractional progress and taken as absolute values, since a
  // negative speed only marks air.
  float target_speed = fabsf(point(r, k).speed) + (fabsf(point(r, k + 1).speed) - fabsf(point(r, k).speed)) * (p - k);
  int j = jump_index(r, k);
  float tj = time_to_jump(m, k, j);

  target_speed = traffic(m, target_speed);

  // Steering target.
  float straight = 1;
  V3 target;
  // Before the first gate the aim is 4 points ahead. After it, c counts the next points, at most
  // 6, that lie ahead within a slope of 1 in 8. straight goes from 1 at c of 3 or less down to
  // 14/17 at 6, and it slows the lean rate.
  if (g_race.timing[b.slot].position == 0) {
    target = path_at(r, p + 4);
  } else {
    int c = 0;
    for (int i = k + 1; i <= k + 6 && i < r.path.count; ++i) {
      V3 d = of(r.path.data[i]) - m.c;
      float ahead = dot(d, m.move_forward), side = fabsf(dot(d, m.move_right));
      if (!(ahead > 0 && side <= ahead / 8)) break;
      ++c;
    }
    straight = clampf((20 - float(c)) / 17, 0, 1);
    if (tj >= 2) {
      target = path_at(r, p + (c < 5 || fabsf(m.lean) >= pi / 8 ? 2 : 3));
    } else {
      // Line up with the jump's direction of flight.
      float g = fminf(2 * (2 - tj), 1);
      V3 pk3 = of(point(r, k + 3));
      target = pk3 + g * (m.c + of(point(r, j + 3)) - of(point(r, j)) - pk3);
    }
  }

  float r_demand = 0;
  float phi = lean_demand(m, target, r_demand);
  phi = grip_limit(m, phi, k, target_speed, r_demand);

  float sf = length(of(b.front_contact.velocity));
  float scale = clampf((16 - sf) / 16, 0, 1);
  // Below 7.5, no lean is asked and the throttle is unscaled; from 7.5 to 10 both blend in. scale
  // falls from 1 with the front contact's speed and reaches 0 at 16.
  if (m.v < 7.5f) {
    phi = 0, scale = 1;
  } else if (m.v < 10) {
    float h = (m.v - 7.5f) * 0.4f;
    phi *= h;
    scale = 1 - (1 - scale) * h;
  }
  float rate_limit = pi / m.load * straight;
  // Within 3 s of a jump, h grows to 1 at 1 s. The throttle scaling lifts, the speed target moves
  // toward at least the current speed, the allowed lean narrows, and the lean rate limit moves to
  // pi/8.
  if (tj < 3) {
    float h = clampf((3 - tj) / 2, 0, 1);
    scale += (1 - scale) * h;
    float wanted = fmaxf(m.v, fabsf(point(r, k).speed) + 2);
    target_speed += (wanted - target_speed) * h;
    float limit = pi / 2 - 1.3744469f * h;
    phi = clampf(phi, -limit, limit);
    rate_limit += (pi / 8 - rate_limit) * clampf((3 - tj) / 3, 0, 1);
  }
  scale *= rear_traction(b);
  float rate_demand = clampf(4 * straight * (phi - m.lean), -rate_limit, rate_limit);
  // A demand against the current lean, which straightens the bike up, is doubled.
  if (rate_demand * m.lean < 0) rate_demand *= 2;

  set_stability(b, full_lock_speed, 1);
  set_stability(b, restricted_lock_speed, 50);
  set_stability(b, restricted_lock, clampf((4 * clampf(fabsf(rate_demand) / pi, 0, 1) + 1) * pi / 180, 0, pi / 4));

  float e = shrink(frame_roll_rate(b) - rate_demand, 0.125f);
  float alpha = shrink(clampf(front_slip_angle(b), -0.25f, 0.25f), 1.0f / 32);
  float head_rate = float(dJointGetHingeAngleRate(b.joints[joint_steering_head]));
  float slide = shrink(clampf(0.5f * (8 * alpha - head_rate), -2.0f / 3, 2.0f / 3), 1.0f / 2400);
  // Roll-rate error and front slip each pass a dead band. With the front wheel grounded, the steer
  // blends from the slip term, at front contact speed 4 or more, to four times the roll-rate
  // error, at 0.
  float steer = b.front_contact.depth > 0 ? slide + (4 * e - slide) * clampf((4 - sf) / 4, 0, 1) : slide;
  set_steer(b, clampf(finite_or(steer, 0), -1, 1));

  SpeedControl s = speed_control(m, finite_or(target_speed, 0));
  float throttle = s.throttle * scale;
  float last = r.last_throttle;
  // For 0.125 s after grip limited the lean, the throttle may rise only 1/32 per tic; otherwise it
  // may fall only 1/32 per tic.
  if ((m.clock - r.grip_slow_tic) * seconds_per_tic < 0.125f)
    throttle = fminf(throttle, last + 1.0f / 32);
  else
    throttle = fmaxf(throttle, last - 1.0f / 32);
  throttle = m.fallen ? 0 : clampf(finite_or(throttle, 0), 0, 1);
  r.last_throttle = throttle;
  set_throttle(b, throttle);
  set_clutch(b, finite_or(s.clutch, 0));
  set_front_brake(b, finite_or(s.front_brake, 0));
  set_rear_brake(b, finite_or(s.rear_brake, 0));
}

// Two bikes that collide can end up tangled, the one behind with its front
// wheel up on the other's seat, and then ride on as one for minutes, neither
// fallen. After tangle_seconds of unbroken contact the robot stops colliding
// with the nearest bike until their chassis are untangle_distance apart.
void untangle(Riding& m) {
  RobotState& r = *m.r;
  BikeState& b = *m.bike;
  V3 c = flat(m.c);
  if (b.untangle_slot >= 0) {
    const BikeState& o = g_bikes[b.untangle_slot];
    V3 d = o.occupied ? flat(of(dBodyGetPosition(o.bodies[body_frame]))) - c : V3{1e6f, 0, 0};
    if (!(dot(d, d) < untangle_distance * untangle_distance)) b.untangle_slot = -1;
    r.tangle_tic = -1;
    return;
  }
  // Any tic without a collision restarts the count of unbroken contact.
  if (b.last_collision_tic != m.clock) {
    r.tangle_tic = -1;
    return;
  }
  if (r.tangle_tic < 0) r.tangle_tic = m.clock;
  if ((m.clock - r.tangle_tic) * float(seconds_per_tic) < tangle_seconds) return;
  r.tangle_tic = -1;
  // The nearest other bike within tangle_reach is chosen; with none in reach, untangle_slot stays
  // -1.
  float best = tangle_reach * tangle_reach;
  for (int slot = 0; slot < max_slots; ++slot) {
    const BikeState& o = g_bikes[slot];
    if (!o.occupied || &o == &b) continue;
    V3 d = flat(of(dBodyGetPosition(o.bodies[body_frame]))) - c;
    if (dot(d, d) < best) best = dot(d, d), b.untangle_slot = slot;
  }
}

int restart_target(const Riding& m) {
  const RobotState& r = *m.r;
  // Searches 64 points either side of the target by horizontal distance and returns the point
  // after the nearest.
  int from = clampi(r.target - 64, 0, r.path.count - 1), to = clampi(r.target + 64, 0, r.path.count - 1);
  int nearest = from;
  float best = INFINITY;
  for (int i = from; i <= to; ++i) {
    V3 d = flat(of(r.path.data[i]) - m.c);
    float l = dot(d, d);
    if (l < best) best = l, nearest = i;
  }
  return clampi(nearest + 1, 0, r.path.count - 1);
}

void recovery_riding(Riding& m) {
  RobotState& r = *m.r;
  BikeState& b = *m.bike;
  // stalled is the time since the target last advanced. After 40 s it restarts at 0 with a new
  // target.
  float stalled = (m.clock - r.last_advance_tic) * float(seconds_per_tic);
  if (stalled > 40) {
    // Lost for long: aim past the nearest path point around the target
    // rather than at some point of the whole race's path.
    r.recovery = 3;
    r.target = restart_target(m);
    r.last_advance_tic = m.clock;
    stalled = 0;
  }
  float p = progress(m);
  int k = clampi(int(p), 0, r.path.count - 1);
  int j = jump_index(r, k);
  V3 goal_point = of(point(r, r.target));

  if (stalled > 19) {
    // Stuck: the rider walks the bike towards the target, half its weight lifted.
    dBodyID front = b.bodies[body_front_wheel];
    V3 fw = of(dBodyGetPosition(front));
    V3 to = flat(goal_point - fw);
    float tl = length(to);
    // The front wheel is pushed toward a velocity of 5 pointing at the target. The force grows
    // from 0 at an error of 0.25 to 1000 at 1.5 and above.
    V3 goal = tl > 1e-6f ? (5 / tl) * to : V3{0, 0, 0};
    V3 err = of(dBodyGetLinearVel(front)) - goal;
    float el = length(err);
    if (el >= 0.25f) {
      float k2 = 1000 * clampf((el - 0.25f) * 0.8f, 0, 1) / el;
      V3 force = (-k2) * flat(err);
      if (std::isfinite(force.x + force.z)) dBodyAddForce(front, force.x, 0, force.z);
    }
    float lift = 16 * b.total_mass;
    if (std::isfinite(lift)) dBodyAddForce(b.bodies[body_frame], 0, lift, 0);
    float angle = float(dJointGetHingeAngle(b.joints[joint_steering_head]));
    float rate = float(dJointGetHingeAngleRate(b.joints[joint_steering_head]));
    set_controls(b, 0, 0, 0, 0, clampf(finite_or(-(angle + rate) * 0.25f, 0), -1, 1), m.fallen ? 0 : 1);
    r.last_throttle = 0;
    return;
  }

  float target_speed = 15;
  set_sit_dab(b, 0);
  float a = 0.5f;
  // The allowed lean a is 0.5 from speed 20, falling to 1/6 at 10, and 1/6 below 10. Below 10 the
  // rider also sits or dabs, and slows to 5 if leaning past 1/6.
  if (m.v >= 10 && m.v < 20) a = ((m.v - 10) / 15 + 1.0f / 3) * 0.5f;
  if (m.v < 10) {
    set_sit_dab(b, m.fallen ? 0 : 1);
    a = 1.0f / 6;
    if (fabsf(m.lean) > 1.0f / 6) target_speed = 5;
  }
  dVector3 local;
  V3 d = goal_point - m.c;
  dBodyVectorFromWorld(b.bodies[body_frame], d.x, d.y, d.z, local);
  float x = float(local[0]), z = float(local[2]);
  float phi;
  // The goal is in chassis coordinates, with forward as -z. Within 45 degrees ahead, phi is half
  // the sideways slope, clamped; otherwise it is full lean toward the goal's side, negative to the
  // right.
  if (x == 0 && z == 0)
    phi = 0;
  else if (fabsf(x) <= -z)
    phi = clampf(0.5f * x / z, -a, a);
  else
    phi = x >= 0 ? -a : a;
  // Recovery stays at 3 while the goal is more than a slope of 1 in 4 off ahead or a jump lies
  // within 8 points. follow_path lowers it by one per advance, so three advances without such a
  // reset end recovery.
  if (fabsf(x) * 4 > -z || (j >= k && j <= k + 8)) r.recovery = 3;
  float rate_demand = clampf((phi - m.lean) * 4, -4, 4);
  set_steer(b, clampf(finite_or(2 * (frame_roll_rate(b) - rate_demand), 0), -1, 1));
  SpeedControl s = speed_control(m, target_speed);
  float throttle = m.fallen ? 0 : clampf(finite_or(s.throttle * rear_traction(b), 0), 0, 1);
  r.last_throttle = throttle;
  set_throttle(b, throttle);
  set_clutch(b, finite_or(s.clutch, 0));
  set_front_brake(b, finite_or(s.front_brake, 0));
  set_rear_brake(b, finite_or(s.rear_brake, 0));
}

// Appends the next segment's line when the target nears the path's end.
void extend_path(BikeState& b) {
  RobotState& r = b.robot;
  // Waits until at most 10 points remain past the target and the retry time has come. The segment
  // is the one of the rider's timing position, but never earlier than the one after the last
  // appended.
  if (r.path.count - r.target > 10 || g_race.clock < r.next_choice_tic) return;
  int segment = segment_of_position(g_race.timing[b.slot].position);
  if (r.segment + 1 > segment) segment = r.segment + 1;
  const RobotLine* line = choose_line(b.slot, segment);
  if (!line) {
    r.next_choice_tic = g_race.clock + 32;  // ask again a little later
    return;
  }
  for (int i = 0; i < line->point_count; ++i)
    if (!vector_append(r.path, line->points[i])) fatal_out_of_memory();
  r.segment = segment;
}

// The target point moves on once it is within reach.
void follow_path(Riding& m) {
  RobotState& r = *m.r;
  if (r.target >= r.path.count) return;
  V3 target = of(r.path.data[r.target]);
  V3 d = flat(target - m.c);
  float distance = length(d);
  // Reach is 30 while recovery is 3 or more, else 60. Beyond 4, a point whose leg from the
  // previous point is longer than 1 and runs against the chassis's facing is not taken.
  if (!(distance < reach_radius(r.recovery))) return;
  if (distance > 4 && r.target >= 1) {
    V3 step = flat(target - of(r.path.data[r.target - 1]));
    if (length(step) > 1 && dot(step, m.forward) < 0) return;
  }
  ++r.target;
  r.last_advance_tic = m.clock;
  // Past the last point the path is emptied with target 0, which lets the following extend_path in
  // robot_control append the next segment.
  if (r.target >= r.path.count) {
    r.target = 0;
    vector_clear(r.path);
  }
  if (r.recovery > 0) --r.recovery;
}

}  // namespace

float rear_traction_scale(bool rear_on_ground, float slip) {
  if (!rear_on_ground) return 1;
  // Slip of 8 or less gives 1, 14 gives 0.5, and 20 or more gives 0. Airborne or non-finite slip
  // gives 1.
  return std::isfinite(slip) ? clampf((20 - slip) / 12, 0, 1) : 1;
}

float reach_radius(int recovery) { return recovery >= 3 ? 30 : 60; }

float turn_radius(float v, float load, float lean) {
  // tan of the lean is kept at least 1e-4 in size, and load at least 1. Example: v 20, load 1 and
  // lean -0.3 give about 40 to the right; an upright bike at speed hits the clamp of 1e5.
  float t = std::isfinite(lean) ? tanf(lean) : 0;
  if (fabsf(t) < 1e-4f) t = t < 0 ? -1e-4f : 1e-4f;
  if (!(load >= 1)) load = 1;
  float r = -v * v / (gravity * load * t);
  if (!std::isfinite(r)) r = 0;
  return clampf(r, -1e5f, 1e5f);
}

SpeedControl ground_speed_control(float v, float target, bool fallen, int gear, float rpm, float downshift_rpm) {
  SpeedControl s = {0, 1, 0, 0};
  // x is 0 at one below the target. Below that the throttle is full; it falls to 0 at the target,
  // and the brakes rise from 0 there to full at one above. Example: target 20 and v 19.5 give
  // throttle 0.5; a non-finite x gives neither throttle nor brakes.
  float x = v - (target - 1);
  if (!std::isfinite(x)) x = 1;
  if (x < 0) {
    s.throttle = 1;
  } else if (x < 1) {
    s.throttle = 1 - x;
  } else {
    s.front_brake = s.rear_brake = clampf(x - 1, 0, 1);
  }
  if (fallen) s.throttle = 0;
  // In gear 0 the clutch follows rpm, from 0 at 1000 below downshift_rpm up to 1 at it; in other
  // gears it stays 1.
  if (gear == 0) s.clutch = clampf((rpm - (downshift_rpm - 1000)) / 1000, 0, 1);
  return s;
}

void place_robot(BikeState& bike, int personality) {
  RobotState& r = bike.robot;
  // The path is freed before the memset, which zeroes the vector's fields too.
  vector_free(r.path);
  memset(static_cast<void*>(&r), 0, sizeof r);
  r.personality = clampi(personality, 0, robot_personality_count - 1);
  r.segment = -1;
  r.last_advance_tic = g_race.clock;
  r.grip_slow_tic = -1000000;
  r.tangle_tic = -1;
  bike.untangle_slot = -1;
  extend_path(bike);
}

void robot_control(BikeState& bike) {
  if (!bike.occupied) return;
  RobotState& r = bike.robot;
  Riding m;
  m.bike = &bike;
  m.r = &r;
  m.clock = g_race.clock;
  m.t = float(m.clock * seconds_per_tic);
  m.drop = float(g_race.gate_drop_tic * seconds_per_tic);
  m.fallen = bike.crash_timer >= 1;
  if (bike.last_collision_tic == m.clock) memset(r.line_ids, 0, sizeof r.line_ids);

  set_flag_bits(bike, flag_stop_wheelies | flag_front_antilock | flag_rear_antilock | flag_auto_shift,
                flag_stop_wheelies | flag_front_antilock | flag_rear_antilock | flag_auto_shift);

  dBodyID frame = bike.bodies[body_frame];
  const dReal* rot = dBodyGetRotation(frame);
  m.c = of(dBodyGetPosition(frame));
  m.velocity = of(dBodyGetLinearVel(frame));
  m.v = length(m.velocity);
  m.forward = {-float(rot[2]), -float(rot[6]), -float(rot[10])};
  horizontal_frame(m.v > 0.5f ? m.velocity : m.forward, m.move_forward, m.move_right);
  m.lean = chassis_lean(bike);
  float support = 0;
  if (bike.front_contact.depth > 0) support += float(bike.front_contact.feedback.f1[1]);
  if (bike.rear_contact.depth > 0) support += float(bike.rear_contact.feedback.f1[1]);
  m.load = bike.total_mass > 0 ? fmaxf(1, support / (gravity * bike.total_mass) - 1) : 1;
  if (!std::isfinite(m.load)) m.load = 1;
  m.radius = turn_radius(m.v, m.load, m.lean);

  follow_path(m);
  extend_path(bike);
  // With no path point left even after extending, the bike stands with both brakes on.
  if (r.target >= r.path.count) {
    set_controls(bike, 0, 0, 1, 1, 0, m.fallen ? 0 : 1);
    r.last_throttle = 0;
    return;
  }
  if (m.t < m.drop + 5 && start_procedure(m)) {
    r.last_advance_tic = m.clock;  // waiting at the gate is no lack of progress
    return;
  }
  untangle(m);
  if (r.recovery > 0)
    recovery_riding(m);
  else
    normal_riding(m);
}
