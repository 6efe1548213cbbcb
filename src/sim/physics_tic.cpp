#include "sim/physics_tic.h"

#include <cmath>

#include "base/sort.h"
#include "sim/bike_step.h"
#include "sim/collision.h"
#include "sim/world.h"

namespace {

struct BySpeed {
  float speed;
  int slot;
};

int faster_first(const BySpeed* a, const BySpeed* b) {
  if (a->speed != b->speed) return a->speed > b->speed ? -1 : 1;
  return a->slot - b->slot;
}

}  // namespace

void bike_contacts_tic(const Terrain& terrain, int clock) {
  BySpeed order[bike_slot_count];
  int count = 0;
  for (int slot = 0; slot < bike_slot_count; ++slot) {
    BikeState& bike = g_bikes[slot];
    if (!bike.occupied || !bike.locally_simulated) continue;
    generate_bike_contacts(terrain, bike);
    const dReal* v = dBodyGetLinearVel(bike.bodies[body_frame]);
    float speed = sqrtf(float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    order[count++] = {std::isfinite(speed) ? speed : 0, slot};
  }
  heap_sort(order, size_t(count), faster_first);
  // Pairs farther apart than their reaches cannot touch: skip them up front.
  float centre[bike_slot_count][3], reach[bike_slot_count];
  for (int i = 0; i < count; ++i) {
    const BikeState& bike = g_bikes[order[i].slot];
    const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
    centre[i][0] = float(p[0]), centre[i][1] = float(p[1]), centre[i][2] = float(p[2]);
    reach[i] = bike_reach(bike);
  }
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      float dx = centre[i][0] - centre[j][0], dy = centre[i][1] - centre[j][1], dz = centre[i][2] - centre[j][2];
      float limit = reach[i] + reach[j];
      if (!(dx * dx + dy * dy + dz * dz <= limit * limit)) continue;
      bike_bike_contacts(g_bikes[order[i].slot], g_bikes[order[j].slot], false, clock);
    }
  }
}

void bike_steps_tic(const Terrain& terrain, int clock, int gate_drop_tic) {
  for (BikeState& bike : g_bikes)
    if (bike.occupied) bike_step(terrain, bike, clock, gate_drop_tic);
}
