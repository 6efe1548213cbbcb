/*
 * Runs the TV view's cameras once per tic and turns their state into a Camera for drawing.
 * tv_camera_tic reads the control inputs and toggles following on each rise of the dab input. When
 * the viewed rider passes a gate that has a camera, it switches to that camera. It then runs
 * update_track_camera, either on the selected track camera or on a TrackCamera copied from the
 * free camera and copied back. update_track_camera eases yaw and pitch rates toward wanted rates,
 * so turning never jumps. While keyed mode is on, tv_camera_view instead follows the keyed path:
 * keyed_camera_at runs Hermite splines through the keys' positions and quaternions, and
 * camera_from_key turns the result into a Camera.
 */
#include "graphics/cameras.h"

#include <cmath>

#include "base/bindings.h"
#include "base/tic.h"
#include "race/session.h"
#include "sim/world.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/timing_gates.h"

Vector<CameraKey> g_camera_keys;
bool g_keycam_mode;
// Same state as reset_tv_camera: free camera selected, not following, no gate seen. cameras_seen
// starts null, so the first tic with a loaded camera list selects camera 0.
TvCamera g_tv_camera = {-1, false, false, false, 0, 0, 0, -1, nullptr};

namespace {

constexpr float pi = 3.14159265358979f;
// All rates are per second; each tic advances them by this step.
constexpr float dt = float(seconds_per_tic);

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// One correction is enough for differences of two atan2 results, which lie within (-2 pi, 2 pi).
// Example: 3.0 - (-3.0) = 6.0 becomes 6.0 - 2 pi, about -0.28.
float wrap(float x) {
  if (x >= pi) return x - 2 * pi;
  if (x <= -pi) return x + 2 * pi;
  return x;
}

// Zero counts as positive, so a zero rate matches any positive error.
bool same_sign(float a, float b) { return (a < 0) == (b < 0); }

// The rate difference to the wanted rate shrinks by pi dt a tic.
float ease_rate(float rate, float wanted) {
  // The rate moves at most pi rad/s per second toward the wanted rate. Example with step 0.1: rate
  // 2, wanted 0 gives 1.9; once within one step it lands exactly on the wanted rate.
  float difference = rate - wanted, step = pi * dt;
  if (difference > step)
    difference -= step;
  else if (difference < -step)
    difference += step;
  else
    difference = 0;
  return wanted + difference;
}

}  // namespace

float auto_fov(float size, float distance) {
  // 114.59... is 360 / pi, so this is twice the half-angle, in degrees. Example: size 10 at
  // distance 10 gives atan 45 degrees, so 90. NaN inputs fall back to the maximum.
  float fov = atan2f(size, distance) * 114.59155902616465f;
  // At distance 0 the angle is a half turn: no view at all.
  return clampf(std::isfinite(fov) ? fov : max_camera_fov, min_camera_fov, max_camera_fov);
}

