/*
 * Turns wheel forces into ground deformation in three stages that share state through WheelErosion
 * and the global queue. erosion_sample turns each touching wheel's contact force into a direction
 * sample. add_sample averages samples over about a foot of travel into events, and
 * flush_erosion_sample collects up to 64 events per wheel. encode_erosion_packet then packs them
 * as one absolute position plus quantized steps. Packets go out through submit_erosion_packet and
 * come back through apply_erosion_packet, which decodes them into the ring queue. erosion_step
 * works a quota of queued events per tic; each accepted event digs two smooth craters and puts the
 * removed height sum back at its throw target.
 */
#include "sim/deformation.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "sim/world.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

// Backing storage for g_erosion_queue's ring, reached only through the queue's read index and
// count.
ErosionEvent g_erosion_ring[erosion_queue_size];

}  // namespace

// Starts empty, with no protection deadline (INT_MAX) and the full message not yet shown.
ErosionQueue g_erosion_queue = {g_erosion_ring, 0, 0, INT_MAX, false};
ErosionHooks g_erosion_hooks;

namespace {

// Reaching this many samples ends an event even before a foot of travel.
constexpr int samples_per_event = 16;
constexpr int idle_flush_tics = 64;
// With 255 step codes this keeps one step code at about 64 / 255 = 0.25 ft.
constexpr float max_event_step = 64;  // widest delta range of one packet (feet)
// Steps beyond this do not fit the packet's 16-bit range coding (+-1024 ft).
constexpr float max_event_offset = 1000;

// NaN goes to the low end.
inline float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// (v - lo) / (hi - lo) clamped to 0 ... 1; an empty range is a step at lo.
inline float ramp(float v, float lo, float hi) {
  // Example: ramp(v, 3, 3) gives 1 for v above 3 and 0 at or below, so equal bounds act as a
  // switch.
  if (hi == lo) return v > lo ? 1.0f : 0.0f;
  return clampf((v - lo) / (hi - lo), 0, 1);
}

// The packet's number codes. Encoder and decoder share these, so that the
// encoder knows bit for bit the positions every receiver decodes.
inline uint16_t code_u16(float v) {
  // Maps -1024 ... 1024 onto 0 ... 65535 with rounding, so one code is 2048 / 65535, about 0.031
  // ft; 0 codes to 32768, which decodes to about 0.016.
  return uint16_t(floor((double(clampf(v, -1024, 1024)) + 1024) / 2048 * 65535 + 0.5));
}
inline float decode_u16(unsigned v) { return float(double(v) / 65535 * 2048 - 1024); }

inline uint32_t code_u24(float v, float extent) {
  // Values outside 0 ... extent are clamped to the edge, NaN to 0.
  return uint32_t(floor(double(clampf(v, 0, extent)) / extent * 16777215 + 0.5));
}
inline float decode_u24(uint32_t v, float extent) { return float(double(v) / 16777215 * extent); }

inline uint8_t code_step(float delta, float lo, float hi) {
  // A range that is empty or not a number has no room for steps: code 0, which decode_step turns
  // into a step of exactly lo.
  if (!(hi > lo)) return 0;
  // Example: lo -2, hi 2, delta 1 gives 0.75 × 255 + 0.5 = 191.75, so 191, which decodes to -2 +
  // 191 × 4 / 255, about 0.996.
  return uint8_t(floorf((clampf(delta, lo, hi) - lo) / (hi - lo) * 255 + 0.5f));
}
inline float decode_step(float previous, float lo, float hi, unsigned q) {
  return previous + (lo + float(q) * (hi - lo) / 255);
}

inline uint8_t code_direction(float d, int amount_bits) {
  int b = int(floorf((clampf(d, -1, 1) + 1) / 2 * 255 + 0.5f));
  // The direction keeps the top six bits of an 8-bit level and the low two bits carry two bits of
  // the amount; 0 codes to 128 and +1 to 252 before those bits are added.
  return uint8_t((b & ~3) | (amount_bits & 3));
}
// Six direction bits 0 ... 63 map to -1 ... 0.96875, so 128 with any amount bits gives exactly 0
// and +1 comes back a little short.
inline float decode_direction(unsigned b) { return clampf(float(b >> 2) / 64, 0, 1) * 2 - 1; }

// Little-endian byte order, whatever the host.
inline void put_u16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void put_u24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); }
inline unsigned get_u16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline uint32_t get_u24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

