/*
 * Packs a rider's physical state into the 39-byte record and back, blends two records for
 * playback, and rebuilds every body's pose from unpacked values. read_state_values reads the
 * bike's ODE bodies into StateValues. encode_values clamps each value to the range set by
 * state_scale and maps it onto a fixed-width little-endian field, and decode_values reverses that
 * mapping. interpolate_state works on the packed bytes directly, unpacking each field only as far
 * as its blend needs. state_body_poses chains each body's pose from the frame out through the fork
 * and swingarm, using the rest positions the bike bodies are created at.
 */
#include "recording/state_record.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "recording/quaternion.h"
#include "sim/bike.h"
#include "track/terrain.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Values in 0 ... 1 to n-bit fields. Computed in double so the top of a
// range reaches the field's maximum instead of wrapping to 0; NaN gives 0.
uint32_t scale_bits(double v, uint32_t top) {
  // Rounds to nearest: 0.5 with top 255 gives floor(128.0) = 128. Values above 1 land on top
  // through the comparison below, and negatives and NaN give 0.
  if (!(v > 0)) return 0;
  double q = floor(v * top + 0.5);
  return q >= top ? top : uint32_t(q);
}

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
// NaN counts as the low end.
double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

void put24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); }
void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
uint32_t get24(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
uint32_t get16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }

void put_quaternion(uint8_t* p, const double q[4]) {
  // Each component in -1 ... 1 is shifted to 0 ... 1 and stored in 16 bits, in w, x, y, z order, 8
  // bytes per quaternion.
  for (int k = 0; k < 4; ++k) put16(p + 2 * k, scale_bits((clampd(q[k], -1, 1) + 1) / 2, 65535));
}

void get_quaternion(const uint8_t* p, double q[4]) {
  for (int k = 0; k < 4; ++k) q[k] = get16(p + 2 * k) / 65535.0 * 2 - 1;
  // Re-normalising removes the length error of the 16-bit steps, and components that all decode
  // near zero give the identity.
  normalise_quaternion(q);
}

double get_unit24(const uint8_t* p) { return get24(p) / 16777215.0; }

// Angle in -pi ... pi.
double wrap_angle(double a) {
  if (!std::isfinite(a)) return 0;
  // fmod keeps the sign of a, so the result lies in -2pi ... 2pi and one correction brings it into
  // -pi ... pi; 5 becomes 5 - 2pi, about -1.28.
  a = fmod(a, 2 * pi);
  if (a > pi) a -= 2 * pi;
  if (a < -pi) a += 2 * pi;
  return a;
}

}  // namespace

StateScale state_scale(const Terrain& terrain, const BikeType& type) {
  StateScale s;
  // A non-positive extent or travel would divide by zero in encode and decode, so each falls back
  // to 1; without heights the lowest height is 0.
  s.side = terrain.extent > 0 ? terrain.extent : 1;
  s.lowest = terrain.heights ? terrain.min_height : 0;
  s.fork_travel = type.fork_travel > 0 ? type.fork_travel : 1;
  s.shock_travel = type.swingarm_travel > 0 ? type.swingarm_travel : 1;
  return s;
}

void encode_values(const StateValues& v, const StateScale& s, StateRecord& out) {
  uint8_t* b = out.bytes;
  // Horizontal coordinates cover 0 ... side and the height covers lowest ... lowest + side, each
  // in 24 bits; a position off the terrain is stored at its nearest edge.
  put24(b + 0, scale_bits(clampd(v.position[0], 0, s.side) / s.side, 16777215));
  put24(b + 3, scale_bits((clampd(v.position[1], s.lowest, s.lowest + s.side) - s.lowest) / s.side, 16777215));
  put24(b + 6, scale_bits(clampd(v.position[2], 0, s.side) / s.side, 16777215));
  put_quaternion(b + 9, v.orientation);
  // (steer + pi/4) * 2/pi maps the lock range onto 0 ... 1; straight ahead gives byte 128, which
  // decodes to about 0.003 rad.
  b[17] = uint8_t(scale_bits((clampd(v.steer, -pi / 4, pi / 4) + pi / 4) * 2 / pi, 255));
  // Bit 0 of the fork and shock bytes is reserved and written 0.
  b[18] = uint8_t(scale_bits((clampd(v.fork, -s.fork_travel, 0) + s.fork_travel) / s.fork_travel, 255) & ~1u);
  b[19] = uint8_t(scale_bits((clampd(v.shock, -s.shock_travel, 0) + s.shock_travel) / s.shock_travel, 255) & ~1u);
  // Rider offsets are clamped to -16 ... 16 and stored in 16 bits each, about 0.0005 per step.
  for (int k = 0; k < 3; ++k)
    put16(b + 20 + 2 * k, scale_bits((clampd(v.rider_offset[k], -16, 16) + 16) / 32, 65535));
  put_quaternion(b + 26, v.rider_orientation);
  b[34] = uint8_t(scale_bits((clampd(v.front_wheel, -pi, pi) + pi) / (2 * pi), 255));
  b[35] = uint8_t(scale_bits((clampd(v.rear_wheel, -pi, pi) + pi) / (2 * pi), 255));
  // Byte 36 holds either the gear (0 ... 6, leaving 7 free), the dab bit and the throttle in the
  // high nibble, or for a fallen rider 7 in the low bits and a crash level in the high nibble.
  int flags;
  if (v.crash_timer > 0) {
    // (15t - 15) / 127, never below 0 nor above 15.
    long long t = v.crash_timer;
    // A crash timer of 50 gives (750 - 15) / 127 = 5, which decode_values turns back into 1 + 5 *
    // 127 / 15 = 43; timers 1 and 128 round-trip exactly.
    long long level = (15 * t - 15) / 127;
    flags = 7 | int(level < 0 ? 0 : level > 15 ? 15 : level) << 4;
  } else {
    int gear = v.gear < 0 ? 0 : v.gear > 6 ? 6 : v.gear;
    // Throttle is truncated, not rounded: 0.99 gives 14 and only a full 1 gives 15.
    int throttle = int(unit(v.throttle) * 15);
    flags = gear | (v.dabbing ? 8 : 0) | throttle << 4;
  }
  b[36] = uint8_t(flags);
  put16(b + 37, scale_bits(clampd(v.rpm, 0, 32768) / 32768, 65535));
}

