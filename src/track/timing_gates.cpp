#include "track/timing_gates.h"

// Timing arrives with its own work; until then every track is untimed.
void load_timing_gates(const char*) {}
void clear_timing_gates() {}
int checkpoint_count() { return 0; }
int first_lap_length() { return 0; }
int normal_lap_length() { return 0; }