void update_track_camera(TrackCamera& c, bool following, float steer, float shift, const float p[3],
                         const float v[3], bool snap) {
  // base_yaw and base_pitch are where this tic's integration starts; r and q become the wanted yaw
  // and pitch rates.
  float base_yaw = c.yaw, base_pitch = c.pitch, r, q;
  if (following) {
    float d[3], ahead[3];
    // d is the bike relative to the camera now; ahead is where the bike will be one tic later.
    for (int k = 0; k < 3; ++k) {
      d[k] = p[k] - c.position[k];
      ahead[k] = p[k] + v[k] * dt - c.position[k];
    }
    float yaw = atan2f(d[0], d[2]);
    // turn is the yaw rate that keeps pace with the bike's sideways motion, limited to one turn
    // per second either way.
    float turn = clampf(wrap(atan2f(ahead[0], ahead[2]) - yaw) / dt, -2 * pi, 2 * pi);
    // Snapping points straight at the bike, so the error e below is zero.
    if (snap) base_yaw = yaw;
    float e = wrap(yaw - base_yaw);
    r = clampf(e, -pi / 2, pi / 2);
    // The yaw error, capped at a quarter turn, becomes a catch-up rate. The bike's own angular
    // rate is added only while it pulls further the same way. Example: error 0.2 and turn 0.5
    // gives 0.7; with turn -0.5 it stays 0.2.
    if (same_sign(turn, e)) r += turn;

    float pitch = atan2f(d[1], sqrtf(d[0] * d[0] + d[2] * d[2]));
    float ahead_pitch = atan2f(ahead[1], sqrtf(ahead[0] * ahead[0] + ahead[2] * ahead[2]));
    float climb = clampf((ahead_pitch - pitch) / dt, -2 * pi, 2 * pi);
    if (snap) base_pitch = pitch;
    // Pitch error lies within a half turn because pitch is clamped to plus or minus pi/2, so it is
    // scaled without a cap.
    q = (pitch - base_pitch) * pi / 4;
    if (same_sign(climb, pitch - base_pitch)) q += climb;
    if (snap) {
      // Setting the rates to the wanted ones makes the ease_rate calls below return them
      // unchanged.
      c.yaw_rate = r;
      c.pitch_rate = q;
    }
    if (c.auto_size > 0) {
      float target = auto_fov(c.auto_size, sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
      if (snap) {
        c.fov = target;
      } else {
        // The step grows with the gap, plus 1 degree a second, and the last step lands exactly on
        // the target. Example: fov 60, target 40: step dt * 41.
        float difference = c.fov - target, step = dt * (2 * fabsf(difference) + 1);
        c.fov = fabsf(difference) <= step ? target : c.fov - copysignf(step, difference);
      }
    }
  } else {
    // Full steer turns at 3 pi / 8 rad/s and full shift pitches at pi/4 rad/s.
    r = steer * 1.1780972450961724f;
    q = shift * pi / 4;
  }
  c.yaw_rate = ease_rate(c.yaw_rate, r);
  c.yaw = base_yaw + dt * c.yaw_rate;
  // Yaw stays within plus or minus pi; pitch is clamped so the camera never tips past straight up
  // or down.
  if (c.yaw > pi) c.yaw -= 2 * pi;
  if (c.yaw < -pi) c.yaw += 2 * pi;
  c.pitch_rate = ease_rate(c.pitch_rate, q);
  c.pitch = clampf(base_pitch + dt * c.pitch_rate, -pi / 2, pi / 2);
}

namespace {

// Cubic Hermite through P and N with tangents from the outer keys A and B.
float hermite(float a, float p, float n, float b, double t0, double t1, double t2, double t3, float u) {
  // A zero or negative interval, or NaN times, holds at P.
  if (!(t2 - t1 > 0)) return p;
  float d = n - p;
  // Each tangent averages the P-to-N step with the outer step, rescaled to the P-to-N interval
  // length. An outer key at the same tic, as at the path's ends, gives a zero tangent.
  float mp = t1 - t0 > 0 ? 0.5f * (d + (p - a) * float((t2 - t1) / (t1 - t0))) : 0;
  float mn = t3 - t2 > 0 ? 0.5f * (d + (b - n) * float((t2 - t1) / (t3 - t2))) : 0;
  // The cubic gives P at u = 0 and N at u = 1.
  return p + mp * u + (3 * d - 2 * mp - mn) * u * u + (mp + mn - 2 * d) * u * u * u;
}

}  // namespace

void keyed_camera_at(const CameraKey* keys, int count, double tic, float position[3], float rotation[4],
                     float* fov) {
  if (count <= 0) return;
  // Finds the first key later than tic, which needs the keys in tic order.
  int i = 0;
  while (i < count && double(keys[i].tic) <= tic) ++i;
  // Before the first key or at or after the last, the view holds at that key.
  if (i == 0 || i == count) {
    const CameraKey& k = keys[i == 0 ? 0 : count - 1];
    for (int c = 0; c < 3; ++c) position[c] = k.position[c];
    for (int c = 0; c < 4; ++c) rotation[c] = k.rotation[c];
    *fov = k.fov;
    return;
  }
  const CameraKey &p = keys[i - 1], &n = keys[i];
  // At the path's ends the outer keys repeat P or N, which flattens the tangent there.
  const CameraKey &a = keys[i >= 2 ? i - 2 : 0], &b = keys[i + 1 < count ? i + 1 : count - 1];
  double t0 = a.tic, t1 = p.tic, t2 = n.tic, t3 = b.tic;
  // Example: P at tic 100, N at 200, asked tic 150 gives u = 0.5.
  float u = t2 > t1 ? clampf(float((tic - t1) / (t2 - t1)), 0, 1) : 0;
  for (int c = 0; c < 3; ++c)
    position[c] = hermite(a.position[c], p.position[c], n.position[c], b.position[c], t0, t1, t2, t3, u);
  // The shorter way round: quaternions facing away from N's are negated.
  float qa[4], qp[4], qb[4];
  auto aligned = [&](const float* q, float* out) {
    float dot = 0;
    for (int c = 0; c < 4; ++c) dot += q[c] * n.rotation[c];
    for (int c = 0; c < 4; ++c) out[c] = dot < 0 ? -q[c] : q[c];
  };
  aligned(a.rotation, qa);
  aligned(p.rotation, qp);
  aligned(b.rotation, qb);
  // Splined components are not unit length, so they are normalised. A near-zero result falls back
  // to N's rotation. Field of view is blended linearly, not splined.
  float length2 = 0;
  for (int c = 0; c < 4; ++c) {
    rotation[c] = hermite(qa[c], qp[c], n.rotation[c], qb[c], t0, t1, t2, t3, u);
    length2 += rotation[c] * rotation[c];
  }
  if (length2 > 1e-12f) {
    float scale = 1 / sqrtf(length2);
    for (int c = 0; c < 4; ++c) rotation[c] *= scale;
  } else {
    for (int c = 0; c < 4; ++c) rotation[c] = n.rotation[c];
  }
  *fov = p.fov + (n.fov - p.fov) * u;
}

void camera_from_key(Camera& camera, const float position[3], const float q[4], float fov) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  // Rotation matrix of the unit quaternion, row-major.
  float m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  for (int k = 0; k < 3; ++k) camera.eye[k] = position[k];
  // Negating rows 0 and 2 flips the world x and z parts of all three axes, which is a half turn
  // about world up.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      camera.rotation[row * 3 + column] = row == 1 ? m[row * 3 + column] : -m[row * 3 + column];
  camera.fov = fov;
}

