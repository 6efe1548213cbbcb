// Rider controls, stability settings and the steering assists.
#pragma once
#include "sim/bike_state.h"

struct Terrain;
struct BikeSetup;

// The stability settings, flags and handling model a new bike starts with.
void set_stability_defaults(BikeState& bike);

// Control setters, called before the bike step: each clamps to its range;
// while crashed throttle, sit/dab, back up and lean store 0.
void set_throttle(BikeState& bike, float value);
void set_clutch(BikeState& bike, float value);
void set_front_brake(BikeState& bike, float value);
void set_rear_brake(BikeState& bike, float value);
void set_steer(BikeState& bike, float value);
void set_sit_dab(BikeState& bike, float value);
void set_back_up(BikeState& bike, float value);
void set_lean(BikeState& bike, float value);

// One stability field, clamped to its range (a value that is not a number
// takes the lower end).
void set_stability(BikeState& bike, Stability field, float value);
float stability_minimum(Stability field);
float stability_maximum(Stability field);
// Replaces the flag bits in mask with those of bits.
void set_flag_bits(BikeState& bike, unsigned mask, unsigned bits);
void set_arcade(BikeState& bike, int arcade);
void set_rider_spring(BikeState& bike, RiderSpring spring, float factor);  // 0 ... 1

// Frame speed above which settings are refused: the mechanic needs the bike still.
constexpr float settings_speed_limit = 0.125f;
// Copies the bike setup into the bike. Refused (false, nothing changes) while
// the frame moves faster than settings_speed_limit; a refusal within 10 s of
// the previous one (clock in seconds) shows a message. Arcade handling stays
// off when the server forbids it.
bool apply_bike_settings(BikeState& bike, const BikeSetup& setup, double clock, bool arcade_allowed = true);
// The same with the user's setup at the message clock.
bool apply_bike_settings(BikeState& bike);
// Forgets the last refusal (a new run, or a test).
void forget_settings_refusal();

// Measures of the frame and the front end the assists share.
// Lean, radians; positive when the bike leans to the rider's left.
float frame_lean(const BikeState& bike);
// The frame's roll rate in its own axes; positive increases the lean.
float frame_roll_rate(const BikeState& bike);
float frame_speed(const BikeState& bike);
// Front wheel ground speed from its spin, positive rolling forward.
float front_wheel_speed(const BikeState& bike);
// Slip angle of the front wheel, radians (0 below 1 ft/s).
float front_slip_angle(const BikeState& bike);
// The steering lock the surface and the wheel speed allow.
float allowed_lock(const BikeState& bike, float wheel_speed, float friction);

// Torque about the steering axis: positive turns the bars left (increases the steering angle).
void apply_steering_torque(BikeState& bike, float torque);
// A torque factor that turns the bars toward the target angle.
float steering_servo(const BikeState& bike, float target);

// Steering of one bike step: the balancing controller, or the arcade handling.
void steering_controller(const Terrain& terrain, BikeState& bike);
void arcade_handling(const Terrain& terrain, BikeState& bike);
// Damps the front wheel's rotation other than its spin.
void steering_damping_torque(BikeState& bike);
