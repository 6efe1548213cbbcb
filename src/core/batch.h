// "--batch": one race of robots from the reset to its final results with no
// window, audio or input, as fast as the machine runs it. Results go to
// standard output and "@results.txt", the race to the default demo.
#pragma once
#include <cstdio>

#include "race/session.h"

constexpr int batch_skill_count = 3;
extern const char* const batch_skill_names[batch_skill_count];  // "Novice", "Amateur", "Expert"

struct BatchSetup {
  int robots;         // robots in gates 1 ... robots; 0: the gate table of the settings
  int laps;           // 0: the Laps and Minutes settings
  const char* skill;  // a skill name, "Mixed" (novice, amateur, expert in turn), null: the setting
  unsigned seed;      // the race clock the race's random draws are seeded with
  int max_tics;       // stop here if the race has not ended; 0: from the race length
  bool record_demo;
};

// What the batch saw of one rider.
struct BatchRider {
  int slot;
  int skill;          // index into batch_skill_names
  int crashes;
  int laps;           // completed
  int longest_gap;    // tics without passing a gate, after the gate drop
  bool finished;
};

struct BatchReport {
  bool ended;   // the race reached its final results
  int tics;     // race clock at the end
  int gate_drop_tic;
  int rider_count;
  BatchRider riders[max_slots];  // slot order
};

// The skill index of a name ("Novice" ... by its first letter, case-insensitive), -1 for "Mixed",
// -2 when it is neither.
int batch_skill_index(const char* name);

// Runs the race on the chosen track (the data directories, the track list
// and the physics world must exist). False when the race could not start.
bool run_batch_race(const BatchSetup& setup, BatchReport& report);
// The tables of a report, by finishing order: one line per rider with laps,
// times, crashes and crashes per lap, then crashes per lap by skill.
void print_batch_report(FILE* out, const BatchReport& report);
// Crashes per completed lap of the riders of a skill (-1: every rider); 0 when
// no lap was completed.
double batch_crashes_per_lap(const BatchReport& report, int skill);
// The average lap time in seconds of the riders of a skill over their
// completed laps; 0 when none.
double batch_average_lap(const BatchReport& report, int skill);

// The links between the layers a race without a window needs (roost, lines,
// realigning, the track script); nothing that draws.
void link_batch_layers();

// The program's "--batch": start-up without a window, the race, the report,
// shutdown. Returns the exit status: 0 when the race reached its results.
int run_batch_program();
