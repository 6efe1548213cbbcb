/*
 * Scores a race from each slot's timing entries: the tic at which each gate was passed, or -1 for
 * a skipped gate. compute_final_results gives every rider a cut penalty, trades a penalty longer
 * than the best lap for removed laps, sorts g_final, and writes "@results.txt" when the leader has
 * finished. The time-trial functions keep g_time_trial's best and last flying laps, restart slot 0
 * near the line, and hand each finished lap to the demo code.
 */
#include "race/results.h"
#include "race/replay.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/sort.h"
#include "base/tic.h"
#include "data/files.h"
#include "data/stream.h"
#include "race/series.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "track/timing_gates.h"
#include "track/track.h"

FinalResults g_final;
TimeTrialLaps g_time_trial;

namespace {

int tic_at(int slot, int i) {
  if (i < 0) return 0;  // before the first gate: the race's start
  return timing_tic(g_race.timing[slot], i);
}

// Higher position first, then lower total, then lower slot. The unsigned cast sorts a negative
// total after every non-negative one.
int final_rule(const FinalEntry* a, const FinalEntry* b) {
  if (a->position != b->position) return a->position > b->position ? -1 : 1;
  unsigned ta = unsigned(a->total_tic), tb = unsigned(b->total_tic);
  if (ta != tb) return ta < tb ? -1 : 1;
  return a->slot - b->slot;
}

// A rider's time from index s to e when every index between is recorded.
bool stretch_time(int slot, int s, int e, int* tics) {
  const RiderTiming& t = g_race.timing[slot];
  // Fails when index e is not yet reached, when any gate from s (or 0 for negative s) to e is
  // missing, or when the time comes out negative.
  if (e >= t.position) return false;
  for (int i = s < 0 ? 0 : s; i <= e; ++i)
    if (timing_tic(t, i) < 0) return false;
  int time = tic_at(slot, e) - tic_at(slot, s);
  if (time < 0) return false;
  *tics = time;
  return true;
}

void split_time(int ms, int& minutes, int& seconds, int& millis) {
  if (ms < 0) ms = 0;
  minutes = ms / 60000;
  seconds = ms / 1000 - 60 * minutes;
  millis = ms % 1000;
}

int race_ms(int tics) { return int(float(double(tics) * seconds_per_tic) * 1000); }

const char* model_name(int slot) { return g_bikes[slot].occupied ? type_of(g_bikes[slot]).name : ""; }

}  // namespace

int lap_time_tics(int slot, int lap) {
  if (lap < 1) return 0;
  // Lap 1 runs from the gate drop; later laps run from the previous lap's last gate.
  int end = timing_tic(g_race.timing[slot], lap_to_index(g_timing, lap));
  int start = lap == 1 ? g_race.gate_drop_tic : timing_tic(g_race.timing[slot], lap_to_index(g_timing, lap - 1));
  if (end < 0 || start < 0 || end <= start) return 0;
  return end - start;
}

int best_lap(int slot, int* time_tics) {
  int laps = laps_completed(g_timing, g_race.timing[slot].position);
  int best = 0, best_time = 0;
  // Lap 1 is left out, and on equal times the earlier lap is kept.
  for (int lap = 2; lap <= laps; ++lap) {
    int t = lap_time_tics(slot, lap);
    if (t > 0 && (best == 0 || t < best_time)) best = lap, best_time = t;
  }
  if (time_tics) *time_tics = best_time;
  return best;
}

int average_stretch_tics(int s, int e, int excluded) {
  const TimingGates& g = g_timing;
  int64_t sum = 0;
  int contributors = 0;
  for (int k = 0; k < g_race.running_count; ++k) {
    int slot = g_race.order[k].slot;
    if (slot == excluded) continue;
    int time;
    // A stretch inside the first lap uses each rider's own time over it.
    if (s < g.first_lap_length) {
      if (stretch_time(slot, s, e, &time)) sum += time, ++contributors;
      continue;
    }
    if (g.normal_lap_length <= 0) continue;
    // Later stretches map to their first occurrence after the first lap and are averaged over
    // every lap the rider has done, one value per rider. With a first lap of 5 and a normal lap of
    // 8, s = 15 and e = 17 give 7 to 9, then 15 to 17 and 23 to 25, while e2 stays below the
    // position.
    int s2 = g.first_lap_length + (s - g.first_lap_length) % g.normal_lap_length, e2 = e + s2 - s;
    int64_t rider_sum = 0;
    int samples = 0;
    for (; e2 < g_race.timing[slot].position; s2 += g.normal_lap_length, e2 += g.normal_lap_length)
      if (stretch_time(slot, s2, e2, &time)) rider_sum += time, ++samples;
    if (samples) sum += rider_sum / samples, ++contributors;
  }
  if (contributors == 0) return int(60 / seconds_per_tic);
  return int(sum / contributors);
}