void clear_accumulated(WheelErosion& s) {
  s.sum_position[0] = s.sum_position[1] = 0;
  s.sum_direction[0] = s.sum_direction[1] = 0;
  s.distance = 0;
  s.sample_count = 0;
}

void clear_delta_range(WheelErosion& s) {
  s.delta_low[0] = s.delta_low[1] = 0;
  s.delta_high[0] = s.delta_high[1] = 0;
}

// Encodes into a stack buffer of the largest size; clearing event_count and the delta range
// afterwards is left to the caller.
void send_pending(Terrain& terrain, const WheelErosion& s) {
  uint8_t packet[erosion_packet_max];
  size_t length = encode_erosion_packet(s, terrain.extent, packet);
  if (length) submit_erosion_packet(terrain, packet, length);
}

// A sample of one wheel at p with direction d (steps 2.8.2 to 2.8.4).
void add_sample(Terrain& terrain, WheelErosion& s, float px, float pz, float dx, float dz, int clock) {
  // b is the travel since the previous sample; a wheel with no accumulated samples counts this one
  // as no travel.
  float b = 0;
  if (s.sample_count >= 1) {
    float ex = px - s.last_sample[0], ez = pz - s.last_sample[1];
    b = sqrtf(ex * ex + ez * ez);
  }
  s.last_sample[0] = px, s.last_sample[1] = pz;
  // Keep accumulating while the event has fewer than 16 samples and, with this step, less than one
  // foot of travel.
  if (s.sample_count != samples_per_event && s.distance + b < 1) {
    s.sum_position[0] += px, s.sum_position[1] += pz;
    s.sum_direction[0] += dx, s.sum_direction[1] += dz;
    s.distance += b;
    ++s.sample_count;
    return;
  }
  // Otherwise the accumulated samples, without this one, become an event, and this sample starts
  // the next.
  bool full = s.sample_count == samples_per_event;
  float rest = b + s.distance - 1;
  flush_erosion_sample(terrain, s, clock);
  s.sum_position[0] = px, s.sum_position[1] = pz;
  s.sum_direction[0] = dx, s.sum_direction[1] = dz;
  s.sample_count = 1;
  // Travel past the foot carries over: at distance 0.7 and b 0.5 the new event starts at 0.2; a
  // jump of a foot or more, or an event ended by its 16 samples, starts from 0.
  s.distance = full ? 0 : (rest < 1 ? rest : 0);
}

// No sample this tic: a packet that has waited half a second goes out.
void idle_wheel(Terrain& terrain, WheelErosion& s, int clock) {
  // Only a wheel with pending events and no new one for more than idle_flush_tics tics; int64_t
  // keeps the subtraction from overflowing.
  if (s.event_count < 1 || int64_t(clock) - s.last_event_tic <= idle_flush_tics) return;
  // The partial sample joins the packet first so its travel is not dropped; this flush may itself
  // send and restart the packet.
  flush_erosion_sample(terrain, s, clock);
  if (s.event_count >= 1) send_pending(terrain, s);
  clear_delta_range(s);
  s.last_event_tic = 0;
  s.event_count = 0;
  clear_accumulated(s);
}

// The sample window of a crater: grid samples within g (grid units) of (xs, zs), clipped to the grid.
struct CraterWindow {
  float xs, zs, g;
  // i0 ... i1 and j0 ... j1 are inclusive sample indices.
  int i0, i1, j0, j1;
};

