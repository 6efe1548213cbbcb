// Refines a track's robot lines by riding them: robots of each skill race
// the track with line learning on (robots' laps learnt too), and the lines
// file the race leaves (the planned lines with the runs and crashes the
// physics gave them, and the laps the robots rode without falling) replaces
// the track's own.
//
// usage: zq_refine_lines <game-data folder> [track [robots [laps]]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/memory.h"
#include "base/start_options.h"
#include "base/tic.h"
#include "core/batch.h"
#include "core/links.h"
#include "data/files.h"
#include "race/robot_lines.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

bool copy_file(const std::string& from, const std::string& to) {
  char* text = file_to_string(from.c_str());
  if (!text) return false;
  Stream* s = open_replacing(to.c_str());
  bool ok = s && print(s, "%s", text) >= 0;
  if (s) ok = ok ? close_data(s) : (abandon_data(s), false);
  release(text);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    fprintf(stderr, "usage: zq_refine_lines <game-data folder> [track [robots [laps]]]\n");
    return 2;
  }
  std::string game = argv[1];
  if (game.back() != '/') game += "/";
  const char* track = argc > 2 ? argv[2] : "rabbithill";
  int robots = argc > 3 ? atoi(argv[3]) : 12;
  int laps = argc > 4 ? atoi(argv[4]) : 3;
  if (robots < 1 || robots > max_slots || laps < 1) {
    fprintf(stderr, "zq_refine_lines: bad robot or lap count\n");
    return 2;
  }
  // A home of its own, so nothing of the user's is read or written.
  char home[] = "/tmp/zq-refine-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("ZQ_HOME", game.c_str(), 1);
  setenv("XDG_DATA_HOME", home, 1);
  reset_data_directories();
  if (!scan_tracks() || !select_start_track(track) || !create_world()) {
    fprintf(stderr, "zq_refine_lines: can't load the track %s from %s\n", track, game.c_str());
    return 1;
  }
  clear_bike_slots();
  link_batch_layers();
  default_start_options(g_options);
  g_options.learn = true;
  g_learn_from_robots = true;

  int status = 0;
  auto report = std::make_unique<BatchReport>();
  for (int k = 0; k < batch_skill_count && status == 0; ++k) {
    const char* skill = batch_skill_names[k];
    BatchSetup setup = {robots, laps, skill, unsigned(k + 1), 0, false};
    if (!run_batch_race(setup, *report)) {
      status = 1;
      break;
    }
    int runs = 0, lines = 0;
    for (int s = 0; s < g_lines.segments; ++s) {
      const RobotLine* l = segment_lines(s);
      for (int i = 0; i < lines_per_segment; ++i)
        if (l[i].point_count > 0) ++lines, runs += l[i].runs;
    }
    printf("%s: %d robots rode %d laps, %.2f crashes a lap; %d lines, %d runs\n", skill, report->rider_count,
           laps, batch_crashes_per_lap(*report, k), lines, runs);
    char from[max_path_length + 1];
    std::string name = std::string("@") + track + "/" + lines_file_name(skill);
    if (!save_lines(skill) || !home_path(name.c_str(), from, sizeof from) ||
        !copy_file(from, game + track + "/" + lines_file_name(skill))) {
      fprintf(stderr, "zq_refine_lines: can't write the %s lines\n", skill);
      status = 1;
    }
  }
  g_options.learn = false;  // the tables are written; the race's release must not write them again
  free_race();
  free_bikes();
  destroy_world();
  if (track_loaded()) free_track();
  free_track_list();
  unlink_layers();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
