// The race session: occupied slots, the race clock and one race tic.
#pragma once

constexpr int max_slots = 160;

struct Terrain;

void race_tic();
// Tics since the last race reset.
int race_clock();
bool slot_has_bike(int slot);
// The slot's bike is simulated here (not replayed from a demo or the server).
bool slot_simulated_locally(int slot);
// The local human rider's slot (-1: none); erosion spares the ground near it.
void set_human_slot(int slot);
// Terrain erosion rate in 1/1024, 0 off (the next reset sets it again).
void set_erosion_rate(int rate);
// Lifts every bike until it no longer touches the terrain.
void reset_bikes_onto_terrain();

// Resets the race on the chosen track (loading it when it changed); false
// when the track could not be loaded.
bool reset_race();
void free_race();

// Where the user's bike waits until the starting gate exists: 5 ft behind the
// start gate on the centre line the track generator writes beside a track
// ("layout"), facing along it; without one, the middle of the terrain facing
// -z. Always on the terrain, whatever the file holds.
void interim_start_area(const char* dir, const Terrain& terrain, float& x, float& z, float& heading);