bool crater_window(const Terrain& t, float x, float z, float radius, CraterWindow& w) {
  // A locked terrain or one without heights is never changed.
  if (!t.heights || t.locked) return false;
  if (!std::isfinite(x) || !std::isfinite(z) || !(radius > 0)) return false;
  // A radius from a file is bounded both in feet and in samples, so one crater costs little.
  float g = fminf(fminf(radius, erosion_max_radius) / t.spacing, erosion_max_radius);
  if (!(g > 0)) return false;
  // h, the radius rounded up, bounds the window: radius 10 ft at spacing 4 gives g 2.5 and h 3.
  int h = int(ceilf(g));
  w.xs = x / t.spacing, w.zs = z / t.spacing, w.g = g;
  int last = t.grid_size - 1;
  // Wholly outside the grid: nothing to write (and no huge values to convert).
  if (w.xs < float(-h - 1) || w.zs < float(-h - 1) || w.xs > float(last + h + 1) || w.zs > float(last + h + 1))
    return false;
  int fi = int(floorf(w.xs)), fj = int(floorf(w.zs));
  // The window starts at fi - h + 1 because a sample at fi - h is at least g away and weighs 0:
  // with xs 10.3 and h 3 the columns are 8 ... 13 before clipping.
  w.i0 = fi - h + 1 < 0 ? 0 : fi - h + 1;
  w.i1 = fi + h > last ? last : fi + h;
  w.j0 = fj - h + 1 < 0 ? 0 : fj - h + 1;
  w.j1 = fj + h > last ? last : fj + h;
  // False when clipping leaves no samples.
  return w.i0 <= w.i1 && w.j0 <= w.j1;
}

// 2u^3 - 3u^2 + 1 at u = distance / g, 0 beyond g.
inline float crater_weight(const CraterWindow& w, int i, int j) {
  float ex = float(i) - w.xs, ez = float(j) - w.zs;
  float e2 = ex * ex + ez * ez;
  // Samples at or beyond the radius weigh 0; dig_crater and deposit_soil skip them.
  if (e2 >= w.g * w.g) return 0;
  float u = sqrtf(e2) / w.g;
  // Horner form: 1 at the centre, 0 with zero slope at g, 0.5 at u = 0.5.
  return (2 * u - 3) * u * u + 1;
}

void mark_dirty(Terrain& t, const CraterWindow& w) {
  if (g_erosion_hooks.mark_dirty) g_erosion_hooks.mark_dirty(t, w.i0, w.j0, w.i1, w.j1);
}

// Applies one queued event at rate r (steps 3.3 to 3.6).
void work_event(Terrain& terrain, const ErosionEvent& event, float r) {
  // The surface under the event, not under the throw target, supplies every parameter.
  const ErosionParams& e = surface_type_at(terrain, event.x, event.z).erosion;
  float s, tx, tz;
  // A zero-length direction or a non-finite throw does nothing.
  if (!erosion_throw(event, e, &s, &tx, &tz)) return;
  float hp = terrain_height(terrain, event.x, event.z);
  float ht = terrain_height(terrain, tx, tz);
  float rise = ht - hp;
  // The depth below the loaded shape, by the same triangulation.
  Terrain loaded = terrain;
  loaded.heights = terrain.loaded_heights;
  // depth > 0 where the ground is already dug below its loaded height.
  float depth = terrain_height(loaded, event.x, event.z) - hp;
  // The rise to the target must lie in the slope band scaled by the throw distance; with s 0 only
  // level ground passes, and NaN heights fail.
  if (!(s * e.erode_min_slope <= rise && rise <= s * e.erode_max_slope)) return;
  float m = r / 2048;
  // Downhill throws erode more: a 2 ft drop over a 4 ft throw with downhill scale 1 gives m × 1.5.
  // Reaching here with rise < 0 needs s × erode_min_slope < 0, so s is not 0 for the division.
  if (rise < 0) m *= (hp - ht) / s * e.erode_downhill_scale + 1;
  float outer, inner;
  erosion_depth_factors(e, depth, &outer, &inner);
  // The outer crater scales with the samples averaged and the inner one does not; with positive
  // factors both depths are negative and dig.
  float v1 = dig_crater(terrain, event.x, event.z, e.erode_radius, -float(event.amount) * outer * m * e.erode_depth);
  float v2 = dig_crater(terrain, event.x, event.z, e.erode_inner_radius, -inner * m * e.erode_inner_depth);
  // v1 + v2 is the height actually removed (negative), so the deposit puts the same sum back at
  // the target.
  deposit_soil(terrain, tx, tz, e.erode_radius, -(v1 + v2));
}

}  // namespace

