// Seeds of the layout, timing-gate, series and standings readers: the
// generator's files for "rabbithill" and what our own writers save.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "archive_writer.h"
#include "race/series.h"
#include "rabbithill_gates.h"
#include "sample_series.h"
#include "seed_writers.h"
#include "track/timing_gates.h"

namespace {

// Our writers save to named files only: write to a scratch file, read it back.
template <typename Write>
std::string saved(Write write) {
  char folder[] = "/tmp/zq_seedsXXXXXX";
  if (!mkdtemp(folder)) exit(1);
  std::string path = std::string(folder) + "/file";
  if (!write(path.c_str())) exit(1);
  std::string bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
  }
  remove(path.c_str());
  rmdir(folder);
  return bytes;
}

// A small square course: four gate pieces, four checkpoints, one of them
// pass-through in the normal lap.
TimingGates small_course() {
  static TimingGates g;
  memset(&g, 0, sizeof g);
  g.piece_count = 4;
  for (int k = 0; k < 4; ++k) g.pieces[k] = {100.0f + 3 * k, 2.0f, 50.0f, 1.5707964f, -1, 1, 0};
  const float cx[4] = {150, 250, 250, 150}, cz[4] = {50, 50, 150, 150};
  const float nx[4] = {1, 0, -1, 0}, nz[4] = {0, 1, 0, -1};
  g.checkpoint_count = 4;
  for (int k = 0; k < 4; ++k) g.checkpoints[k] = {cx[k], 3, cz[k], nx[k], 0, nz[k], 20};
  const int laps[] = {0, 1, 2, 3, 0, 100001, 2, 3};
  memcpy(g.laps, laps, sizeof laps);
  g.first_lap_length = 4;
  g.normal_lap_length = 4;
  return g;
}

}  // namespace

void add_race_seeds() {
  TrackLayout layout = rabbithill_layout();
  add_seed("layout", "rabbithill", layout_text(layout));
  add_seed("layout", "lying", "feature start_gate 50 54\npoint 0 10 10 0 -1 0\npoint 45 20 30 0 -1\r\n"
                              "point 60 nan 30 0 -1 0\npoint 30 1 1 1 0 0\n");
  add_seed("timing_gates", "rabbithill", rabbithill_timing_gates(layout, [](float, float) { return 1.0f; }));
  TimingGates course = small_course();
  add_seed("timing_gates", "square", saved([&](const char* path) { return write_timing_gates(course, path); }));
  TimingGates no_gate = course;
  no_gate.piece_count = 0;
  add_seed("timing_gates", "no_gate", saved([&](const char* path) { return write_timing_gates(no_gate, path); }));

  ArchiveBuilder archive;
  add_sample_series(archive);
  for (const ArchiveMember& m : archive.members) add_seed("series", m.name.c_str(), m.bytes);
  std::string points;
  for (int k = 0; k < 80; ++k) points += k < 3 ? "3 " : "0 ";
  add_seed("series", "two_robots",
           "\"Two\" 2 Novice\n4 5\n2\n\"A\" rabbithill 0 2\n" + points + "\n\"B\" flat 5 1\n" + points + "\n");

  // Standings of the sample series' shape: nine robots and the user, five events.
  static SeriesEvent events[5];
  Series s = {};
  s.rider_count = 9;
  s.event_count = 5;
  s.events = events;
  for (int completed : {2, 5}) {
    s.completed = completed;
    for (int e = 0; e < completed; ++e)
      for (int r = 0; r < 10; ++r) events[e].finish[r] = (r + e) % 10;
    std::string bytes = saved([&](const char* path) {
      snprintf(s.standings, sizeof s.standings, "%s", path);
      return write_standings(s);
    });
    add_seed("standings", completed == 5 ? "all_events" : "two_events", bytes);
  }
}
