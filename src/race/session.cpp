#include "race/session.h"

#include "platform/log.h"
#include "track/loading.h"
#include "track/track.h"

// The race arrives with the race session; until then no slot holds a bike.
void race_tic() {}
bool slot_has_bike(int) { return false; }
bool slot_simulated_locally(int) { return false; }
void reset_bikes_onto_terrain() {}

// The track half of the reset; the riders come with the race session.
bool reset_race() {
  show_progress("Resetting...");
  log_printf("Resetting\n");
  reset_loading_delay();
  if (!reset_track(chosen_track_dir(), false, false)) return false;
  finish_track_reset();
  return true;
}
void free_race() {}
