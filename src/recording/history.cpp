/*
 * Keeps a ring of timed state records per slot and turns it back into bike motion. Records come
 * from demo playback or from sampling the locally simulated riders, and add_to_history keeps each
 * ring sorted by tic with head at the newest. replay_riders reads each other bike's ring
 * display_delay tics behind the clock: bracket_history picks the records around that tic, and
 * replay_state interpolates between them or extrapolates past them. apply_replayed_state then
 * either sets the bodies' poses and velocities or, for a bike still physically active, pulls its
 * frame with a spring. is_hidden uses the same bracket to hide riders far from any record.
 */
#include "recording/history.h"

#include <cmath>
#include <cstring>

#include "base/messages.h"
#include "base/tic.h"
#include "recording/quaternion.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "track/terrain.h"

StateHistory g_histories[history_slots];

namespace {

constexpr int ring = history_length;
constexpr int extrapolation_limit = 64;  // tics past the newest record (0.5 s)

// C++ % keeps the sign, hence the second modulo: wrap(-1) is ring - 1.
int wrap(int i) { return (i % ring + ring) % ring; }

// The rotation vector (axis times angle) of a unit quaternion, the short way round.
void rotation_vector(const double q_in[4], double out[3]) {
  double q[4] = {q_in[0], q_in[1], q_in[2], q_in[3]};
  // q and -q are the same rotation; a non-negative w keeps the angle within 0..π, the short way.
  if (q[0] < 0)
    for (double& c : q) c = -c;
  double s = sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  double angle = 2 * atan2(s, q[0]);
  // For a tiny rotation the axis is undefined, and twice the vector part is the small-angle limit.
  for (int k = 0; k < 3; ++k) out[k] = s > 1e-12 ? q[k + 1] / s * angle : 2 * q[k + 1];
}

void shorten(double v[3], double limit) {
  double n = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n > limit)
    for (int k = 0; k < 3; ++k) v[k] *= limit / n;
}

// Spring and damper pulling a physically active chassis towards the record.
void pull_towards_record(BikeState& bike, const StateValues& current, const StateValues& previous,
                         const StateValues& next, int span) {
  double a = bike.physics_activity, k, c;
  // Above 0.75 nothing is pulled. From 0.75 to 0.5 stiffness ramps 0 → 5000 and damping 0 → 500;
  // below 0.5 stiffness rises towards 50000. At 0.6, k = 3000 and c = 300; at 0.3, k = 23000 and c
  // = 500.
  if (a > 0.75) return;
  if (a > 0.5) {
    double s = fmin(fmax((0.75 - a) * 4, 0), 1);
    k = 5000 * s, c = 500 * s;
  } else {
    double s = fmin(fmax((0.5 - a) * 2, 0), 1);
    k = 5000 + 45000 * s, c = 500;
  }
  dBodyID frame = bike.bodies[body_frame];
  const dReal* p = dBodyGetPosition(frame);
  const dReal* v = dBodyGetLinearVel(frame);
  const dReal* w = dBodyGetAngularVel(frame);
  double time = span * seconds_per_tic, force[3], torque[3];
  for (int i = 0; i < 3; ++i) {
    // Damping works against the recorded velocity over the span, not towards rest.
    double recorded_velocity = (next.position[i] - previous.position[i]) / time;
    force[i] = k * (current.position[i] - p[i]) - c * (v[i] - recorded_velocity);
  }
  double q[4], inverse[4], turn[4], e[3];
  const dReal* qb = dBodyGetQuaternion(frame);
  for (int i = 0; i < 4; ++i) q[i] = qb[i];
  conjugate_quaternion(q, inverse);
  multiply_quaternions(current.orientation, inverse, turn);
  rotation_vector(turn, e);
  // e is the turn from the frame's orientation to the recorded one; its spring term is scaled by
  // seconds_per_tic.
  for (int i = 0; i < 3; ++i) torque[i] = seconds_per_tic * k * e[i] - c * w[i];
  // Both are capped at a length of 2500.
  shorten(force, 2500);
  shorten(torque, 2500);
  dBodyAddForce(frame, force[0], force[1], force[2]);
  dBodyAddTorque(frame, torque[0], torque[1], torque[2]);
}

}  // namespace