void erosion_sample(Terrain& terrain, WheelErosion& s, const WheelContact& wheel, bool is_front, int clock,
                    ErosionDebug* debug) {
  ErosionDebug d = {};
  bool sampled = false;
  float px = wheel.position[0], pz = wheel.position[2];
  // Only a touching wheel with a body and a finite position samples; every other wheel is treated
  // as idle below.
  if (terrain.heights && wheel.depth > 0 && wheel.body && std::isfinite(px) && std::isfinite(pz)) {
    const ErosionParams& e = surface_type_at(terrain, px, pz).erosion;
    float n[3];
    surface_normal(terrain, px, pz, n);
    const dReal* v = dBodyGetLinearVel(wheel.body);
    float vx = float(v[0]), vy = float(v[1]), vz = float(v[2]);
    float horizontal = vx * vx + vz * vz;
    // The speed uses all three velocity components, the travel direction only the horizontal ones.
    d.speed = sqrtf(horizontal + vy * vy);
    // A wheel with no horizontal velocity has no travel direction: no sample.
    if (horizontal > 0 && std::isfinite(horizontal) && std::isfinite(vy)) {
      float length = sqrtf(horizontal);
      float f[2] = {vx / length, vz / length};
      // f is the unit travel direction on the ground, l its left-hand perpendicular.
      float l[2] = {-f[1], f[0]};
      // ks fades the force in from 0 at erode_off_speed to full at erode_on_speed.
      float ks = ramp(d.speed, e.erode_off_speed, e.erode_on_speed);
      float force[3] = {float(wheel.feedback.f1[0]), float(wheel.feedback.f1[1]), float(wheel.feedback.f1[2])};
      float nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
      // Dividing by the normal's squared length makes q × n the projection onto the normal even
      // when n is not of unit length.
      float q = nn > 0 ? (force[0] * n[0] + force[1] * n[1] + force[2] * n[2]) / nn : 0;
      // erode_project_to_ground 1 removes the whole normal part before the horizontal components
      // are taken; 0 keeps the raw force.
      float pq = e.erode_project_to_ground * q;
      float g[2] = {(force[0] - pq * n[0]) * ks, (force[2] - pq * n[2]) * ks};
      const float* cv = wheel.velocity;
      d.slip = sqrtf(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]);
      float w = ramp(d.slip, e.erode_slip_lower, e.erode_slip_upper);
      // The scale blends from erode_slip_base_scale at slip up to erode_slip_lower to
      // erode_slip_scale at slip from erode_slip_upper.
      float scale = e.erode_slip_base_scale + w * (e.erode_slip_scale - e.erode_slip_base_scale);
      g[0] *= scale, g[1] *= scale;
      // Adding (scale - 1) times the lateral part along l multiplies the lateral component by
      // erode_lateral_scale and leaves the forward one unchanged.
      float side = (g[0] * l[0] + g[1] * l[1]) * (e.erode_lateral_scale - 1);
      g[0] += l[0] * side, g[1] += l[1] * side;
      if (is_front) g[0] *= e.erode_front_scale, g[1] *= e.erode_front_scale;
      // Debug values in the wheel's frame with signs reversed: fx and pfx lateral, fz and pfz
      // along travel, for the raw and the processed force.
      d.fx = -(force[0] * l[0] + force[2] * l[1]);
      d.fz = -(force[0] * f[0] + force[2] * f[1]);
      d.pfx = -(g[0] * l[0] + g[1] * l[1]);
      d.pfz = -(g[0] * f[0] + g[1] * f[1]);
      float g2 = g[0] * g[0] + g[1] * g[1];
      // Below erode_lower, or below 1/32 in magnitude, the force makes no sample.
      if (g2 > e.erode_lower * e.erode_lower && g2 > 1.0f / 1024 && std::isfinite(g2)) {
        float magnitude = sqrtf(g2);
        float a = ramp(magnitude, e.erode_lower, e.erode_upper);
        // The stored direction's length codes strength: 0.125 at erode_lower rising linearly to 1
        // at erode_upper, 0.5625 halfway.
        float k = (0.125f + 0.875f * a) / magnitude;
        add_sample(terrain, s, px, pz, g[0] * k, g[1] * k, clock);
        sampled = true;
      }
    }
  }
  if (!sampled && terrain.heights) idle_wheel(terrain, s, clock);
  // Values not computed this tic reach debug as zeros.
  if (debug) *debug = d;
}

