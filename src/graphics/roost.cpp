/*
 * Keeps a fixed pool of roost particles as two index-linked lists, active and free, threaded
 * through one node array. Node k is always drawn by slot k of whatever array roost_billboards
 * returns. emit_roost draws a per-tic cap from the density and refreshes the wheel contacts;
 * emit_wheel then spawns particles for each roost type of the surface under a wheel, and
 * spawn_roost pops a free node and fills its billboard. update_roost steps each active particle
 * once per tic and puts it back on the free list when it falls below the ground or stops being
 * finite. The pool is built lazily by make_pool, and clear_roost rebuilds it.
 */
#include "graphics/roost.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "base/tic.h"
#include "graphics/frame.h"
#include "sim/bike_state.h"
#include "sim/collision.h"
#include "track/billboard.h"
#include "track/objects.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

// Motion state of one particle; its size and colour live only in the billboard of the same index,
// so they are stepped there.
struct RoostNode {
  float position[3];
  float velocity[3];
  float drag, grow;
  // Per-tic additions to the billboard's red, green, blue and alpha bytes, each result clamped by
  // to_byte.
  int fade[4];
  int next;  // the next node of the active or free list, -1 at the end
};

// After make_pool each node sits on exactly one of the two lists, active or free, whose heads are
// indices and whose ends are -1; active_count tracks the active list's length.
struct RoostPool {
  RoostNode nodes[roost_pool_size];
  // Slots drawn into when roost_billboards does not return the shared billboard slots.
  Billboard own[roost_pool_size];
  int active, free;
  int active_count;
  bool made;
};

RoostPool g_roost;

// Does nothing until made is cleared. It chains the free list in index order 0, 1, ..., 1999, -1,
// so the first spawns take the lowest indices.
void make_pool() {
  if (g_roost.made) return;
  g_roost.made = true;
  g_roost.active = -1;
  g_roost.free = 0;
  g_roost.active_count = 0;
  for (int k = 0; k < roost_pool_size; ++k) g_roost.nodes[k].next = k + 1 < roost_pool_size ? k + 1 : -1;
}

// Uniform in [0, 1] from 24 bits.
float unit24(std::mt19937& random) { return float(random() >> 8) / 16777215.0f; }
// Uniform in [0, 1) from 24 bits.
float below24(std::mt19937& random) { return float(random() >> 8) / 16777216.0f; }
// Uniform in [0, 1) from 31 bits.
double below31(std::mt19937& random) { return double(random() >> 1) / 2147483648.0; }

// A texture of 0 and an alpha of 0 hide the slot while it stays in the array.
void hide(Billboard& b) {
  b.texture = 0;
  b.colour[3] = 0;
}

