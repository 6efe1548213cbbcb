// The per-bike routine of one tic: controls, suspension and assists into
// forces, motors and temporary joints for the next world step.
#pragma once
#include "sim/bike_state.h"

struct Terrain;

// clock: the race clock; gate_drop_tic: when the starting gate fell.
void bike_step(const Terrain& terrain, BikeState& bike, int clock, int gate_drop_tic);

// Cancels the net force and moment the bike's own joints left on it in the
// last world step (applied to the frame).
void joint_drift_compensation(BikeState& bike);
