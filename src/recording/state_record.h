// The 39-byte state record: one rider's pose, controls and engine speed,
// packed for histories, demo files and the race server.
#pragma once
#include <cstdint>

struct BikeState;
struct BikeType;
struct Terrain;

constexpr int state_record_size = 39;

struct StateRecord {
  uint8_t bytes[state_record_size];
};

// The ranges a record is packed against: the terrain's side and lowest height,
// the bike type's fork travel (ft) and shock travel (the swingarm's angle, rad).
struct StateScale {
  double side;
  double lowest;
  double fork_travel;
  double shock_travel;
};

StateScale state_scale(const Terrain& terrain, const BikeType& type);

// A rider's state in physical units, before encoding or after decoding.
// Quaternions are in w, x, y, z order; the rider offset is in the chassis's
// axes; wheel angles are the wheels' turn about their axles against the fork
// and swingarm.
struct StateValues {
  double position[3];
  double orientation[4];
  double steer;  // rad, -pi/4 ... pi/4
  double fork;   // slider position, -travel (compressed) ... 0
  double shock;  // swingarm angle, -travel ... 0
  double rider_offset[3];
  double rider_orientation[4];
  double front_wheel;  // rad, -pi ... pi
  double rear_wheel;
  int gear;         // 0 ... 5
  bool dabbing;     // the dab amount is above 0
  double throttle;  // 0 ... 1
  int crash_timer;  // > 0 fallen
  double rpm;
};

void encode_values(const StateValues& v, const StateScale& scale, StateRecord& out);
// Gears the bike type lacks are lowered to one it has (none given: capped at 5 only).
void decode_values(const StateRecord& r, const StateScale& scale, const BikeType* type, StateValues& out);

// Reads the bike's bodies and joints into values / encodes them.
void read_state_values(const BikeState& bike, StateValues& out);
void encode_state(const BikeState& bike, const Terrain& terrain, StateRecord& out);

// The state t of the way from a to b (t = 0 gives a; t may exceed 1 for
// extrapolation: positions stop at the terrain's edges, orientations at b).
// Version-4 demos do not blend.
void interpolate_state(StateRecord& out, const StateRecord& a, const StateRecord& b, double t, int version = 6);

// The steering head's axis in the frame's axes (unit, pointing up the fork).
void steering_axis(const BikeType& type, double axis[3]);

// Every body's position and orientation for the values (body order of BikeBody).
void state_body_poses(const BikeType& type, const StateValues& v, double position[7][3], double orientation[7][4]);

// Flag byte fields.
inline bool state_fallen(const StateRecord& r) { return (r.bytes[36] & 7) == 7; }
inline bool state_dabbing(const StateRecord& r) { return !state_fallen(r) && (r.bytes[36] & 8); }