void clear_history(StateHistory& h) {
  for (HistoryEntry& e : h.entries) {
    // A tic of -1 marks an empty entry; real tics are at least 0, so empty entries count as older
    // than any record.
    e.tic = -1;
    memset(e.record.bytes, 0, sizeof e.record.bytes);
  }
  h.head = 0;
  h.unwritten = 0;
}

void clear_history(int slot) {
  if (slot >= 0 && slot < history_slots) clear_history(g_histories[slot]);
}

void clear_histories() {
  for (StateHistory& h : g_histories) clear_history(h);
}

void add_to_history(StateHistory& h, const StateRecord& record, int tic) {
  if (tic < 0 || tic > max_record_tic) return;
  int found = -1;
  // Finds the newest record no newer than the new tic.
  for (int back = 0; back < ring; ++back) {
    int i = wrap(h.head - back);
    if (h.entries[i].tic <= tic) {
      found = i;
      break;
    }
  }
  // Older than every record of a full ring: it would fall off at once.
  if (found < 0) return;
  // A second record for the same tic is ignored; the first one stays.
  if (h.entries[found].tic == tic) return;
  // The entries after found shift one place forward, the head's entry overwriting the oldest at
  // head + 1, and the new record goes in at found + 1. With 10, 20, 30 at head, adding 25 moves 30
  // forward, puts 25 in its place and advances head to the 30.
  int newer = wrap(h.head - found);
  for (int k = newer; k >= 1; --k) h.entries[wrap(found + k + 1)] = h.entries[wrap(found + k)];
  h.entries[wrap(found + 1)] = {tic, record};
  h.head = wrap(h.head + 1);
  // Counts the records record_tic has yet to write, at most a full ring.
  if (h.unwritten < ring) ++h.unwritten;
}

bool add_state_to_history(int slot, const StateRecord& record, int tic) {
  if (slot < 0 || slot >= history_slots) {
    show_message("add_state_to_history: slot out of range");
    return false;
  }
  if (tic < 0 || tic > max_record_tic) return false;
  add_to_history(g_histories[slot], record, tic);
  return true;
}

bool bracket_history(const StateHistory& h, int tic, int& a, int& b) {
  const HistoryEntry* e = h.entries;
  int head = wrap(h.head);
  // Past the newest record, the last two (or the newest alone) are used for extrapolation; an
  // empty ring is the only failure.
  if (e[head].tic < tic) {
    if (e[head].tic < 0) return false;
    b = head;
    a = wrap(head - 1);
    if (e[a].tic < 0) a = b;
    return true;
  }
  for (int back = 1; back < ring; ++back) {
    int i = wrap(head - back);
    // The first record older than the tic becomes a, with its successor as b. Reaching an empty
    // entry means the tic is at or before the oldest record.
    if (e[i].tic >= tic) continue;
    if (e[i].tic >= 0) {
      a = i;
      b = wrap(i + 1);
    } else {
      a = wrap(i + 1);  // the oldest record
      b = a == head ? a : wrap(a + 1);
    }
    return true;
  }
  // A full ring with every record at or after the tic gives the oldest record and its successor.
  a = wrap(head + 1);
  b = wrap(a + 1);
  return true;
}

bool replay_state(const StateHistory& h, int tic, int version, ReplayedState& out) {
  int ia, ib;
  if (!bracket_history(h, tic, ia, ib)) return false;
  const HistoryEntry &a = h.entries[ia], &b = h.entries[ib];
  // Before the oldest record, or with only one record, that record is held still.
  if (a.tic >= tic || a.tic == b.tic) {
    out.current = out.previous = out.next = a.record;
    out.span = 1;
    out.t = 0;
    return true;
  }
  out.previous = a.record;
  out.next = b.record;
  out.span = b.tic - a.tic;
  if (b.tic == tic) {
    out.current = b.record;
    out.t = 1;
    return true;
  }
  // Extrapolation runs at most 64 tics past b. With a at 16 and b at 32, tic 40 gives t = 1.5, and
  // tic 200 is held at 96, giving t = 5.
  int until = tic < b.tic + extrapolation_limit ? tic : b.tic + extrapolation_limit;
  out.t = double(until - a.tic) / double(b.tic - a.tic);
  interpolate_state(out.current, a.record, b.record, out.t, version);
  return true;
}