int cut_penalty(int slot) {
  const RiderTiming& t = g_race.timing[slot];
  int64_t penalty = 0;
  int h = 0, missing = 0;
  // Each run of missing gates that ends at a recorded gate is checked. The expected time, from the
  // last recorded gate before the run (tic 0 when the run starts the race) to this gate, is the
  // others' average plus one second, and any shortfall is added. Example: h = 300, tic = 400 and
  // expected 260 add 160.
  for (int o = 0; o < t.position; ++o) {
    int tic = timing_tic(t, o);
    if (tic < 0) {
      ++missing;
      continue;
    }
    if (missing >= 1) {
      int expected = average_stretch_tics(o - missing - 1, o, slot) + int(1 / seconds_per_tic);
      if (tic - h < expected) penalty += expected + h - tic;
    }
    missing = 0;
    h = tic;
  }
  // Capped at half of INT32_MAX, so adding it to a tic total stays in range.
  return penalty > INT32_MAX / 2 ? INT32_MAX / 2 : int(penalty);
}

bool write_results(const char* name, long date) {
  Stream* s = open_replacing(name);
  if (!s) return false;
  double drop = g_race.gate_drop_tic;
  // All times in the file are seconds from the gate drop, and the total includes the remaining
  // penalty.
  print(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", double(g_race.finish_time) * seconds_per_tic, g_race.laps,
        g_track.dir, date);
  print(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
  for (int k = 0; k < g_final.count; ++k) {
    const FinalEntry& f = g_final.entries[k];
    if (!is_finished(f.slot)) continue;
    int m, sec, ms;
    split_time(race_ms(int(f.total_tic - drop)), m, sec, ms);
    print(s, "%4s | %12s | %4d | %3d:%02d.%03d | ", g_bikes[f.slot].number_text, model_name(f.slot),
          laps_completed(g_timing, f.position), m, sec, ms);
    int best_time = 0, best = best_lap(f.slot, &best_time);
    split_time(race_ms(best_time), m, sec, ms);
    print(s, "%4d | %3d:%02d.%03d\r\n", best, m, sec, ms);
  }
  for (int k = 0; k < g_final.count; ++k) {
    const FinalEntry& f = g_final.entries[k];
    if (!is_finished(f.slot)) continue;
    int n = g_race.timing[f.slot].position;
    print(s, "\r\n%d\r\n", n);
    for (int i = 0; i < n; ++i) {
      int tic = timing_tic(g_race.timing[f.slot], i);
      if (tic < 0)
        print(s, "%8d", -1);
      else
        print(s, "%8.3f", (double(tic) - drop) * seconds_per_tic);
      // A line ends after the last gate of each lap and after the rider's last gate.
      bool same_lap = i + 1 < n && laps_completed(g_timing, i) == laps_completed(g_timing, i + 1);
      print(s, same_lap ? " " : "\r\n");
    }
  }
  return close_data(s);
}

void compute_final_results() {
  g_final.count = 0;
  for (int slot = 0; slot < max_slots; ++slot) {
    if (!g_bikes[slot].occupied || g_race.kind[slot] == rider_none) continue;
    const RiderTiming& t = g_race.timing[slot];
    // The total starts at the tic of the last recorded gate, or 0 with none.
    FinalEntry f = {slot, t.position, t.position > 0 ? timing_tic(t, t.position - 1) : 0, 0, 0};
    int penalty = cut_penalty(slot);
    f.penalty = penalty;
    int best_time = 0, best = best_lap(slot, &best_time);
    // A penalty longer than the best lap is paid in whole laps. Each removed lap takes one normal
    // lap off the position and the best lap's time off the penalty, until the penalty fits within
    // a lap or the position reaches the first lap. Example: penalty 1000 with a best lap of 400
    // removes two laps and leaves 200.
    if (best >= 2 && best_time > 0 && best_time < penalty) {
      while (penalty > best_time && f.position > g_timing.first_lap_length) {
        f.position -= g_timing.normal_lap_length;
        penalty -= best_time;
        ++f.laps_removed;
      }
    }
    f.total_tic += penalty;
    f.penalty = penalty;
    g_final.entries[g_final.count++] = f;
  }
  heap_sort(g_final.entries, size_t(g_final.count), final_rule);
  // Written only when the leader has finished. final_results is set and the series result entered
  // either way.
  if (g_final.count > 0 && is_finished(g_final.entries[0].slot)) write_results("@results.txt", long(time(nullptr)));
  g_race.final_results = true;
  enter_series_result();
}

void reset_time_trial_laps() { g_time_trial = {0, 0}; }

void time_trial_restart() {
  for (int slot = 1; slot < max_slots; ++slot) remove_rider(slot);
  if (!g_bikes[0].occupied || g_timing.checkpoint_count == 0) {
    update_standings();
    return;
  }
  // Slot 0 restarts at the checkpoint three indices before the first lap ends (index 0 on a
  // shorter first lap). It faces against that checkpoint's normal, and its timing is set to the
  // same index.
  int index = g_timing.first_lap_length - 3 < 0 ? 0 : g_timing.first_lap_length - 3;
  const Checkpoint& c = g_timing.checkpoints[checkpoint_at(g_timing, index)];
  place_rider(0, type_of(g_bikes[0]).name, g_bikes[0].number_text, c.cx, c.cz, atan2f(-c.nx, -c.nz));
  set_timing_position(g_race.timing[0], index);
  g_time_trial.last_lap = 0;
  update_standings();
}

namespace {

// The time over the first normal lap, 0 unless every gate of it is recorded.
int flying_lap_tics(const RiderTiming& t) {
  int f = g_timing.first_lap_length, n = g_timing.normal_lap_length;
  // Gates f - 1 to f + n - 1. The start gate and every gate of the lap must be recorded, and the
  // end must be later than the start.
  int start = timing_tic(t, f - 1), end = timing_tic(t, f + n - 1);
  bool complete = start >= 0 && end > start;
  for (int i = f; i < f + n && complete; ++i) complete = timing_tic(t, i) >= 0;
  return complete ? end - start : 0;
}

void lower_best_lap(int lap) {
  if (lap > 0 && (g_time_trial.best_lap == 0 || lap < g_time_trial.best_lap)) g_time_trial.best_lap = lap;
}

}  // namespace

void time_trial_tic() {
  if (g_timing.checkpoint_count == 0 || !g_bikes[0].occupied) return;
  int f = g_timing.first_lap_length, n = g_timing.normal_lap_length;
  // The ghost's lap counts as soon as it is done: a fast lap kept from an
  // earlier session is the best lap to beat.
  if (g_bikes[1].occupied && g_race.kind[1] == rider_replayed && g_race.timing[1].position >= f + n)
    lower_best_lap(flying_lap_tics(g_race.timing[1]));
  RiderTiming& t = g_race.timing[0];
  if (t.position < f + n) return;  // no flying lap completed yet
  // Read before the other riders are removed; -1 when there is no ghost.
  int ghost_position = g_bikes[1].occupied ? g_race.timing[1].position : -1;
  for (int slot = 1; slot < max_slots; ++slot) remove_rider(slot);
  // The finishing test below reads the running order: it must no longer list them.
  update_standings();
  g_time_trial.last_lap = flying_lap_tics(t);
  lower_best_lap(g_time_trial.last_lap);
  // Stops and reloads the demos, and may replace the fast lap, before slot 0's timing restarts.
  time_trial_lap_demos(t.position, ghost_position, g_time_trial.last_lap);
  // The line just crossed starts the next timed lap.
  set_timing_position(t, f - 1);
  checkpoint_step(0);
  update_standings();
}
