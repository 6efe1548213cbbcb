// Per-slot histories of timed state records, and placing replayed riders
// from them.
#pragma once
#include "recording/state_record.h"

struct BikeState;
struct Terrain;

constexpr int history_length = 128;
constexpr int history_slots = 160;
// Tics a record may carry: 0 ... 2^30 (room for the tic offsets of playback).
constexpr int max_record_tic = 1 << 30;

struct HistoryEntry {
  int tic;  // -1: empty
  StateRecord record;
};

// A ring in tic order: head is the newest entry, head - 1 the one before.
struct StateHistory {
  HistoryEntry entries[history_length];
  int head;
  int unwritten;  // entries not yet written to a demo, 0 ... 128
};

extern StateHistory g_histories[history_slots];

// Stores a record in tic order; a record for a tic already held is dropped.
// A slot outside 0 ... 159 is reported ("add_state_to_history: slot out of
// range") and a tic outside 0 ... 2^30 refused; both store nothing.
bool add_state_to_history(int slot, const StateRecord& record, int tic);
void add_to_history(StateHistory& history, const StateRecord& record, int tic);
void clear_history(int slot);
void clear_history(StateHistory& history);
void clear_histories();

// The entry k places back from the newest (0 = newest).
inline const HistoryEntry& history_entry(const StateHistory& h, int back) {
  return h.entries[(h.head - back + 2 * history_length) % history_length];
}

// The two entries that bracket the tic h: false when there is nothing to
// show. a and b are entry indices; b may equal a.
bool bracket_history(const StateHistory& history, int h, int& a, int& b);

// What a replayed rider shows at tic h: the current record and the two
// records either side with the tics between them. False leaves the rider as
// it stands. Extrapolates at most 64 tics past the newest record.
struct ReplayedState {
  StateRecord current, previous, next;
  int span;
  double t;  // where current lies between previous and next (for tests)
};
bool replay_state(const StateHistory& history, int h, int version, ReplayedState& out);

// Places a replayed rider: bodies set from the records with velocities from
// previous to next; a physically active bike (activity above 0.25) is pulled
// towards the record by a spring instead.
void apply_replayed_state(BikeState& bike, const Terrain& terrain, const ReplayedState& state, int version);

// Every replayed rider (occupied, not simulated here) placed for the clock
// less the display delay; version is the demo's (6 without one).
void replay_riders(const Terrain& terrain, int clock, int display_delay, int version);

// Every locally simulated rider encoded into its history at the tic.
void sample_local_riders(const Terrain& terrain, int tic);

// Whether a slot is not drawn and not heard: no rider, or a replayed rider
// whose history does not cover the clock to within a second.
bool is_hidden(int slot, int clock);
