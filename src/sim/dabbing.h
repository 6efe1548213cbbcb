// Back-up walking, dabbing, and realigning a fallen bike.
#pragma once
#include "sim/bike_state.h"

struct Terrain;

// Pushes a body horizontally toward a target velocity with at most force F.
void velocity_servo(dBodyID body, float force, const float target[3]);

// Walking the bike backward and dabbing when stopped (before the springs).
void back_up_and_dab(BikeState& bike, int clock, int gate_drop_tic);
// Dab support and realigning after a fall (after the drift compensation).
void dab_support(const Terrain& terrain, BikeState& bike, int clock);

// Where a fallen-over bike is turned to face; false while there is none
// (an untimed track without robot lines).
bool realign_target(const BikeState& bike, float target[3]);

// What realigning asks of the race, which knows timing, lines and robots
// (core/links.cpp fills it; empty, nothing is realigned).
struct RealignHooks {
  // A timed track, the rider past its first checkpoint and not finished.
  bool (*allowed)(const BikeState& bike);
  // The point a fallen rider turns towards; false when there is none.
  bool (*target)(const BikeState& bike, float target[3]);
};
extern RealignHooks g_realign_hooks;