CameraKey free_camera_key(const FreeCamera& f, float fov, int32_t tic) {
  // Half-angle components: the product of a yaw quaternion about y and a pitch quaternion about x,
  // with pitch applied first.
  float y = f.yaw / 2, p = f.pitch / 2;
  CameraKey key = {{f.position[0], f.position[1], f.position[2]},
                   {cosf(y) * sinf(p), sinf(y) * cosf(p), -sinf(y) * sinf(p), cosf(y) * cosf(p)},
                   fov,
                   tic};
  return key;
}

void reset_tv_camera(TvCamera& tv) { tv = {-1, false, false, false, 0, 0, 0, -1, nullptr}; }

void select_tv_camera(TvCamera& tv, int digit) {
  // A digit above the count picks the last camera. Example: 3 cameras, digit 5 gives index 2. snap
  // is set even for the free camera.
  int count = g_cameras.list.count;
  if (digit <= 0 || count == 0) {
    tv.selected = -1;
  } else {
    tv.selected = (digit <= count ? digit : count) - 1;
  }
  tv.snap = true;
}

namespace {

bool viewed_bike(int slot, float p[3], float v[3]) {
  // On failure p and v are left as the caller's zeros.
  if (!slot_has_bike(slot)) return false;
  dBodyID body = bike_body(g_bikes[slot], body_frame);
  if (!body) return false;
  const dReal* position = dBodyGetPosition(body);
  const dReal* velocity = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; ++k) {
    p[k] = float(position[k]);
    v[k] = float(velocity[k]);
  }
  return true;
}

// The gate the viewed rider passed last, or -1.
int last_gate(int slot) {
  if (slot < 0 || slot >= max_slots || g_timing.checkpoint_count == 0) return -1;
  int position = g_race.timing[slot].position;
  // A position of 0 yields -1; otherwise the entry before position is looked up with
  // checkpoint_at.
  return position > 0 ? checkpoint_at(g_timing, position - 1) : -1;
}

}  // namespace

