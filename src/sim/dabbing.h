// Back-up walking, dabbing, and realigning a fallen bike.
#pragma once
#include "sim/bike_state.h"

// Walking the bike backward and dabbing when stopped (before the springs).
void back_up_and_dab(BikeState& bike, int clock);
// Dab support and realigning after a fall (after the drift compensation).
void dab_support(BikeState& bike, int clock);
