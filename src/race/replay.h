// Demos in the race: recording the local riders, a played demo's riders in
// the race's slots, seeking, and the time trial's ghost. The race session
// calls these at its reset and in its tic.
#pragma once

// Reset, before the riders go: stops recording and playback.
void demo_reset_begin();
// Reset with the playback flag: opens the chosen demo (else in a time trial
// the track's "fastlap.zqdemo", else "@demos/default.zqdemo") and takes its
// track, finish time, laps and gate drop. None when there is no playable demo.
const char* demo_open_for_race(bool time_trial);
// The demo's riders, in header order, into the slots coded empty (from
// first_slot on); returns how many were placed.
int demo_place_riders(int* codes, int first_slot);
// End of the reset: histories cleared, recording started (when asked and not
// playing the same file) with its forced first sample, the first blocks read.
void demo_reset_end(bool record);

// Race tic step 2: replayed riders placed for the clock.
void demo_replay_tic();
// Race tic step 11: recording and playback.
void demo_tic();

// The Rewind and Skip keys: seconds back (negative) or forward; only while
// playing back every rider and not recording. False when refused.
bool seek_demo(double seconds);
// What one press of Rewind or Skip moves.
constexpr double demo_seek_seconds = 10;

// A replayed rider whose newest record is more than 10 s older than the clock
// no longer holds the race open.
bool replayed_rider_gone(int slot);

// The time trial's demos when slot 0 completes a lap: the recording and the
// ghost stop, the lap becomes the fast lap when it beat the ghost (or none
// was there), the fast lap is loaded as ghosts from slot 1 on and recording
// starts again. ghost_position is the ghost's timing position (-1 none).
void time_trial_lap_demos(int rider_position, int ghost_position, int last_lap);
// Whether the time trial's ghosts are playing (for the lap timing of slot 1).
bool ghost_playing();

// A race of the chosen demo's riders only ("Playback Only"), 10 laps.
bool start_playback_race();
