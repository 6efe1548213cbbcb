#include "sim/crashes.h"

// Crash handling arrives with the crash model.
void crash_check(BikeState&, int) {}
void start_crash(BikeState&) {}
void crash_step(BikeState&) {}
void foot_animation_step(BikeState&) {}
