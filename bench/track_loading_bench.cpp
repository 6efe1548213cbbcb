// Prints how long loading the stock track takes: the first load, which
// decodes the ground pictures, and reloads as a race reset does them (the
// pictures then come from the texture tables).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/links.h"
#include "data/files.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_media.h"

int main(int argc, char** argv) {
  link_layers();
  const char* track = argc > 1 ? argv[1] : "rabbithill";
  int runs = argc > 2 ? atoi(argv[2]) : 5;
  if (runs < 1) runs = 1;
  // The build's game folder, and a home directory of our own so nothing there hides it.
  if (!getenv("ZQ_HOME")) setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 1);
  char home[] = "/tmp/zq-bench-XXXXXX";
  if (mkdtemp(home)) setenv("XDG_DATA_HOME", home, 1);
  reset_data_directories();
  if (!scan_tracks()) {
    fprintf(stderr, "no tracks in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  double first = 0, best = 1e30, sum = 0;
  for (int k = 0; k <= runs; ++k) {
    auto start = std::chrono::steady_clock::now();
    begin_track_media_generation();
    snprintf(g_track.dir, sizeof g_track.dir, "%s", track);
    if (!load_track()) {
      fprintf(stderr, "can't load %s\n", track);
      return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    free_track();
    purge_track_media();
    if (k == 0) {
      first = ms;
    } else {
      best = ms < best ? ms : best;
      sum += ms;
    }
  }
  snprintf(g_track.dir, sizeof g_track.dir, "%s", track);
  load_track();
  printf("track %s: %dx%d samples, %d surfaces\n", track, g_terrain.grid_size, g_terrain.grid_size,
         g_terrain.surface_count);
  printf("first load %.1f ms; reload best %.1f ms, mean %.1f ms over %d reloads\n", first, best, sum / runs, runs);
  free_track();
  free_track_list();
  free_file_index();
  return 0;
}