void tv_camera_tic(TvCamera& tv, const float* in, int viewed_slot, bool paused) {
  // A newly loaded track with cameras starts on its first one, following.
  if (tv.cameras_seen != g_cameras.list.data) {
    tv.cameras_seen = g_cameras.list.data;
    if (g_cameras.list.count > 0) {
      tv.selected = 0;
      tv.following = true;
      tv.snap = true;
    }
  }
  bool high = in[input_dab] > 0.5f;
  // Holding dab toggles only once, on its rise.
  if (high && !tv.dab_was_high) tv.following = !tv.following;
  tv.dab_was_high = high;

  int gate = last_gate(viewed_slot);
  // last_gate is updated on every tic, so a gate passed while not following never switches the
  // camera later.
  if (tv.following && gate != tv.last_gate && gate >= 0 && gate < gate_camera_entries) {
    int camera = g_cameras.gate_camera[gate];
    // Only while a fixed camera is selected: the free camera stays the user's.
    if (camera >= 0 && tv.selected >= 0 && camera != tv.selected) {
      tv.selected = camera;
      tv.snap = true;
    }
  }
  tv.last_gate = gate;
  // A selection beyond a shorter, newly loaded camera list falls back to the free camera.
  if (tv.selected >= g_cameras.list.count) tv.selected = -1;

  float p[3] = {0, 0, 0}, v[3] = {0, 0, 0};
  bool have_bike = viewed_bike(viewed_slot, p, v);
  // Without a bike, steer and shift turn the camera instead.
  bool following = tv.following && have_bike;
  if (tv.selected >= 0) {
    // Pausing freezes a fixed camera, though snap is still cleared.
    if (!paused) update_track_camera(g_cameras.list.data[tv.selected], following, in[input_steer], in[input_shift],
                                     p, v, tv.snap);
    tv.snap = false;
    return;
  }

  FreeCamera& f = g_free_camera;
  if (!f.placed) return;  // the first drawn frame places it
  // The free camera keeps its turning rates in tv between tics.
  TrackCamera c = {{f.position[0], f.position[1], f.position[2]}, f.yaw, f.pitch, tv.yaw_rate, tv.pitch_rate,
                   0, 0};
  // While paused, the free camera can still be turned by hand unless it is following.
  if (!paused || !following) update_track_camera(c, following, in[input_steer], in[input_shift], p, v, tv.snap);
  tv.snap = false;
  f.yaw = c.yaw;
  f.pitch = c.pitch;
  tv.yaw_rate = c.yaw_rate;
  tv.pitch_rate = c.pitch_rate;

  // Throttle and brake drive the free camera along its view.
  const float push = 80 * dt, settle = 60 * dt;
  // Holding throttle gains 80 a second and settle takes 60, a net 20 per second squared, capped at
  // 100. Released, the speed decays to zero.
  if (in[input_throttle] > 0.5f) tv.speed = fminf(tv.speed + push, 100);
  if (in[input_front_brake] > 0.5f) tv.speed = fmaxf(tv.speed - push, -100);
  tv.speed = tv.speed > settle ? tv.speed - settle : tv.speed < -settle ? tv.speed + settle : 0;
  if (fabsf(tv.speed) > 0.0001f) {
    float step = tv.speed * dt;
    f.position[0] += step * sinf(f.yaw) * cosf(f.pitch);
    f.position[1] += step * sinf(f.pitch);
    f.position[2] += step * cosf(f.yaw) * cosf(f.pitch);
    // Keeps the free camera 2 units above the ground wherever terrain is loaded.
    if (g_terrain.heights)
      f.position[1] = fmaxf(f.position[1], terrain_height(g_terrain, f.position[0], f.position[2]) + 2);
  }
}

void tv_camera_view(Camera& camera, const TvCamera& tv, int64_t tic, float fov) {
  // Order of precedence: keyed path, then the selected fixed camera with its own fov, then the
  // free camera with the caller's fov.
  if (g_keycam_mode && g_camera_keys.count > 0) {
    float position[3], rotation[4], key_fov;
    keyed_camera_at(g_camera_keys.data, g_camera_keys.count, double(tic), position, rotation, &key_fov);
    camera_from_key(camera, position, rotation, fminf(fmaxf(key_fov, min_camera_fov), max_camera_fov));
    return;
  }
  if (tv.selected >= 0 && tv.selected < g_cameras.list.count) {
    const TrackCamera& c = g_cameras.list.data[tv.selected];
    camera_from_angles(camera, c.position, c.yaw, c.pitch);
    camera.fov = c.fov;
    return;
  }
  const FreeCamera& f = g_free_camera;
  camera_from_angles(camera, f.position, f.yaw, f.pitch);
  camera.fov = fov;
}
