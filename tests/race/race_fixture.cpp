/*
 * Gives each race test a scratch home, the "rabbithill" track and a physics world, then starts
 * races from lineup codes and steps them tic by tic; TearDown frees that state in reverse.
 */
#include "race_fixture.h"

#include <cstdlib>
#include <cstring>

#include "data/files.h"
#include "race/results.h"
#include "race/series.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/track.h"

void RaceFixture::SetUp() {
  home = make_scratch_dir("race");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("ZQ_HOME", game_dir().c_str(), 1);
  reset_data_directories();
  free_file_index();
  ASSERT_TRUE(scan_tracks());
  select_start_track("rabbithill");
  ASSERT_TRUE(create_world());
  clear_bike_slots();
}

void RaceFixture::TearDown() {
  free_race();
  free_bikes();
  destroy_world();
  // The track is freed only if one was loaded.
  if (track_loaded()) free_track();
  free_track_list();
  free_series();
}

bool RaceFixture::start(std::initializer_list<int> codes, int finish_time, int laps) {
  // Slots past the given codes keep code 0.
  int table[max_slots] = {};
  int k = 0;
  for (int c : codes) table[k++] = c;
  return reset_race(table, false, false, finish_time, laps, "Expert");
}

void RaceFixture::run(int tics) {
  for (int k = 0; k < tics; ++k) race_tic();
}

void set_passes(int slot, std::initializer_list<int> tics) {
  RiderTiming& t = g_race.timing[slot];
  clear_rider_timing(t);
  int i = 0;
  for (int tic : tics) set_timing(t, i++, tic);
  // Position counts the passes set, so set_passes(0, {10, 20}) fills indices 0 and 1 and leaves
  // position 2.
  t.position = i;
}