void apply_replayed_state(BikeState& bike, const Terrain& terrain, const ReplayedState& state, int version) {
  (void)version;
  const BikeType& type = type_of(bike);
  StateScale scale = state_scale(terrain, type);
  StateValues current, previous, next;
  decode_values(state.current, scale, &type, current);
  decode_values(state.previous, scale, &type, previous);
  decode_values(state.next, scale, &type, next);
  int span = state.span > 0 ? state.span : 1;

  // Above 0.25 activity the bike is steered by forces; otherwise every body is placed directly.
  if (bike.physics_activity > 0.25f) {
    pull_towards_record(bike, current, previous, next, span);
  } else {
    double p0[7][3], q0[7][4], p1[7][3], q1[7][4], p[7][3], q[7][4];
    state_body_poses(type, previous, p0, q0);
    state_body_poses(type, next, p1, q1);
    state_body_poses(type, current, p, q);
    double time = span * seconds_per_tic;
    for (int b = 0; b < bike_body_count; ++b) {
      dBodyID body = bike.bodies[b];
      double turn[4], inverse[4], w[3];
      conjugate_quaternion(q0[b], inverse);
      multiply_quaternions(q1[b], inverse, turn);
      rotation_vector(turn, w);
      // Velocities come from the previous to the next record over the span, so the physics
      // continues the recorded motion.
      dBodySetLinearVel(body, (p1[b][0] - p0[b][0]) / time, (p1[b][1] - p0[b][1]) / time, (p1[b][2] - p0[b][2]) / time);
      dBodySetAngularVel(body, w[0] / time, w[1] / time, w[2] / time);
      dBodySetPosition(body, p[b][0], p[b][1], p[b][2]);
      dQuaternion dq = {q[b][0], q[b][1], q[b][2], q[b][3]};
      dBodySetQuaternion(body, dq);
    }
  }

  // Never below the ground: quantised heights and changed ground may put it there.
  if (terrain.heights) {
    const dReal* f = dBodyGetPosition(bike.bodies[body_frame]);
    float ground = terrain_height(terrain, float(f[0]), float(f[2]));
    if (f[1] < ground) {
      double lift = ground - f[1];
      for (dBodyID body : bike.bodies) {
        const dReal* b = dBodyGetPosition(body);
        dBodySetPosition(body, b[0], b[1] + lift, b[2]);
      }
    }
  }

  // What the HUD, the sound and the drawing read of a replayed rider.
  bike.gear = current.gear;
  // Revolutions per minute to radians per second.
  bike.engine_speed = float(current.rpm * 2 * M_PI / 60);
  bike.controls[throttle_control] = float(current.throttle);
  bike.crash_timer = current.crash_timer;
  if (current.crash_timer > 0 || current.dabbing) {
    float& dab = bike.controls[dab_extension_control];
    // While crashed or dabbing, the extension grows by 8 × seconds_per_tic per call up to 1; it is
    // not lowered here.
    dab = fminf(dab + float(8 * seconds_per_tic), 1);
  }
}

void replay_riders(const Terrain& terrain, int clock, int display_delay, int version) {
  // Replayed riders are shown display_delay tics behind the clock, never before tic 0.
  int h = clock - display_delay > 0 ? clock - display_delay : 0;
  for (int slot = 0; slot < history_slots && slot < bike_slot_count; ++slot) {
    BikeState& bike = g_bikes[slot];
    if (!bike.occupied || bike.locally_simulated) continue;
    ReplayedState state;
    if (replay_state(g_histories[slot], h, version, state)) apply_replayed_state(bike, terrain, state, version);
  }
}

void sample_local_riders(const Terrain& terrain, int tic) {
  for (int slot = 0; slot < history_slots && slot < bike_slot_count; ++slot) {
    const BikeState& bike = g_bikes[slot];
    if (!bike.occupied || !bike.locally_simulated) continue;
    StateRecord record;
    encode_state(bike, terrain, record);
    add_state_to_history(slot, record, tic);
  }
}

bool is_hidden(int slot, int clock) {
  if (slot < 0 || slot >= bike_slot_count || !g_bikes[slot].occupied) return true;
  if (g_bikes[slot].locally_simulated) return false;
  const StateHistory& h = g_histories[slot];
  int a, b;
  if (!bracket_history(h, clock, a, b)) return true;
  // One second in tics. A rider is hidden when the clock is more than that before record a's tic
  // or after record b's.
  int second = int(1 / seconds_per_tic);
  return clock < h.entries[a].tic - second || clock > h.entries[b].tic + second;
}
