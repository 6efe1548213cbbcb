// "timing_gates": the gate pieces, checkpoints and lap lists, then what the
// race asks of them (the lap mappings, the grid and a rider driven round the
// checkpoints) so a file that reads but holds nonsense is caught too.
#include "harness.h"
#include "track/timing_gates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TimingGates gates;
  static RiderTiming rider;
  parse_timing_gates(gates, reinterpret_cast<const char*>(data), size, false);
  for (int place = 0; place < 45; place += 11) {
    float x, z, heading;
    start_position(gates, place, 1024, x, z, heading);
  }
  if (gates.checkpoint_count == 0) return 0;
  for (int lap = 0; lap < 4; ++lap) {
    int end = lap_to_index(gates, lap);
    laps_completed(gates, end);
    gate_in_lap(gates, end);
    gate_number_shown(gates, end);
  }
  // Each checkpoint's centre, stepped into in lap order, for two laps.
  clear_rider_timing(rider);
  int clock = 0;
  int stop = lap_to_index(gates, 3);
  for (int k = 0; k <= stop && k < 600; ++k) {
    const Checkpoint& c = gates.checkpoints[checkpoint_at(gates, k)];
    timing_step(gates, rider, c.cx, c.cz, ++clock);
  }
  set_timing_position(rider, rider.position / 2);
  return 0;
}