void decode_values(const StateRecord& r, const StateScale& s, const BikeType* type, StateValues& v) {
  const uint8_t* b = r.bytes;
  v.position[0] = get_unit24(b + 0) * s.side;
  v.position[1] = get_unit24(b + 3) * s.side + s.lowest;
  v.position[2] = get_unit24(b + 6) * s.side;
  get_quaternion(b + 9, v.orientation);
  v.steer = b[17] / 255.0 * pi / 2 - pi / 4;
  // Bit 0 is masked here as well, so a set reserved bit never shifts the fork or the shock.
  v.fork = (b[18] & ~1) / 255.0 * s.fork_travel - s.fork_travel;
  v.shock = (b[19] & ~1) / 255.0 * s.shock_travel - s.shock_travel;
  for (int k = 0; k < 3; ++k) v.rider_offset[k] = get16(b + 20 + 2 * k) / 65535.0 * 32 - 16;
  get_quaternion(b + 26, v.rider_orientation);
  v.front_wheel = b[34] / 255.0 * 2 * pi - pi;
  v.rear_wheel = b[35] / 255.0 * 2 * pi - pi;
  // A fallen record carries no gear, dab or throttle, so these read as idle.
  if (state_fallen(r)) {
    v.gear = 0;
    v.dabbing = false;
    v.throttle = 0;
    v.crash_timer = 1 + (b[36] >> 4) * 127 / 15;
  } else {
    int gear = b[36] & 7;
    // Three bits allow 6, so the gear is capped at 5 and then stepped down past gears whose ratio
    // in the given type is not positive.
    if (gear > 5) gear = 5;
    while (type && gear > 0 && !(type->gear_ratios[gear] > 0)) --gear;
    v.gear = gear;
    v.dabbing = (b[36] & 8) != 0;
    v.throttle = (b[36] >> 4) / 15.0;
    v.crash_timer = 0;
  }
  v.rpm = get16(b + 37) / 65535.0 * 32768;
}

namespace {

void body_quaternion(dBodyID body, double q[4]) {
  const dReal* p = dBodyGetQuaternion(body);
  for (int k = 0; k < 4; ++k) q[k] = p[k];
}

// The turn of `child` against `parent` about an axis given in the parent's axes.
double relative_angle(dBodyID parent, dBodyID child, const double axis[3]) {
  double a[4], b[4], rel[4];
  body_quaternion(parent, a);
  body_quaternion(child, b);
  relative_quaternion(a, b, rel);
  // quaternion_angle_about can return up to +-2pi, twice an atan2, so the angle is wrapped to
  // within one turn.
  return wrap_angle(quaternion_angle_about(rel, axis));
}

}  // namespace

void steering_axis(const BikeType& t, double axis[3]) {
  double d[3] = {double(t.fork_upper_pos[0]) - t.fork_lower_pos[0], double(t.fork_upper_pos[1]) - t.fork_lower_pos[1],
                 double(t.fork_upper_pos[2]) - t.fork_lower_pos[2]};
  double n = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Coinciding upper and lower fork positions give no direction, so the axis falls back to +y.
  if (!(n > 0)) d[0] = 0, d[1] = 1, d[2] = 0, n = 1;
  for (int k = 0; k < 3; ++k) axis[k] = d[k] / n;
}

