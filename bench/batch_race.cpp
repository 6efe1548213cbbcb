// The batch race (zq --batch) on rabbithill with 1, 10, 40 and 160 robots of
// mixed skill: race time over wall time (how many times faster than real
// time it runs), and per skill the laps ridden and crashes per lap.
// Each race runs 240 s past the gate drop (about two laps for an expert), or
// to its end when that is sooner.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/tic.h"
#include "core/batch.h"
#include "core/links.h"
#include "data/files.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "track/track.h"

int main(int argc, char** argv) {
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 1);
  char home[] = "/tmp/zq-bench-batch-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("XDG_DATA_HOME", home, 1);
  reset_data_directories();
  if (!scan_tracks() || !create_world()) return 1;
  select_start_track("rabbithill");
  clear_bike_slots();
  link_batch_layers();
  // A shorter run for a quick look: bench_batch_race SECONDS.
  double seconds_past_drop = argc > 1 ? atof(argv[1]) : 240;
  auto report = std::make_unique<BatchReport>();
  // On every core, as the program races by default.
  int threads = set_physics_threads(0);
  printf("Batch races of robots on rabbithill, %d threads\n", threads);
  printf("%7s %10s %12s   %s\n", "riders", "race s", "x real time", "laps and crashes per lap by skill");
  for (int riders : {1, 10, 40, 160}) {
    // The gate drops 13 ... 15 s in; a cap of 15 s plus the run.
    int cap = int((15 + seconds_past_drop) / seconds_per_tic);
    BatchSetup setup = {riders, 3, "Mixed", 1, cap, false};
    auto start = std::chrono::steady_clock::now();
    if (!run_batch_race(setup, *report)) return 1;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double race = report->tics * seconds_per_tic;
    printf("%7d %10.1f %12.2f  ", riders, race, race / wall);
    for (int s = 0; s < batch_skill_count; ++s) {
      int laps = 0, crashes = 0, count = 0;
      for (const BatchRider& r : report->riders)
        if (slot_has_bike(r.slot) && r.skill == s) laps += r.laps, crashes += r.crashes, ++count;
      if (count == 0) continue;
      printf(" %s: %d riders %d laps %d crashes (%.2f a lap)", batch_skill_names[s], count, laps, crashes,
             laps > 0 ? double(crashes) / laps : 0.0);
    }
    printf("\n");
    fflush(stdout);
  }
  free_race();
  free_bikes();
  destroy_world();
  free_track();
  free_track_list();
  unlink_layers();
  return 0;
}
