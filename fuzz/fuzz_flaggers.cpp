// The "flaggers" file of a track (start gate, lap board, flaggers) and a
// props update over what it made.
#include "base/intern.h"
#include "harness.h"
#include "track/objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  create_track_objects();
  // The first byte picks the checkpoint count the gate numbers are clamped to.
  int checkpoints = size > 0 ? data[0] : 0;
  read_flaggers_bytes(data, size, checkpoints);
  int down[2] = {0, checkpoints - 1};
  PropsState p = {};
  p.race_seconds = 12.5;
  p.race_laps = 3;
  p.halfway_lap = 2;
  p.leader_gates = size > 1 ? data[1] : 0;
  p.down_gates = down;
  p.down_count = 2;
  update_props(p);
  free_track_objects();
  // Names are interned; every input brings new ones.
  free_interned();
  return 0;
}
