// Wheels dig the ground: each touching wheel of a locally simulated bike is
// sampled every tic, samples are averaged into erosion events, events travel
// in compact packets (straight into the local queue offline, through the race
// server online, in demos), and the queue is worked off a few events per tic:
// a crater dug at the event, the same soil put down where the wheel threw it.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "sim/bike_state.h"

struct Terrain;
struct ErosionParams;

constexpr int erosion_queue_size = 131072;
constexpr int erosion_packet_kind = 1;
constexpr size_t erosion_packet_header = 17;  // the first event included
constexpr size_t erosion_packet_max = erosion_packet_header + 4 * (erosion_events_per_wheel - 1);
// Craters and deposits never reach farther than this (feet, and grid samples).
constexpr float erosion_max_radius = 64;
// Ground within this distance of the local rider is not changed (feet).
constexpr float erosion_protected_radius = 10;
constexpr int erosion_protect_tics = 256;

struct ErosionQueue {
  ErosionEvent* events;  // a ring of erosion_queue_size
  int read;
  int count;
  int deadline;  // tic after which the protected zone is ignored once; INT_MAX for none
  bool full_reported;  // "Erode queue full!" is shown once per run
};

extern ErosionQueue g_erosion_queue;

// What the deformation needs from above the simulation; the program's top
// fills these in at start-up. Both may be left empty.
struct ErosionHooks {
  // A rectangle of samples changed (the terrain renderer's dirty marks).
  void (*mark_dirty)(Terrain& terrain, int x0, int z0, int x1, int z1);
  // Connected to a race server: sends the packet there (which sends it back
  // to every client) and returns true. False: the packet is applied here.
  bool (*send_packet)(const uint8_t* packet, size_t length);
};

extern ErosionHooks g_erosion_hooks;

// The last sampled wheel's values, for the tire log.
struct ErosionDebug {
  float speed, slip, fx, fz, pfx, pfz;
};

// One wheel, once per tic after the world step.
void erosion_sample(Terrain& terrain, WheelErosion& state, const WheelContact& wheel, bool is_front, int clock,
                    ErosionDebug* debug);
// Turns the accumulated sample into an event (sending a full packet first).
void flush_erosion_sample(Terrain& terrain, WheelErosion& state, int clock);
// The pending events as a packet in buffer (room for erosion_packet_max
// bytes); the length, 0 without events. decoded, when given, receives the
// positions and amounts a decoder reads back (room for 64 events).
size_t encode_erosion_packet(const WheelErosion& state, float extent, uint8_t* buffer,
                             ErosionEvent* decoded = nullptr);
// Online through the hook, else applied at once.
void submit_erosion_packet(Terrain& terrain, const uint8_t* packet, size_t length);
// Decodes a packet from anywhere (this client, the server, a demo) into the
// queue; packets too short or of another kind are ignored. Returns the
// number of events queued.
int apply_erosion_packet(Terrain& terrain, const uint8_t* packet, size_t length);
// The decoder itself: hostile input, any length. Calls each for every event
// and returns their number.
int decode_erosion_packet(const uint8_t* packet, size_t length, float extent,
                          void (*each)(const ErosionEvent& event, void* context), void* context);
// Appends to the queue; false (and the message, once) when it is full.
bool queue_erosion_event(ErosionQueue& queue, const ErosionEvent& event);
// Decodes a packet into a queue of one's own (what apply_erosion_packet
// does with g_erosion_queue); events whose direction has zero length are dropped.
int queue_erosion_packet(ErosionQueue& queue, float extent, const uint8_t* packet, size_t length);

// Works off the queue: protected is the local rider's (x, z) or none; rate
// is the erosion rate in 1/1024.
void erosion_step(Terrain& terrain, const float* protected_point, int rate, int clock);
// Events worked off per tic at a queue length.
int erosion_quota(int count);

void reset_erosion_state(WheelErosion& state);
void reset_erosion_queue();

// Digs a smooth crater (depth < 0 digs); returns the sum of the height change
// of the samples written. The changed rectangle goes to the dirty marks.
float dig_crater(Terrain& terrain, float x, float z, float radius, float depth);
// Spreads volume (a sum of height changes) over the same window shape.
void deposit_soil(Terrain& terrain, float x, float z, float radius, float volume);

// Where an event's soil lands: the throw distance (0 ... erode_displacement)
// and the target point. False for a direction of zero length, which says
// nowhere to throw.
bool erosion_throw(const ErosionEvent& event, const ErosionParams& params, float* distance, float* tx, float* tz);
// The outer and inner crater factors at depth (loaded height - live height).
void erosion_depth_factors(const ErosionParams& params, float depth, float* outer, float* inner);

// Both wheels of one bike; debug receives the front and rear values.
void bike_erosion(Terrain& terrain, BikeState& bike, int clock, ErosionDebug debug[2] = nullptr);
// The tire-log text of the two wheels' values (at most size - 1 characters).
void erosion_debug_text(const ErosionDebug debug[2], char* text, size_t size);

// The race tic's deformation: every locally simulated bike, then the queue
// with the terrain unlocked for the call. Nothing without terrain or at rate 0.
void terrain_erosion_tic(Terrain& terrain, int clock, int rate, const float* protected_point);