void flush_erosion_sample(Terrain& terrain, WheelErosion& s, int clock) {
  int c = s.sample_count;
  if (c == 0) return;
  // A full packet goes out first, so this event starts a fresh one.
  if (s.event_count >= erosion_events_per_wheel) {
    send_pending(terrain, s);
    s.event_count = 0;
    clear_delta_range(s);
  }
  float inverse = 1.0f / float(c);
  // The event is the mean position and mean direction of its samples, with the sample count as
  // amount.
  ErosionEvent event = {s.sum_position[0] * inverse, s.sum_position[1] * inverse, s.sum_direction[0] * inverse,
                        s.sum_direction[1] * inverse, c};
  int n = s.event_count;
  if (n >= 1) {
    const ErosionEvent& previous = s.events[n - 1];
    float delta[2] = {event.x - previous.x, event.z - previous.z};
    float low[2], high[2];
    for (int a = 0; a < 2; ++a) {
      // The first step alone defines the range; the stored range only counts from the second step
      // on.
      low[a] = n == 1 ? delta[a] : fminf(s.delta_low[a], delta[a]);
      high[a] = n == 1 ? delta[a] : fmaxf(s.delta_high[a], delta[a]);
    }
    bool fits = true;
    for (int a = 0; a < 2; ++a)
      fits = fits && high[a] - low[a] <= max_event_step && low[a] >= -max_event_offset && high[a] <= max_event_offset;
    if (!fits) {
      // The pending events go out with the range they were coded for.
      send_pending(terrain, s);
      clear_delta_range(s);
      clear_accumulated(s);
      // This event becomes the first of a new packet, coded absolutely, so no step from the sent
      // events is needed.
      s.events[0] = event;
      s.event_count = 1;
      s.last_event_tic = clock;
      return;
    }
    for (int a = 0; a < 2; ++a) s.delta_low[a] = low[a], s.delta_high[a] = high[a];
  }
  s.events[n] = event;
  s.event_count = n + 1;
  s.last_event_tic = clock;
}

size_t encode_erosion_packet(const WheelErosion& s, float extent, uint8_t* p, ErosionEvent* decoded) {
  int n = s.event_count > erosion_events_per_wheel ? erosion_events_per_wheel : s.event_count;
  if (n < 1 || !(extent > 0)) return 0;
  // Layout: byte 0 kind; bytes 1 to 8 the low x, low z, high x, high z bounds as u16; 9 to 14 the
  // first position as two u24; then per event two step bytes (except the first) and two direction
  // bytes, 17 + 4 (n - 1) bytes in all.
  p[0] = erosion_packet_kind;
  // Widening each bound by 0.0625, more than half a u16 code (about 0.016), keeps the decoded
  // range around every step.
  uint16_t codes[4] = {code_u16(s.delta_low[0] - 0.0625f), code_u16(s.delta_low[1] - 0.0625f),
                       code_u16(s.delta_high[0] + 0.0625f), code_u16(s.delta_high[1] + 0.0625f)};
  for (int k = 0; k < 4; ++k) put_u16(p + 1 + 2 * k, codes[k]);
  // From here the encoder uses the decoded bounds and positions, as the decoder will.
  float lo[2] = {decode_u16(codes[0]), decode_u16(codes[1])};
  float hi[2] = {decode_u16(codes[2]), decode_u16(codes[3])};
  uint32_t ux = code_u24(s.events[0].x, extent), uz = code_u24(s.events[0].z, extent);
  put_u24(p + 9, ux);
  put_u24(p + 12, uz);
  float x = decode_u24(ux, extent), z = decode_u24(uz, extent);
  uint8_t* out = p + 15;
  for (int k = 0; k < n; ++k) {
    const ErosionEvent& e = s.events[k];
    if (k > 0) {
      // Each step is coded from the position the decoder will have reached, not from the exact
      // previous one, so rounding does not pile up over 64 events.
      uint8_t qx = code_step(e.x - x, lo[0], hi[0]), qz = code_step(e.z - z, lo[1], hi[1]);
      x = decode_step(x, lo[0], hi[0], qx);
      z = decode_step(z, lo[1], hi[1], qz);
      *out++ = qx;
      *out++ = qz;
    }
    // Four bits carry the amount: an event of 16 samples says 15.
    int amount = e.amount < 0 ? 0 : (e.amount > 15 ? 15 : e.amount);
    // The amount's low two bits ride in bx and the next two in bz.
    uint8_t bx = code_direction(e.dx, amount), bz = code_direction(e.dz, amount >> 2);
    *out++ = bx;
    *out++ = bz;
    // decoded receives what decode_erosion_packet yields for this event.
    if (decoded) decoded[k] = {x, z, decode_direction(bx), decode_direction(bz), amount};
  }
  return size_t(out - p);
}