void read_state_values(const BikeState& bike, StateValues& v) {
  const BikeType& t = type_of(bike);
  const dBodyID* body = bike.bodies;
  const dReal* p = dBodyGetPosition(body[body_frame]);
  for (int k = 0; k < 3; ++k) v.position[k] = p[k];
  body_quaternion(body[body_frame], v.orientation);
  double steer[3], x_axis[3] = {1, 0, 0};
  steering_axis(t, steer);
  v.steer = relative_angle(body[body_frame], body[body_fork_upper], steer);
  // The slider's extension along the steering axis, 0 at rest.
  double axis[3];
  // A turn about the steering axis leaves that axis fixed, so the frame's orientation alone gives
  // its world direction for the fork too.
  rotate_by_quaternion(v.orientation, steer, axis);
  const dReal* pu = dBodyGetPosition(body[body_fork_upper]);
  const dReal* pl = dBodyGetPosition(body[body_fork_lower]);
  double rest = 0, now = 0;
  // rest is the upper-to-lower rest distance along the axis and now the current one, so fork is 0
  // at rest and negative when compressed.
  for (int k = 0; k < 3; ++k) {
    rest += steer[k] * (double(t.fork_upper_pos[k]) - t.fork_lower_pos[k]);
    now += axis[k] * (pu[k] - pl[k]);
  }
  v.fork = now - rest;
  v.shock = relative_angle(body[body_frame], body[body_swingarm], x_axis);
  const dReal* pr = dBodyGetPosition(body[body_rider]);
  double d[3] = {pr[0] - p[0], pr[1] - p[1], pr[2] - p[2]}, inverse[4];
  conjugate_quaternion(v.orientation, inverse);
  // The conjugate takes the rider's world offset from the frame into the frame's axes, as
  // state_body_poses expects it.
  rotate_by_quaternion(inverse, d, v.rider_offset);
  body_quaternion(body[body_rider], v.rider_orientation);
  v.front_wheel = relative_angle(body[body_fork_lower], body[body_front_wheel], x_axis);
  v.rear_wheel = relative_angle(body[body_swingarm], body[body_rear_wheel], x_axis);
  v.gear = bike.gear;
  v.dabbing = bike.controls[dab_extension_control] > 0;
  v.throttle = bike.controls[throttle_control];
  v.crash_timer = bike.crash_timer;
  // engine_speed is converted from rad/s: 2pi rad/s gives 60 rpm.
  v.rpm = bike.engine_speed * 60 / (2 * pi);
}

void encode_state(const BikeState& bike, const Terrain& terrain, StateRecord& out) {
  StateValues v;
  read_state_values(bike, v);
  encode_values(v, state_scale(terrain, type_of(bike)), out);
}

void interpolate_state(StateRecord& out, const StateRecord& a, const StateRecord& b, double t, int version) {
  // t of 0 or NaN fails t != 0 and infinite t is caught by isfinite; these and version-4 demos
  // copy a unchanged.
  if (!(t != 0) || version == 4 || !std::isfinite(t)) {
    if (&out != &a) out = a;
    return;
  }
  // Building a copy lets out be the same record as a or b, because pa and pb are still read until
  // the final store.
  StateRecord r = a;
  const uint8_t *pa = a.bytes, *pb = b.bytes;
  uint8_t* o = r.bytes;
  for (int k = 0; k < 3; ++k) {
    double va = get_unit24(pa + 3 * k), vb = get_unit24(pb + 3 * k);
    // Positions blend as fractions of the terrain box, and unit stops an extrapolated position at
    // the box's edges.
    put24(o + 3 * k, scale_bits(unit(va + (vb - va) * t), 16777215));
  }
  double blend = t < 1 ? t : 1;
  for (int offset : {9, 26}) {
    double qa[4], qb[4], q[4];
    get_quaternion(pa + offset, qa);
    get_quaternion(pb + offset, qb);
    double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same rotation, so flipping b onto a's side makes the blend take the shorter
    // way. The blend stops at b because it is capped at 1.
    double sign = dot < 0 ? -1 : 1;
    for (int k = 0; k < 4; ++k) q[k] = qa[k] + (sign * qb[k] - qa[k]) * blend;
    normalise_quaternion(q);
    put_quaternion(o + offset, q);
  }
  // Steer, fork and shock blend on their byte scale and are clamped to it, so extrapolation stops
  // at the lock and the travel limits.
  for (int k = 17; k <= 19; ++k) {
    double va = pa[k] / 255.0, vb = pb[k] / 255.0;
    o[k] = uint8_t(scale_bits(unit(va + (vb - va) * t), 255));
  }
  // A blend of two even bytes can be odd, so the reserved bit is cleared again.
  o[18] &= ~1;
  o[19] &= ~1;
  for (int k = 0; k < 3; ++k) {
    // Rider offsets and rpm blend in raw field units, and scale_bits keeps an extrapolated value
    // within 0 ... 65535.
    double va = get16(pa + 20 + 2 * k), vb = get16(pb + 20 + 2 * k);
    put16(o + 20 + 2 * k, scale_bits((va + (vb - va) * t) / 65535, 65535));
  }
  for (int k = 34; k <= 35; ++k) {
    // In byte units, so halfway between 250 and 5 is exactly 0.
    double wa = pa[k], wb = pb[k];
    // Wheels turn forward through the wrap from 255 to 0.
    if (wb < wa - 0.125 * 255)
      wa -= 255;
    else if (wb > wa + 0.875 * 255)
      wb -= 255;
    // A step is read as up to seven eighths of a turn forward or one eighth back, so 5 to 250 goes
    // back through 0: wb becomes -5 and t = 0.5 gives 0.
    double w = wa + (wb - wa) * t;
    if (w < 0) w += 255;
    o[k] = uint8_t(scale_bits(unit(w / 255), 255));
  }
  // Gear, dab, throttle and the fallen state are discrete, so they come from a alone.
  o[36] = pa[36];
  double ra = get16(pa + 37), rb = get16(pb + 37);
  put16(o + 37, scale_bits((ra + (rb - ra) * t) / 65535, 65535));
  out = r;
}

