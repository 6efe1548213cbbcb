// Scoring a race: cut-track penalties, best laps, the final table,
// "@results.txt", and the time trial's laps.
#pragma once
#include <cstdint>

#include "race/session.h"

struct FinalEntry {
  int slot;
  int position;   // after laps removed for cutting
  int total_tic;  // tic of the last gate plus the remaining penalty
  int penalty;    // tics added
  int laps_removed;
};

struct FinalResults {
  FinalEntry entries[max_slots];
  int count;
};

extern FinalResults g_final;

struct TimeTrialLaps {
  int best_lap;  // tics, 0 = none
  int last_lap;  // tics
};

extern TimeTrialLaps g_time_trial;

// Lap time of lap L of a slot's rider, in tics; 0 when a tic is missing or
// the time is not positive.
int lap_time_tics(int slot, int lap);
// The best lap (2 ... completed; 0 with fewer than 2 laps) and its time in tics.
int best_lap(int slot, int* time_tics);
// The cut-track penalty of a rider in tics.
int cut_penalty(int slot);
// Average time of the running riders other than the excluded slot from index
// s to index e, in tics (one minute when nobody has one).
int average_stretch_tics(int s, int e, int excluded_slot);

// The final table, "@results.txt" when the winner is finished, the final flag
// and the series event.
void compute_final_results();
// Writes the results of the final table; date is the calendar time.
bool write_results(const char* name, long date);

void reset_time_trial_laps();
void time_trial_restart();
void time_trial_tic();