void submit_erosion_packet(Terrain& terrain, const uint8_t* packet, size_t length) {
  // Online the server sends it back to every client, this one included.
  if (g_erosion_hooks.send_packet && g_erosion_hooks.send_packet(packet, length)) return;
  apply_erosion_packet(terrain, packet, length);
}

int decode_erosion_packet(const uint8_t* p, size_t length, float extent,
                          void (*each)(const ErosionEvent& event, void* context), void* context) {
  // A null pointer, too short a buffer or another kind gives 0 events.
  if (!p || length < erosion_packet_header || p[0] != erosion_packet_kind) return 0;
  if (!(extent > 0) || !std::isfinite(extent)) return 0;
  float lo[2] = {decode_u16(get_u16(p + 1)), decode_u16(get_u16(p + 3))};
  float hi[2] = {decode_u16(get_u16(p + 5)), decode_u16(get_u16(p + 7))};
  float x = decode_u24(get_u24(p + 9), extent), z = decode_u24(get_u24(p + 12), extent);
  // Bytes short of another whole 4-byte event are ignored: 17 to 20 bytes give 1 event and 21 give
  // 2, so every read stays within length.
  size_t count = (length - erosion_packet_header) / 4 + 1;
  const uint8_t* bytes = p + 15;
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) {
      x = decode_step(x, lo[0], hi[0], bytes[0]);
      z = decode_step(z, lo[1], hi[1], bytes[1]);
      bytes += 2;
    }
    unsigned bx = bytes[0], bz = bytes[1];
    bytes += 2;
    // The amount is reassembled from the low two bits of both direction bytes.
    ErosionEvent e = {x, z, decode_direction(bx), decode_direction(bz), int((bx & 3) | (bz & 3) << 2)};
    if (each) each(e, context);
  }
  return int(count > size_t(INT_MAX) ? INT_MAX : count);
}

bool queue_erosion_event(ErosionQueue& q, const ErosionEvent& event) {
  // A full queue drops the event; reset_erosion_queue leaves full_reported set, so the message
  // shows once per run.
  if (q.count >= erosion_queue_size) {
    if (!q.full_reported) show_message("Erode queue full!");
    q.full_reported = true;
    return false;
  }
  // Writes after the last queued event, wrapping around the ring.
  q.events[(q.read + q.count) % erosion_queue_size] = event;
  ++q.count;
  return true;
}

namespace {

struct QueueTarget {
  ErosionQueue* queue;
  int queued;
};

void queue_decoded(const ErosionEvent& e, void* context) {
  QueueTarget& target = *static_cast<QueueTarget*>(context);
  // A direction of zero length says nowhere to throw (and would divide by zero).
  if (e.dx == 0 && e.dz == 0) return;
  // Non-finite positions are dropped as well.
  if (!std::isfinite(e.x) || !std::isfinite(e.z)) return;
  if (queue_erosion_event(*target.queue, e)) ++target.queued;
}

}  // namespace

int queue_erosion_packet(ErosionQueue& queue, float extent, const uint8_t* packet, size_t length) {
  QueueTarget target = {&queue, 0};
  decode_erosion_packet(packet, length, extent, queue_decoded, &target);
  return target.queued;
}

int apply_erosion_packet(Terrain& terrain, const uint8_t* packet, size_t length) {
  if (!terrain.heights) return 0;
  return queue_erosion_packet(g_erosion_queue, terrain.extent, packet, length);
}

int erosion_quota(int count) {
  int beyond = count > 8192 ? count - 8192 : 0;
  // At least 4 a tic, plus one per 512 queued, plus one per 64 beyond 8192: 0 queued gives 4, 8192
  // gives 20, 16384 gives 164, a full queue of 131072 gives 2180.
  return count / 512 + 4 + beyond / 64;
}

