// The stock engine sounds: per engine class a ".braap" definition, its sound
// table and the raw firing-pulse recordings, all synthesised here.
#pragma once
#include <string>
#include <vector>

#include "archive_writer.h"

struct EngineVoice {
  const char* engine_class;  // "50", "125", "250", "250f", "450f"
  bool four_stroke;
  float pipe_length, pipe_spread, pipe_gain;
  float ring_base, ring_per_rev_hz;    // two-strokes: the expansion chamber's note
  float thump_base, thump_per_rev_hz;  // four-strokes: the exhaust thump
  float loudness;
  float low_torque, high_torque;  // engine-braking and full-throttle torque (ft lbf): load 0 and 1
};

// One cell's recording: `pulses` firing pulses at rpm and load, 16-bit mono at 44100 Hz.
std::vector<short> engine_pulses(const EngineVoice& voice, float rpm, float load, int pulses, unsigned seed);
const std::vector<EngineVoice>& stock_engine_voices();
// Adds every class's definition, table and samples to the archive.
void add_engine_sounds(ArchiveBuilder& archive);
