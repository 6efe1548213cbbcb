#include "race/session.h"

#include "base/loading.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/settings.h"
#include "platform/log.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The race clock and gate drop until the race session keeps them.
int g_clock = 0;
int g_gate_drop_tic = 0;
// The race's random numbers (roost for now), seeded with the clock at each reset.
std::mt19937 g_race_random;

}  // namespace

RaceTicHooks g_race_tic_hooks;

void race_tic() {
  bike_contacts_tic(g_terrain, g_clock);
  if (g_race_tic_hooks.emit_roost)
    for (BikeState& bike : g_bikes)
      if (bike.occupied) g_race_tic_hooks.emit_roost(bike, g_terrain, g_clock, g_options.roost_frequency, g_race_random);
  world_step();
  bike_steps_tic(g_clock, g_gate_drop_tic);
  if (g_race_tic_hooks.update_roost) g_race_tic_hooks.update_roost(g_terrain);
  ++g_clock;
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
  return true;
}
void free_race() {}
