// The starting gate, the checkpoints and the lap lists of a track.
#pragma once

// Reads "timing_gates"; a missing or invalid file leaves the track untimed.
void load_timing_gates(const char* path);
void clear_timing_gates();
int checkpoint_count();
int first_lap_length();
int normal_lap_length();
