// Demo files: a text header naming the race and its riders, then blocks of
// timed state records and recorded events. Recording, playback and seeking.
//
//   header  "ZQ06 riders finish_time laps gate_drop\n", "track\n", per rider
//           "model|gear|bike|wheels|helmet\n" "number\n" "name\n" "\n"
//   block   u32 payload size XOR the previous block's, i32 tic, u8 type, payload
//           type 1 states: per entry u8 rider index, i32 tic, 39-byte record
//           type 2 message text, type 3 server command, type 5 erosion packet
#pragma once
#include <cstdint>

#include "recording/state_record.h"

struct Stream;
struct Terrain;
struct TrackList;

constexpr int demo_version = 6;
constexpr int max_demo_riders = 160;
constexpr int demo_entry_size = 5 + state_record_size;  // 44
constexpr int demo_block_head = 9;
// The longest header line accepted, its line feed included.
constexpr int max_demo_line = 1023;
constexpr int demo_text_length = 64;

enum DemoBlockType { block_states = 1, block_message = 2, block_command = 3, block_erosion = 5 };

// A recorded rider's texts: bike model, riding gear, bike graphics, wheel
// graphics, helmet; number and name.
struct DemoRider {
  char texts[5][demo_text_length];
  char number[8];
  char name[demo_text_length];
};

struct DemoHeader {
  int version;
  int rider_count;
  int finish_time;  // tics, 0 for a race by laps
  int laps;
  int gate_drop_tic;
  char track[256];
  DemoRider riders[max_demo_riders];
};

// ---- writing ----

// Texts safe to write into a header line: line breaks and "|" become spaces.
void sanitise_demo_text(char* text);
bool write_demo_header(Stream* stream, const DemoHeader& header);
// One block; last_size carries the previous block's payload size.
bool write_demo_block(Stream* stream, uint32_t& last_size, int tic, int type, const void* payload, uint32_t size);

struct DemoRecorder {
  Stream* file;  // a replacing stream: nothing replaces the old file until it closes whole
  uint32_t last_size;
  int slots[max_demo_riders];  // recorded slot of each rider index
  int count;
  bool time_trial;
  char path[600];  // what the file becomes
  char pending_name[1040];
};

extern DemoRecorder g_recorder;

// Opens the recording and writes the header: "@demos/default.zqdemo" with
// `backups` numbered backups rotated first, or in a time trial the track's
// "lastlap.zqdemo". slots[i] is the slot of header rider i. False when the
// file cannot be opened (nothing is recorded).
bool start_recording(DemoRecorder& recorder, const DemoHeader& header, const int* slots, bool time_trial,
                     int backups);
// Samples the local riders every 4th tic (always when forced) and writes
// their new records every 16th.
void record_tic(DemoRecorder& recorder, const Terrain& terrain, int clock, bool forced);
// Any other block (message, server command, erosion packet) at the tic.
void record_block(DemoRecorder& recorder, int tic, int type, const void* payload, uint32_t size);
// Closes the file into place; a pending name renames it.
void stop_recording(DemoRecorder& recorder);
bool recording_demo(const DemoRecorder& recorder);
// Console "namedemo": the first word of the text names the recording.
bool name_demo(DemoRecorder& recorder, const char* text);

// ---- reading ----

// Reads and checks the header: version 5 or 6, at most 160 riders, race values
// clamped, the track in the list (when one is given) and a safe name, every
// line ending in a line feed within max_demo_line. False with a message.
bool read_demo_header(Stream* stream, DemoHeader& header, const TrackList* tracks);

struct DemoPlayer {
  Stream* file;
  int version;
  int rider_count;
  int64_t data_offset;
  int64_t block_offset;
  uint32_t last_size;
  int next_tic;
  int first_tic;  // -1 before the first state block
  int tic_offset;
  int64_t furthest_erosion;  // offset of the furthest erosion block applied, -1 none
  bool time_trial;
  int slots[max_demo_riders];  // slot of each rider index, -1 for none
};

extern DemoPlayer g_player;
extern DemoHeader g_demo_header;

// What playback changes outside the histories.
struct PlaybackTarget {
  int* clock;
  int* erosion_rate;  // in 1/1024
  Terrain* terrain;  // erosion blocks change it
};

// Opens a demo for playback (header read and checked); slots unassigned.
bool open_playback(DemoPlayer& player, DemoHeader& header, const char* name, bool time_trial,
                   const TrackList* tracks);
// Playback over a stream already open (tests, fuzzing); the player owns it.
bool start_playback(DemoPlayer& player, DemoHeader& header, Stream* stream, bool time_trial, const TrackList* tracks);
void close_playback(DemoPlayer& player);
bool playing_demo(const DemoPlayer& player);

// Feeds the histories with the blocks due by clock + 64.
void play_tic(DemoPlayer& player, const PlaybackTarget& target);
// Moves the reading point back to the blocks at or before tic c - 64 (the
// histories must then be cleared and fed again); next block tic = c.
void seek_playback(DemoPlayer& player, int c);

// ---- the demo list and the chosen demo ----

// The ".zqdemo" files of the data tree's "demos/" folder, in index order.
void build_demo_list(int verbose);
int demo_list_count();
const char* demo_list_name(int k);  // an "@" name
void free_demo_list();
// Chooses a demo (a path from the command line or an "@" name) for the next
// playback race; false with a message when it is not a playable demo.
bool open_demo_for_playback(const char* path);
// The chosen demo, or none.
const char* chosen_demo();
void clear_chosen_demo();
// Stops recording and playback (shutdown).
void close_demos();