// For example 250 + 10 gives 255 and 5 - 10 gives 0.
int to_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// ODE pads each row of its 3x3 rotation to four entries, so R[0], R[4] and R[8] form the first
// column: the body's local x axis in world axes, used as the axle.
void body_vectors(dBodyID body, float c[3], float axle[3], float V[3], float W[3]) {
  const dReal* p = dBodyGetPosition(body);
  const dReal* R = dBodyGetRotation(body);
  const dReal* v = dBodyGetLinearVel(body);
  const dReal* w = dBodyGetAngularVel(body);
  for (int k = 0; k < 3; ++k) {
    c[k] = float(p[k]);
    axle[k] = float(R[4 * k]);
    V[k] = float(v[k]);
    W[k] = float(w[k]);
  }
}

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void emit_wheel(const WheelContact& contact, const Terrain& terrain, int clock, int cap, float limit,
                std::mt19937& random) {
  // A depth that is zero, negative or NaN fails the test, so only touching wheels throw.
  if (!(contact.depth > 0) || !contact.body) return;
  const float* p = contact.position;
  const SurfaceType& surface = surface_type_at(terrain, p[0], p[2]);
  // The loop below also stops at the first disabled entry, so a surface's types must be packed at
  // the front.
  if (surface.roost[0].kind == roost_disabled) return;
  float c[3], a[3], V[3], W[3];
  body_vectors(contact.body, c, a, V, W);
  const float* w = contact.velocity;
  const float* nrm = contact.normal;
  const float dt = float(seconds_per_tic);
  for (int r = 0; r < max_roost_types; ++r) {
    const RoostType& type = surface.roost[r];
    if (type.kind == roost_disabled) break;
    int n = roost_count(type.count, cap, random);
    if (type.kind == roost_splash) {
      float along = dot(V, nrm);
      // t is the body velocity with its part along the contact normal removed, which is the speed
      // along the ground.
      float t[3] = {V[0] - nrm[0] * along, V[1] - nrm[1] * along, V[2] - nrm[2] * along};
      float s = sqrtf(dot(t, t));
      // A wheel with no speed along the ground throws no splash.
      if (!(s > 0) || !std::isfinite(s)) continue;
      // k = normal x t / |t|, a direction along the ground and across the travel.
      float k[3] = {(nrm[1] * t[2] - nrm[2] * t[1]) / s, (nrm[2] * t[0] - nrm[0] * t[2]) / s,
                    (nrm[0] * t[1] - nrm[1] * t[0]) / s};
      // With a unit normal, d = (normal +/- k) * s / sqrt(2) points 45 degrees up to one side and
      // has length s.
      float g = s * 0.7071067811865476f;
      for (int i = 0; i < n; ++i) {
        // The side alternates with the particle index, and odd clocks flip it: at clock 4, i = 0,
        // 1, 2 give +, -, +; at clock 5 they give -, +, -.
        float sign = ((clock ^ i) & 1) == 0 ? 1.0f : -1.0f;
        float d[3], pos[3], vel[3];
        for (int q = 0; q < 3; ++q) d[q] = (nrm[q] + sign * k[q]) * g;
        // Particle i of n starts i/n of a tic along d, which spreads the burst over the tic's
        // travel.
        for (int q = 0; q < 3; ++q) pos[q] = p[q] + d[q] * dt * float(i) / float(n);
        float u[3];
        for (float& x : u) x = unit24(random);
        float u4 = float(below31(random));
        // Each component is jittered by up to +/- randomize/2; the whole vector is then scaled by
        // a random factor in [0, 1) and by vscale.
        for (int q = 0; q < 3; ++q) vel[q] = (d[q] + type.randomize * (u[q] - 0.5f)) * u4 * type.vscale;
        spawn_roost(pos, vel, type);
      }
    } else {
      // Dirt is thrown only when the contact speed reaches slip_threshold.
      if (sqrtf(dot(w, w)) < type.slip_threshold) continue;
      // The wheel counts as spinning when the body velocity and the contact velocity point against
      // each other.
      float spread = roost_spread(type, dot(W, W), dot(V, w) < 0, limit);
      for (int i = 0; i < n; ++i) {
        float theta = below24(random) * spread;
        // Turn p about the axle through c by -theta.
        float v[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        float cs = cosf(-theta), sn = sinf(-theta);
        float ax[3] = {a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
        float av = dot(a, v);
        float q[3];
        // Rodrigues' rotation of v about the unit axle a, added back onto the centre c.
        for (int j = 0; j < 3; ++j) q[j] = c[j] + v[j] * cs + ax[j] * sn + a[j] * av * (1 - cs);
        dVector3 pv;
        // Velocity of the wheel body at the turned point, including its spin.
        dBodyGetPointVel(contact.body, q[0], q[1], q[2], pv);
        float pos[3], vel[3], u[3];
        for (int j = 0; j < 3; ++j) pos[j] = q[j] + float(pv[j]) * dt * float(i) / float(n);
        for (float& x : u) x = unit24(random);
        for (int j = 0; j < 3; ++j) vel[j] = (float(pv[j]) + type.randomize * (u[j] - 0.5f)) * type.vscale;
        spawn_roost(pos, vel, type);
      }
    }
  }
}

}  // namespace

Billboard* roost_billboards() {
  // When the frame's billboard list already holds the runtime slots, particles draw into them;
  // otherwise they draw into the pool's own array.
  if (billboard_count() >= runtime_billboard_slots) return billboard_slots();
  return g_roost.own;
}

bool roost_billboards_are_own() { return roost_billboards() == g_roost.own; }

// Clearing made forces make_pool to rebuild both lists, which drops every live particle.
void clear_roost() {
  g_roost.made = false;
  make_pool();
  Billboard* slots = roost_billboards();
  for (int k = 0; k < roost_pool_size; ++k) hide(slots[k]);
  // Both arrays are hidden, so a later switch between them shows no stale particles.
  if (slots != g_roost.own)
    for (Billboard& b : g_roost.own) hide(b);
}

// Reports 0 before the pool is first built.
int active_roost_count() { return g_roost.made ? g_roost.active_count : 0; }

void spawn_roost(const float position[3], const float velocity[3], const RoostType& type) {
  make_pool();
  int k = g_roost.free;
  // When the pool is full the spawn is dropped silently.
  if (k < 0) return;
  g_roost.free = g_roost.nodes[k].next;
  RoostNode& node = g_roost.nodes[k];
  memcpy(node.position, position, sizeof node.position);
  memcpy(node.velocity, velocity, sizeof node.velocity);
  node.drag = type.drag;
  node.grow = type.grow;
  node.fade[0] = type.fade_r, node.fade[1] = type.fade_g, node.fade[2] = type.fade_b, node.fade[3] = type.fade_a;
  // Pushes the node onto the head of the active list.
  node.next = g_roost.active;
  g_roost.active = k;
  ++g_roost.active_count;
  Billboard& b = roost_billboards()[k];
  b.x = position[0], b.y = position[1], b.z = position[2];
  b.size = type.size;
  b.aspect = 1;
  b.height_offset = 0;
  b.texture = type.texture;
  b.colour[0] = type.r, b.colour[1] = type.g, b.colour[2] = type.b, b.colour[3] = type.a;
}

// For example density 250 gives cap 2, plus 1 when random() % 100 < 50.
int roost_cap(int density, std::mt19937& random) {
  if (density < 0) density = 0;
  if (density > 1000) density = 1000;
  int cap = density / 100;
  if (int(random() % 100) < density % 100) ++cap;
  return cap;
}

// For example count 2.3 with cap 5: n = 2, plus 1 with probability 0.3, and the result never
// exceeds 5.
int roost_count(float count, int cap, std::mt19937& random) {
  // Clamped before turning into an integer: a huge or negative count is not one.
  float limited = count > 0 ? count : 0;
  // A NaN count is already 0 from the test above; infinity is cut to cap + 1 here.
  if (limited > float(cap) + 1) limited = float(cap) + 1;
  if (!std::isfinite(limited)) limited = 0;
  int n = int(floorf(limited));
  if (below31(random) < double(limited - floorf(limited))) ++n;
  return n < cap ? n : cap;
}

float roost_spread(const RoostType& type, float spin_squared, bool spinning, float limit) {
  // A wheel that is not spinning gets a fixed narrow spread of about pi/64.
  if (!spinning) return 0.049087387f;
  float slow = type.slow_speed * type.slow_speed;
  float fast = type.fast_speed * type.fast_speed;
  float f;
  if (fast != slow) {
    // Linear in the squared spin: slow 2, fast 4 and spin squared 10 give f = (10 - 4) / (16 - 4)
    // = 0.5.
    f = (spin_squared - slow) / (fast - slow);
  } else {
    // No range between the speeds: a step at the speed.
    f = spin_squared >= slow ? 1.0f : 0.0f;
  }
  // Also maps a NaN f to 0.
  if (!(f > 0)) f = 0;
  if (f > 1) f = 1;
  float spread = type.slow_angle + f * (type.fast_angle - type.slow_angle);
  return spread < limit ? spread : limit;
}

void emit_roost(BikeState& bike, const Terrain& terrain, int clock, int density, std::mt19937& random) {
  // One cap is drawn per tic and shared by both wheels.
  int cap = roost_cap(density, random);
  if (cap == 0) return;
  refresh_wheel_contacts(terrain, bike, clock);
  // The front spread is limited to about pi/8; the rear limit of about 2 pi is a full turn.
  emit_wheel(bike.front_contact, terrain, clock, cap, 0.3926991f, random);
  emit_wheel(bike.rear_contact, terrain, clock, cap, 6.2831855f, random);
}

void update_roost(const Terrain& terrain) {
  if (!g_roost.made) return;
  const float dt = float(seconds_per_tic);
  Billboard* slots = roost_billboards();
  // link points at the index that leads to the current node, so a removed node is spliced out
  // without tracking the node before it.
  int* link = &g_roost.active;
  while (*link >= 0) {
    int k = *link;
    RoostNode& node = g_roost.nodes[k];
    float* p = node.position;
    float* v = node.velocity;
    for (int j = 0; j < 3; ++j) p[j] += v[j] * dt;
    // Position moves with the old velocity; drag is applied after that, then gravity of 32 units
    // per second squared.
    for (int j = 0; j < 3; ++j) v[j] -= v[j] * node.drag * dt;
    v[1] -= 32 * dt;
    Billboard& b = slots[k];
    b.x = p[0], b.y = p[1], b.z = p[2];
    b.size += node.grow * dt;
    for (int c = 0; c < 4; ++c) b.colour[c] = uint8_t(to_byte(int(b.colour[c]) + node.fade[c]));
    bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(v[1]);
    // A particle that is not finite would never come down.
    bool gone = !finite || (v[1] < 0 && p[1] < terrain_height(terrain, p[0], p[2]));
    if (gone) {
      hide(b);
      *link = node.next;
      node.next = g_roost.free;
      g_roost.free = k;
      --g_roost.active_count;
      continue;
    }
    link = &node.next;
  }
}
