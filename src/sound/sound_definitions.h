// Engine sound definitions: firings per revolution, the torque range that
// maps to load, jitter lists, the exhaust-pipe echo, and the sound table of
// recorded firing pulses by rpm and load. Read from ".braap" files, which name
// sound-table files, which name raw sample files; built-in defaults per
// engine class stand in for missing files and are what a file modifies.
#pragma once
#include <cstddef>

constexpr int pipe_tap_count = 16;
constexpr int max_jitter_values = 100;
constexpr int engine_ring_size = 32768;  // samples of synthesised history
constexpr int synthesis_rate = 44100;
constexpr double speed_of_sound = 1140.63;  // ft/s

struct SoundCell {
  const float* sample;  // values in -1..1
  int count;
  int pulses;        // firing pulses recorded one after another, >= 1
  const int* remap;  // pulse order, each 0..pulses-1; none for 0, 1, 2, ...
  int remap_count;
  float rpm;   // the row's
  float load;  // the column's
};

struct SoundTable {
  char* name;
  int rows, columns;
  SoundCell* cells;  // rows x columns, row by row
  float* row_rpm;      // ascending
  float* column_load;  // ascending
};

inline const SoundCell& table_cell(const SoundTable& t, int row, int column) {
  return t.cells[row * t.columns + column];
}

struct EngineSoundDef {
  const SoundTable* table;
  float firings_per_revolution;
  float low_torque, high_torque;  // engine torque for load 0 and load 1
  float throttle_volume[2];       // carried, not used by the synthesiser
  float min_rpm;
  int pipe_delay[pipe_tap_count];  // stored as 32768 - delay
  float pipe_gain[pipe_tap_count];
  float bias[max_jitter_values];
  int bias_count;
  float scale[max_jitter_values];
  int scale_count;
};

// The built-in definition for an engine class ("50", "125", "250", "250f",
// "450f"); none means four-stroke.
void builtin_engine_sound(EngineSoundDef& def, const char* engine_class);
// The built-in tables "default_four_stroke" and "default_two_stroke".
const SoundTable* builtin_sound_table(bool two_stroke);

// Sets pipe taps first..last from length, spread and gain (a pipe line).
void set_pipe_taps(EngineSoundDef& def, float length, float spread, float gain, int first, int last);
// The delay in samples a tap stands for.
inline int pipe_tap_delay(const EngineSoundDef& def, int tap) { return engine_ring_size - def.pipe_delay[tap]; }

// Where the readers get what a file names: a sound table by file name, a
// sample by path. The program's sources read data files through the caches;
// tests and fuzzers supply their own.
struct SoundSources {
  const SoundTable* (*table)(const char* name, void* context);
  // Fills data and count; false when the sample cannot be read or is empty.
  bool (*sample)(const char* path, const float** data, int* count, void* context);
  void* context;
};
SoundSources cached_sound_sources();

// Applies a ".braap" text to a definition (which holds the built-in one).
void parse_engine_sound(EngineSoundDef& def, const char* text, size_t length, const SoundSources& sources);
// A sound table from its text; none (with a message) when it cannot be read.
// Free it with free_sound_table (the cache owns the ones it hands out).
SoundTable* parse_sound_table(const char* text, size_t length, const char* name, const SoundSources& sources);
void free_sound_table(SoundTable* table);
// Raw mono 16-bit little-endian values as floats; count 0 for none. An odd
// trailing byte is dropped. The caller releases data.
float* parse_sound_sample(const unsigned char* bytes, size_t length, int* count);

// The ".braap" names tried for a bike, in order, into names (each of size
// name_size); returns how many. Sound name first, else the texture file name,
// cut at its dashes, then the class default.
int engine_sound_candidates(const char* sound_name, const char* texture_name, const char* engine_class,
                            char names[][256], int max_names);

// Fills def for a bike type (-1 for none) and an optional sound name: the
// class's built-in definition, then the first ".braap" file found.
void load_engine_sound(EngineSoundDef& def, int bike_type, const char* sound_name);

// Frees every cached table and sample (shutdown).
void free_sound_cache();
