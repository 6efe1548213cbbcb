#include "race/session.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/controls.h"
#include "base/loading.h"
#include "base/start_options.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "data/settings.h"
#include "data/stream.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The race clock and gate drop until the race session keeps them.
int g_clock = 0;
int g_gate_drop_tic = 0;
// The race's random numbers (roost for now), seeded with the clock at each reset.
std::mt19937 g_race_random;

// The user's slot until the race session fills the grid.
constexpr int user_slot = 0;

// The user's bike from the bike setup, upright and at rest at the start area.
void place_user_bike(const char* dir) {
  BikeState* bike = create_bike(choice_text(g_setup.bike), user_slot, true, g_setup.number.text);
  if (!bike) return;
  float x, z, heading;
  interim_start_area(dir, g_terrain, x, z, heading);
  rotate_bike(*bike, 0, 1, 0, heading);
  offset_bike(*bike, x, terrain_height(g_terrain, x, z), z);
  lift_bike_clear_of_terrain(g_terrain, *bike);
  apply_bike_settings(*bike);
  const dReal* p = dBodyGetPosition(bike->bodies[body_frame]);
  log_printf("Bike %s placed at %.1f %.1f %.1f\n", type_of(*bike).name, p[0], p[1], p[2]);
}

}  // namespace

RaceTicHooks g_race_tic_hooks;

void race_tic() {
  bike_contacts_tic(g_terrain, g_clock);
  if (g_race_tic_hooks.emit_roost)
    for (BikeState& bike : g_bikes)
      if (bike.occupied) g_race_tic_hooks.emit_roost(bike, g_terrain, g_clock, g_options.roost_frequency, g_race_random);
  world_step();
  bike_steps_tic(g_terrain, g_clock, g_gate_drop_tic);
  if (g_race_tic_hooks.update_roost) g_race_tic_hooks.update_roost(g_terrain);
  ++g_clock;
}

int race_clock() { return g_clock; }

void interim_start_area(const char* dir, const Terrain& terrain, float& x, float& z, float& heading) {
  x = z = terrain.extent / 2;
  heading = 0;
  char name[600];
  snprintf(name, sizeof name, "@%s/layout", dir);
  Stream* s = open_data(name, "rb");
  if (!s) return;
  char line[256];
  float gate = 40, best = 0;
  bool found = false;
  while (read_line(s, line, sizeof line)) {
    float a, b;
    if (sscanf(line, "feature start_gate %f %f", &a, &b) == 2) gate = a;
  }
  close_data(s);
  s = open_data(name, "rb");
  if (!s) return;
  float wanted = gate - 5;
  while (read_line(s, line, sizeof line)) {
    float at, px, pz, dx, dz;
    if (sscanf(line, "point %f %f %f %f %f", &at, &px, &pz, &dx, &dz) != 5) continue;
    if (!std::isfinite(at + px + pz + dx + dz) || dx * dx + dz * dz <= 0) continue;
    if (!found || fabsf(at - wanted) < fabsf(best - wanted)) {
      found = true;
      best = at;
      x = px, z = pz;
      heading = atan2f(-dx, -dz);  // the rest pose faces -z
    }
  }
  close_data(s);
  // Keep the bike on the terrain whatever the file says.
  x = fminf(fmaxf(x, 5), terrain.extent - 5);
  z = fminf(fmaxf(z, 5), terrain.extent - 5);
}

bool slot_has_bike(int slot) { return slot >= 0 && slot < max_slots && g_bikes[slot].occupied; }

bool slot_simulated_locally(int slot) { return slot_has_bike(slot) && g_bikes[slot].locally_simulated; }

void reset_bikes_onto_terrain() {
  for (BikeState& bike : g_bikes)
    if (bike.occupied) lift_bike_clear_of_terrain(g_terrain, bike);
}

// The track half of the reset; the riders come with the race session.
bool reset_race() {
  show_progress("Resetting...");
  log_printf("Resetting\n");
  reset_loading_delay();
  tune_process();
  const char* dir = chosen_track_dir();
  if (!reset_track(dir, false, false)) return false;
  if (g_race_tic_hooks.clear_roost) g_race_tic_hooks.clear_roost();
  g_race_random.seed(unsigned(g_clock));
  // The track raced last is the one offered at the next start.
  g_settings.track = dir;
  finish_track_reset();
  g_clock = 0;
  g_gate_drop_tic = 0;
  place_user_bike(dir);
  return true;
}
void free_race() {
  for (const BikeState& bike : g_bikes) {
    if (!bike.occupied || !bike.locally_simulated) continue;
    const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
    log_printf("Bike in slot %d at %.1f %.1f %.1f\n", bike.slot, p[0], p[1], p[2]);
  }
}