void erosion_step(Terrain& terrain, const float* protected_point, int rate, int clock) {
  if (!terrain.heights) return;
  ErosionQueue& q = g_erosion_queue;
  // Once the deadline has passed, this call ignores the protected zone and clears the deadline.
  if (q.deadline < clock) {
    q.deadline = INT_MAX;
    protected_point = nullptr;
  }
  // rate is in 1/1024, so 1024 gives r = 1.
  float r = float(rate) / 1024;
  int quota = erosion_quota(q.count);
  for (int done = 0; done < quota && q.count > 0; ++done) {
    ErosionEvent event = q.events[q.read];
    if (protected_point) {
      float dx = event.x - protected_point[0], dz = event.z - protected_point[1];
      // An event at the head inside the zone halts the whole queue for this tic, so events stay in
      // order.
      if (dx * dx + dz * dz < erosion_protected_radius * erosion_protected_radius) break;
    }
    q.read = (q.read + 1) % erosion_queue_size;
    --q.count;
    work_event(terrain, event, r);
    // Any progress clears the deadline.
    q.deadline = INT_MAX;
  }
  int64_t limit = int64_t(clock) + erosion_protect_tics;
  // Still blocked with events left: the deadline is set once and not pushed back, so a queue stuck
  // from tic 1000 is worked without protection at tic 1257.
  if (q.count > 0 && limit < q.deadline) q.deadline = int(limit);
}

void reset_erosion_state(WheelErosion& s) {
  clear_delta_range(s);
  s.last_event_tic = 0;
  s.event_count = 0;
  // last_sample is cleared too, so the wheel starts with no travel history.
  s.last_sample[0] = s.last_sample[1] = 0;
  clear_accumulated(s);
}

void reset_erosion_queue() {
  // Empties the queue by its indices only; the ring's contents and full_reported stay.
  g_erosion_queue.read = 0;
  g_erosion_queue.count = 0;
  g_erosion_queue.deadline = INT_MAX;
}

float dig_crater(Terrain& t, float x, float z, float radius, float depth) {
  if (depth == 0 || !std::isfinite(depth)) return 0;
  CraterWindow w;
  if (!crater_window(t, x, z, radius, w)) return 0;
  // Heights are row-major, index i + j × grid_size.
  int q = t.grid_size;
  float sum = 0;
  bool written = false;
  for (int j = w.j0; j <= w.j1; ++j)
    for (int i = w.i0; i <= w.i1; ++i) {
      float weight = crater_weight(w, i, j);
      if (weight <= 0) continue;
      float change = depth * weight;
      float h = t.heights[i + j * q] + change;
      // A sample whose new height would not be finite is left alone and not counted.
      if (!std::isfinite(h)) continue;
      set_height(t, i, j, h);
      // Only what was written counts, so the deposit puts back exactly this.
      sum += change;
      written = true;
    }
  // Marks the whole window once if any sample changed.
  if (written) mark_dirty(t, w);
  return sum;
}

void deposit_soil(Terrain& t, float x, float z, float radius, float volume) {
  if (volume == 0 || !std::isfinite(volume)) return;
  CraterWindow w;
  if (!crater_window(t, x, z, radius, w)) return;
  // Spread over the samples inside the grid only, so none of it is lost at the edge.
  float total = 0;
  for (int j = w.j0; j <= w.j1; ++j)
    for (int i = w.i0; i <= w.i1; ++i) total += crater_weight(w, i, j);
  // Guards the division when every sample in the window weighs 0.
  if (!(total > 0)) return;
  int q = t.grid_size;
  // Example: weights summing to 4 and a volume of 2 give 0.5 per unit weight, so the written
  // changes add up to volume.
  float share = volume / total;
  bool written = false;
  for (int j = w.j0; j <= w.j1; ++j)
    for (int i = w.i0; i <= w.i1; ++i) {
      float weight = crater_weight(w, i, j);
      if (weight <= 0) continue;
      float h = t.heights[i + j * q] + share * weight;
      if (!std::isfinite(h)) continue;
      set_height(t, i, j, h);
      written = true;
    }
  if (written) mark_dirty(t, w);
}

