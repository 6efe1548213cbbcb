// The race session: occupied slots, the race clock and one race tic.
#pragma once
#include <random>

struct BikeState;
struct Terrain;

constexpr int max_slots = 160;

// What the race tic asks of the drawing side: roost thrown by the wheels
// before the world step and moved after it (core/links.cpp fills it).
struct RaceTicHooks {
  void (*emit_roost)(BikeState& bike, const Terrain& terrain, int clock, int density, std::mt19937& random);
  void (*update_roost)(const Terrain& terrain);
  void (*clear_roost)();
};
extern RaceTicHooks g_race_tic_hooks;

void race_tic();
// Tics since the last race reset.
int race_clock();
bool slot_has_bike(int slot);
// The slot's bike is simulated here (not replayed from a demo or the server).
bool slot_simulated_locally(int slot);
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
