// Crashes: the rider leaving the bike, tumbling and being put back; the feet.
#pragma once
#include "sim/bike_state.h"

void crash_check(BikeState& bike, int clock);
// Begins a crash (nothing while already crashed).
void start_crash(BikeState& bike);
// While crashed: tethers, recovery and re-attachment.
void crash_step(BikeState& bike);
void foot_animation_step(BikeState& bike);
