// The starting gate, the checkpoints and the lap lists of a track; the mapping
// from a rider's progress to laps, the start grid and the per-tic checkpoint
// test.
#pragma once
#include <cstdint>

#include "base/vector.h"

constexpr int max_gate_pieces = 160;
constexpr int max_checkpoints = 256;
constexpr int lap_table_size = 256;
// An entry carrying this mark is timed but ends no robot line segment.
constexpr int pass_through_mark = 100000;
// No rider gets further than this many timing indices (about 16000 laps of
// the longest lap table); bounds what a recording or a peer can make us hold.
constexpr int max_timing_index = 1 << 22;

struct StartingGatePiece {
  float x, y, z;  // reference point, as read
  float heading;  // radians, in [-pi, pi]
  int statue;     // the statue drawing and colliding as this piece, or -1
  float raise;    // 1 standing ... 0 flat
  float fall_speed;
};

struct Checkpoint {
  float cx, cy, cz;
  float nx, ny, nz;  // the side counted as through (need not be unit length)
  float r;
};

struct TimingGates {
  StartingGatePiece pieces[max_gate_pieces];
  int piece_count;
  Checkpoint checkpoints[max_checkpoints];
  int checkpoint_count;  // 0: the track is untimed
  int laps[lap_table_size];  // the first-lap entries, then the normal-lap entries
  int first_lap_length;
  int normal_lap_length;
  int first_lap_segments;  // entries without the pass-through mark
  int normal_lap_segments;
};

extern TimingGates g_timing;

// A rider's progress through the gates.
struct RiderTiming {
  int position;        // the index of the next gate to pass
  Vector<int> tics;    // race clock per timing index; -1 not passed
  int crash_state;     // 0 riding, 1 just fallen, 2 fall seen
  bool finished;
};

// Reads "timing_gates"; a missing or invalid file leaves the track untimed
// (starting gate pieces read before a fault stay).
void load_timing_gates(const char* path);
// The same from text in memory (the track's reader and the tests).
void parse_timing_gates(TimingGates& gates, const char* text, size_t length, bool make_statues);
// Writes "@" + track dir + "/timing_gates" through a replacing stream; false
// (with a message) when it cannot be written.
bool save_timing_gates(const char* track_dir);
bool write_timing_gates(const TimingGates& gates, const char* name);
void clear_timing_gates();

int checkpoint_count();
int first_lap_length();
int normal_lap_length();

// The pure mappings of timing indices, laps and gates.
int index_to_slot(const TimingGates& g, int i);
int checkpoint_at(const TimingGates& g, int i);
int lap_to_index(const TimingGates& g, int lap);
int laps_completed(const TimingGates& g, int position);
int gate_in_lap(const TimingGates& g, int position);
int gate_number_shown(const TimingGates& g, int position);
// Whether index k ends a lap.
bool is_lap_end(const TimingGates& g, int k);

// The grid place of a place index; side is the terrain's extent (used
// without gate pieces), clamped onto the terrain.
void start_position(const TimingGates& g, int place, float extent, float& x, float& z, float& heading);

// The tic recorded at index i, or -1.
int timing_tic(const RiderTiming& t, int i);
void clear_rider_timing(RiderTiming& t);
void free_rider_timing(RiderTiming& t);
void set_timing_position(RiderTiming& t, int i);
// Grows the record with -1 up to index i and stores the tic there; false for
// an index out of range.
bool set_timing(RiderTiming& t, int i, int tic);

// One tic of the checkpoint test for a rider at horizontal position (x, z).
// Returns the index of the gate taken, or -1. The caller hands a taken gate
// to the robot lines, runs the finishing test and clears the crash state.
int timing_step(const TimingGates& g, RiderTiming& t, float x, float z, int clock);
