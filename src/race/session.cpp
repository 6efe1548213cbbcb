#include "race/session.h"

#include "base/loading.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/settings.h"
#include "platform/log.h"
#include "sim/collision.h"
#include "sim/deformation.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The race clock and gate drop until the race session keeps them.
int g_clock = 0;
int g_gate_drop_tic = 0;
// Terrain erosion rate in 1/1024 (0 off), fixed at every reset.
int g_erosion_rate = 0;
// The local human rider's slot, whose surroundings erosion leaves alone; -1 for none.
int g_human_slot = -1;

// The ground near the local human rider stays as it is while the rider is there.
bool protected_point(float point[2]) {
  if (!slot_simulated_locally(g_human_slot)) return false;
  const dReal* p = dBodyGetPosition(g_bikes[g_human_slot].bodies[body_frame]);
  point[0] = float(p[0]), point[1] = float(p[2]);
  return true;
}

}  // namespace

void race_tic() {
  bike_contacts_tic(g_terrain, g_clock);
  world_step();
  if (g_erosion_rate > 0) {
    float point[2];
    terrain_erosion_tic(g_terrain, g_clock, g_erosion_rate, protected_point(point) ? point : nullptr);
  }
  bike_steps_tic(g_clock, g_gate_drop_tic);
  ++g_clock;
}

bool slot_has_bike(int slot) { return slot >= 0 && slot < max_slots && g_bikes[slot].occupied; }

bool slot_simulated_locally(int slot) { return slot_has_bike(slot) && g_bikes[slot].locally_simulated; }

void set_human_slot(int slot) { g_human_slot = slot; }

void set_erosion_rate(int rate) { g_erosion_rate = rate < 0 ? 0 : rate; }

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
  // Offline the rate comes from "--erode"; a networked race will take the server's.
  g_erosion_rate = g_options.erode;
  reset_erosion_queue();
  const char* dir = chosen_track_dir();
  if (!reset_track(dir, false, false)) return false;
  // The track raced last is the one offered at the next start.
  g_settings.track = dir;
  finish_track_reset();
  return true;
}
void free_race() {}
