#include "sim/physics_tic.h"

#include <cmath>
#include <initializer_list>

#include "base/sort.h"
#include "platform/workers.h"
#include "sim/bike_step.h"
#include "sim/collision.h"
#include "sim/contact_joint.h"
#include "sim/crashes.h"
#include "sim/world.h"
#include "track/terrain.h"

namespace {

struct BySpeed {
  float speed;
  int slot;
};

int faster_first(const BySpeed* a, const BySpeed* b) {
  if (a->speed != b->speed) return a->speed > b->speed ? -1 : 1;
  return a->slot - b->slot;
}

// Each bike's terrain contacts wait in its slot's buffer until all are found.
ContactBuffer g_contact_buffers[bike_slot_count];

struct TerrainPass {
  const Terrain* terrain;
  int count;
  int slots[bike_slot_count];
};

void terrain_pass_item(void* context, int item) {
  const TerrainPass& pass = *static_cast<const TerrainPass*>(context);
  int slot = pass.slots[item];
  open_contact_buffer(&g_contact_buffers[slot]);
  generate_bike_contacts(*pass.terrain, g_bikes[slot]);
  open_contact_buffer(nullptr);
  // The pair probes that follow read every bike's shapes where they stand.
  place_bike_shapes(g_bikes[slot]);
}

// The later bikes in speed order that one bike touches; a cache line apart
// from its neighbours, which other threads fill.
struct alignas(64) PairRow {
  int count;
  short touching[bike_slot_count];
};

// Bikes in speed order, and for each the later ones it touches.
struct PairPass {
  int count;
  int slots[bike_slot_count];
  float centre[bike_slot_count][3], reach[bike_slot_count];
  PairRow rows[bike_slot_count];
};

// Finds whom bike i touches, reading only; the contacts themselves are made
// afterwards on one thread, since a pair's contacts depend on the pairs
// before it (a bike already hit this tic gets penalty forces).
void pair_pass_item(void* context, int i) {
  PairPass& pass = *static_cast<PairPass*>(context);
  const BikeState& a = g_bikes[pass.slots[i]];
  int found = 0;
  for (int j = i + 1; j < pass.count; ++j) {
    float dx = pass.centre[i][0] - pass.centre[j][0], dy = pass.centre[i][1] - pass.centre[j][1],
          dz = pass.centre[i][2] - pass.centre[j][2];
    float limit = pass.reach[i] + pass.reach[j];
    if (!(dx * dx + dy * dy + dz * dz <= limit * limit)) continue;
    const BikeState& b = g_bikes[pass.slots[j]];
    if (a.untangle_slot == b.slot || b.untangle_slot == a.slot) continue;
    if (bikes_touch(a, b)) pass.rows[i].touching[found++] = short(j);
  }
  pass.rows[i].count = found;
}

// The most joints the terrain pass can make for a bike: one per tire and
// one per shape sphere.
int terrain_contact_room(const BikeState& bike) {
  int room = 2;
  for (BikeBody part : {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider})
    if (bike.shapes[part].shape) room += bike.shapes[part].shape->count;
  return room;
}

}  // namespace

void free_contact_buffers() {
  for (ContactBuffer& buffer : g_contact_buffers) free_contact_buffer(buffer);
}

void bike_contacts_tic(Terrain& terrain, int clock) {
  refresh_height_bounds(terrain);
  // The bikes' terrain passes touch only their own bike: they run on every
  // worker, and their joints are made afterwards in slot order, as one
  // thread would have made them.
  static TerrainPass pass;
  pass.terrain = &terrain;
  pass.count = 0;
  for (int slot = 0; slot < bike_slot_count; ++slot) {
    BikeState& bike = g_bikes[slot];
    if (!bike.occupied || !bike.locally_simulated) continue;
    prepare_contact_buffer(g_contact_buffers[slot], terrain_contact_room(bike));
    pass.slots[pass.count++] = slot;
  }
  run_parallel(pass.count, terrain_pass_item, &pass);

  BySpeed order[bike_slot_count];
  int count = 0;
  for (int k = 0; k < pass.count; ++k) {
    int slot = pass.slots[k];
    BikeState& bike = g_bikes[slot];
    commit_contact_buffer(g_contact_buffers[slot]);
    if (g_contact_buffers[slot].crash) start_crash(bike);
    const dReal* v = dBodyGetLinearVel(bike.bodies[body_frame]);
    float speed = sqrtf(float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    order[count++] = {std::isfinite(speed) ? speed : 0, slot};
  }
  heap_sort(order, size_t(count), faster_first);
  // Pairs farther apart than their reaches cannot touch: skip them up front.
  static PairPass pairs;
  pairs.count = count;
  for (int i = 0; i < count; ++i) {
    const BikeState& bike = g_bikes[order[i].slot];
    const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
    pairs.slots[i] = order[i].slot;
    pairs.centre[i][0] = float(p[0]), pairs.centre[i][1] = float(p[1]), pairs.centre[i][2] = float(p[2]);
    pairs.reach[i] = bike_reach(bike);
  }
  run_parallel(count, pair_pass_item, &pairs);
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < pairs.rows[i].count; ++k)
      bike_bike_contacts(g_bikes[pairs.slots[i]], g_bikes[pairs.slots[pairs.rows[i].touching[k]]], false, clock);
}

void bike_steps_tic(const Terrain& terrain, int clock, int gate_drop_tic) {
  for (BikeState& bike : g_bikes)
    if (bike.occupied) bike_step(terrain, bike, clock, gate_drop_tic);
}
