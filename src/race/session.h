// The race session: occupied slots and their kinds, the race clock, the
// starting gate, one race tic, the running order and the finishing test.
#pragma once
#include <cstdint>
#include <random>

#include "track/timing_gates.h"

struct BikeState;
struct Terrain;

constexpr int max_slots = 160;
// Race laps and halfway lap of a timed race before its time is up.
constexpr int laps_not_known = 1000000;
constexpr int roster_size = 80;

// Slot codes given to reset_race.
enum SlotCode {
  slot_empty = 0,
  slot_human = 1,
  slot_robot = 2,
  slot_robot_two_stroke = 3,
  slot_robot_four_stroke = 4,
  slot_announced = 5,
  slot_roster_robot = 1000,  // + roster number
};

// What the race tic asks of the drawing side: roost thrown by the wheels
// before the world step and moved after it (core/links.cpp fills it).
struct RaceTicHooks {
  void (*emit_roost)(BikeState& bike, const Terrain& terrain, int clock, int density, std::mt19937& random);
  void (*update_roost)(const Terrain& terrain);
  void (*clear_roost)();
  // Before anything of a rider touches the robot lines (its placing, its
  // tic): a race of mixed skills puts the rider's skill's tables in place.
  void (*select_rider_lines)(int slot);
  void (*sample_graph)(int viewed_slot);  // the HUD's suspension graph, last in the tic
};
extern RaceTicHooks g_race_tic_hooks;

// What drives a slot's rider.
enum RiderKind { rider_none = -1, rider_human = 0, rider_replayed = 1, rider_robot = 2 };

struct RunningEntry {
  int slot;
  int position;  // timing position
  int tic;       // of the last gate passed, 0 when none
};

struct RaceSession {
  int clock;
  int gate_drop_tic;
  int display_delay;
  int finish_time;  // tics of race time; 0 for a race by laps only
  int laps;         // the laps setting
  int race_laps;    // laps_not_known in a timed race before its time is up
  int halfway_lap;
  int kind[max_slots];
  int codes[max_slots];  // the lineup the race started with
  RiderTiming timing[max_slots];
  char names[max_slots][64];
  RunningEntry order[max_slots];
  int running_count;
  bool final_results;
  bool time_trial;
  float start_point[3];  // the local rider's, for the false start test
  int penalty_tics;
  int viewed_slot;
  int reset_serial;  // counts resets, so the view can take the new viewed slot
  int roster[roster_size];
  int erosion_rate;  // terrain erosion rate in 1/1024, 0 off
  std::mt19937 random;
};

extern RaceSession g_race;

// Starts a race: slot codes (160, or none for a time trial), playback and
// record flags, the finish time in tics, the laps and the robot skill.
// False when the track could not be loaded.
bool reset_race(const int* slot_codes, bool playback, bool record, int finish_time, int laps, const char* skill);
// The start-up race: the gate choices of the settings, 1000 laps.
bool reset_race();
void race_tic();
void free_race();

// Tics since the last race reset.
int race_clock();
bool slot_has_bike(int slot);
// The slot holds the user's own rider.
bool slot_is_user(int slot);
// The slot's bike is simulated here (not replayed from a demo or the server).
bool slot_simulated_locally(int slot);
// The local human rider's slot (-1: none); erosion spares the ground near it.
void set_human_slot(int slot);
// Terrain erosion rate in 1/1024, 0 off (the next reset sets it again).
void set_erosion_rate(int rate);
// Lifts every bike until it no longer touches the terrain.
void reset_bikes_onto_terrain();

// Fast-forward mode: once the leader has completed the race laps, the lineup
// moves one slot on and the race starts again. True when it restarted.
bool warp_restart();
// Rebuilds the running order; once every rider is done, the final results.
void update_standings();
bool is_finished(int slot);
// The finishing test after a rider took gate k.
void finishing_test(int slot, int k);
// "%d laps", "%d minutes" or "%d minutes + %d laps".
void race_length_text(char* buffer, int size);
// The leader's completed laps, and whether the leader has finished.
int leader_slot();
// Removes a rider from the race (the time trial); the running order is rebuilt.
void remove_rider(int slot);
// The checkpoint step of one rider (timing, finishing test, standings).
void checkpoint_step(int slot);
struct CollisionShape;
// The collision shape of a statue, or none.
const CollisionShape* statue_collision_shape(int statue);
struct Terrain;
// A place for a lone bike without a grid: 5 ft behind the start gate on the
// centre line the track generator writes beside a track ("layout"), facing
// along it; without one, the middle of the terrain facing -z. Always on the
// terrain, whatever the file holds.
void interim_start_area(const char* dir, const Terrain& terrain, float& x, float& z, float& heading);
// Creates the rider of a slot at a grid place, lowered onto the terrain.
bool place_rider(int slot, const char* model, const char* number, float x, float z, float heading,
                 const char* gear = nullptr, const char* helmet = nullptr, const char* bike_texture = nullptr,
                 const char* wheel_texture = nullptr);