namespace {

// A point given in the bike's rest frame, placed by a body's pose (pos, q) whose rest position is `rest`.
void place_point(const double pos[3], const double q[4], const float* rest, const float* point, double out[3]) {
  // Bodies are created at their rest positions with identity rotation, so the rest-frame offset
  // rotated by the body's orientation gives the world point.
  double d[3] = {double(point[0]) - rest[0], double(point[1]) - rest[1], double(point[2]) - rest[2]};
  rotate_by_quaternion(q, d, out);
  for (int k = 0; k < 3; ++k) out[k] += pos[k];
}

}  // namespace

void state_body_poses(const BikeType& t, const StateValues& v, double position[7][3], double orientation[7][4]) {
  double x_axis[3] = {1, 0, 0}, steer[3], turn[4];
  steering_axis(t, steer);
  const double* q = v.orientation;
  for (int k = 0; k < 3; ++k) position[body_frame][k] = v.position[k];
  for (int k = 0; k < 4; ++k) orientation[body_frame][k] = q[k];

  // The fork turns about the steering head, whose anchor is the upper fork's centre.
  axis_angle_quaternion(steer, v.steer, turn);
  // Right-multiplying applies the turn in the frame's own axes, in which the steering axis is
  // given.
  multiply_quaternions(q, turn, orientation[body_fork_upper]);
  place_point(v.position, q, t.frame_pos, t.fork_upper_pos, position[body_fork_upper]);
  for (int k = 0; k < 4; ++k) orientation[body_fork_lower][k] = orientation[body_fork_upper][k];
  double axis[3];
  rotate_by_quaternion(q, steer, axis);
  place_point(position[body_fork_upper], orientation[body_fork_upper], t.fork_upper_pos, t.fork_lower_pos,
              position[body_fork_lower]);
  // fork is negative when compressed, so subtracting it moves the lower fork up the axis; -0.2
  // shifts it 0.2 towards the upper fork.
  for (int k = 0; k < 3; ++k) position[body_fork_lower][k] -= v.fork * axis[k];
  place_point(position[body_fork_lower], orientation[body_fork_lower], t.fork_lower_pos, t.front_wheel_pos,
              position[body_front_wheel]);
  axis_angle_quaternion(x_axis, v.front_wheel, turn);
  multiply_quaternions(orientation[body_fork_lower], turn, orientation[body_front_wheel]);

  // The swingarm turns about its pivot.
  axis_angle_quaternion(x_axis, v.shock, turn);
  multiply_quaternions(q, turn, orientation[body_swingarm]);
  double pivot[3];
  // The pivot stays fixed to the frame, and the swingarm and rear wheel are placed around it with
  // the swingarm's turned orientation.
  place_point(v.position, q, t.frame_pos, t.swingarm_pivot, pivot);
  place_point(pivot, orientation[body_swingarm], t.swingarm_pivot, t.swingarm_pos, position[body_swingarm]);
  place_point(position[body_swingarm], orientation[body_swingarm], t.swingarm_pos, t.rear_wheel_pos,
              position[body_rear_wheel]);
  axis_angle_quaternion(x_axis, v.rear_wheel, turn);
  multiply_quaternions(orientation[body_swingarm], turn, orientation[body_rear_wheel]);

  double offset[3];
  rotate_by_quaternion(q, v.rider_offset, offset);
  for (int k = 0; k < 3; ++k) position[body_rider][k] = v.position[k] + offset[k];
  for (int k = 0; k < 4; ++k) orientation[body_rider][k] = v.rider_orientation[k];
}