bool erosion_throw(const ErosionEvent& event, const ErosionParams& e, float* distance, float* tx, float* tz) {
  float length = sqrtf(event.dx * event.dx + event.dz * event.dz);
  *distance = 0, *tx = event.x, *tz = event.z;
  if (!(length > 0) || !std::isfinite(length)) return false;
  // Length 0.125 throws nowhere and length 1 the full erode_displacement; 0.5625 gives a = 0.5.
  float a = clampf((length - 0.125f) * 8 / 7, 0, 1);
  float s = a * e.erode_displacement;
  *distance = s;
  *tx = event.x - s * event.dx / length;
  *tz = event.z - s * event.dz / length;
  return std::isfinite(s) && std::isfinite(*tx) && std::isfinite(*tz);
}

void erosion_depth_factors(const ErosionParams& e, float depth, float* outer, float* inner) {
  int k = e.erode_limit_count > max_erode_limits ? max_erode_limits : e.erode_limit_count;
  if (k < 1) {
    *outer = *inner = 1;
    return;
  }
  const float* d = e.erode_limit_depth;
  float u = 0;
  // u is a fractional index into erode_limit_depth: 0 below d[0] or with one entry, k - 1 from the
  // last depth on, else interpolated between neighbours; depths 0, 2, 6 at depth 4 give u = 1.5.
  if (k >= 2 && depth >= d[0]) {
    u = float(k - 1);
    for (int j = 1; j < k; ++j)
      if (depth < d[j]) {
        float span = d[j] - d[j - 1];
        u = float(j - 1) + (span > 0 ? (depth - d[j - 1]) / span : 0);
        break;
      }
  }
  float base = floorf(u);
  // k0 and k1 stay inside the table; at u = k - 1 both are the last entry and phi blends nothing.
  int k0 = int(base) < 0 ? 0 : (int(base) > k - 1 ? k - 1 : int(base));
  int k1 = k0 + 1 > k - 1 ? k - 1 : k0 + 1;
  float phi = u - base;
  *outer = e.erode_limit_outer[k0] + (e.erode_limit_outer[k1] - e.erode_limit_outer[k0]) * phi;
  *inner = e.erode_limit_inner[k0] + (e.erode_limit_inner[k1] - e.erode_limit_inner[k0]) * phi;
}

void bike_erosion(Terrain& terrain, BikeState& bike, int clock, ErosionDebug debug[2]) {
  erosion_sample(terrain, bike.front_erosion, bike.front_contact, true, clock, debug ? &debug[0] : nullptr);
  erosion_sample(terrain, bike.rear_erosion, bike.rear_contact, false, clock, debug ? &debug[1] : nullptr);
}

void erosion_debug_text(const ErosionDebug debug[2], char* text, size_t size) {
  if (!size) return;
  const ErosionDebug& f = debug[0];
  const ErosionDebug& r = debug[1];
  // snprintf cuts the text at size - 1 characters; only size 0 is guarded above.
  snprintf(text, size,
           "front:\nspeed=%.2f\nslip=%.2f\nfx=%.2f\nfz=%.2f\npfx=%.2f\npfz=%.2f\n"
           "rear:\nspeed=%.2f\nslip=%.2f\nfx=%.2f\nfz=%.2f\npfx=%.2f\npfz=%.2f\n",
           double(f.speed), double(f.slip), double(f.fx), double(f.fz), double(f.pfx), double(f.pfz),
           double(r.speed), double(r.slip), double(r.fx), double(r.fz), double(r.pfx), double(r.pfz));
}

void terrain_erosion_tic(Terrain& terrain, int clock, int rate, const float* protected_point) {
  if (rate <= 0 || !terrain.heights) return;
  // Sampling comes first, so packets a bike submits offline are already queued when the step below
  // works the queue.
  for (BikeState& bike : g_bikes)
    if (bike.occupied && bike.locally_simulated) bike_erosion(terrain, bike, clock);
  // An online race locks the ground against everything but this step.
  int locked = terrain.locked;
  // crater_window refuses a locked terrain, so the lock is lifted only for erosion_step and its
  // previous value restored.
  terrain.locked = 0;
  erosion_step(terrain, protected_point, rate, clock);
  terrain.locked = locked;
}
