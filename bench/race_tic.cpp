// The cost of a whole race tic (contacts, statues, world step, bike steps,
// checkpoints, the gate) with 40 and 160 riders lined up on rabbithill, as a
// share of the 1.95 ms budget, and the world step's share of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/tic.h"
#include "data/files.h"
#include "race/session.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 1);
  char home[] = "/tmp/zq-bench-race-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("XDG_DATA_HOME", home, 1);
  reset_data_directories();
  if (!scan_tracks() || !create_world()) return 1;
  select_start_track("rabbithill");
  clear_bike_slots();
  for (int riders : {40, 160}) {
    int codes[max_slots] = {};
    for (int k = 0; k < riders; ++k) codes[k] = slot_robot;
    if (!reset_race(codes, false, false, 0, 3, "Expert")) return 1;
    g_race.gate_drop_tic = 64;
    for (int k = 0; k < 128; ++k) race_tic();  // settle
    const int tics = 512;
    double race = 0, step = 0;
    for (int k = 0; k < tics; ++k) {
      auto t0 = Clock::now();
      race_tic();
      race += seconds(Clock::now() - t0);
    }
    for (int k = 0; k < tics; ++k) {
      auto t0 = Clock::now();
      world_step();
      step += seconds(Clock::now() - t0);
    }
    printf("%3d riders: race tic %.3f ms (%.2f of the 1.95 ms budget), a bare world step %.3f ms, ratio %.2f\n",
           riders, race / tics * 1e3, race / tics / 1.95e-3, step / tics * 1e3, race / step);
  }
  free_race();
  free_bikes();
  destroy_world();
  free_track();
  free_track_list();
  return 0;
}
