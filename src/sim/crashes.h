// Crashes: the rider leaving the bike, tumbling and being put back; the feet.
#pragma once
#include "sim/bike_state.h"

struct Terrain;

// Delays in tics before recovery starts, by crash count (set by a race server; all 0 offline).
constexpr int knockout_entries = 16;
constexpr int max_knockout_tics = 460800;
void set_knockout_delays(const int* delays, int count);
int knockout_delay(int crash_count);

// The relative speed and acceleration of the rider against the frame above
// which the rider comes off, at the tolerance f.
constexpr float crash_speed_per_tolerance = 31;
constexpr float crash_acceleration_per_tolerance = 1376;
// The tolerance at this clock: 1.5, lowered to 1 just after landing a long drop.
float crash_tolerance(const BikeState& bike, int clock);

void crash_check(BikeState& bike, int clock);
// Begins a crash (nothing while already crashed).
void start_crash(BikeState& bike);
// While crashed: tethers, recovery and re-attachment.
void crash_step(BikeState& bike);

// A one-step rope between a point on each body (in its own axes), slack up to
// length. Returns the contact joint, or none while slack.
dJointID tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float length);
void recovery_tethers(BikeState& bike);

// Where the feet are on the bike (world): the pegs, the dabbing foot pushed
// out and down by the dab extension. Left, then right.
void rider_foot_points(const BikeState& bike, float feet[2][3]);
void foot_animation_step(const Terrain& terrain, BikeState& bike);
