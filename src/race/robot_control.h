// The robot riders' controller: holds the bike at the gate and launches it,
// then follows the path of its chosen lines through the rider-control setters.
#pragma once
#include "sim/bike_state.h"

// A new robot on the grid: state cleared, personality set, first line chosen.
void place_robot(BikeState& rider, int personality);
// Sets the robot's controls for this tic (before its bike step).
void robot_control(BikeState& rider);

// The pieces of the controller, for the tests.
struct SpeedControl {
  float throttle, clutch, front_brake, rear_brake;
};
// Speed control with the rear wheel on the ground: speed v, target V.
SpeedControl ground_speed_control(float v, float target, bool fallen, int gear, float rpm, float downshift_rpm);
// The current turn radius from speed, load and lean (positive: to the right),
// kept finite: |tan lean| at least 1e-4, |R| at most 1e5.
float turn_radius(float v, float load, float lean);
// Throttle scale for rear wheelspin, slip the speed of the rear contact
// point: a tyre spinning on the ground has no side grip left and the
// automatic gearbox does not shift while it slides, so the robot eases the
// throttle from 8 ft/s of slip and closes it at 20, as a rider would.
float rear_traction_scale(bool rear_on_ground, float slip);
// A robot in unbroken contact with other bikes for tangle_seconds stops
// colliding with the nearest one (less than tangle_reach ft away) until their
// chassis are untangle_distance ft apart.
constexpr float tangle_seconds = 3, tangle_reach = 10, untangle_distance = 12;
// Reach radius of the target point: 60 ft, 30 ft at recovery 3.
float reach_radius(int recovery);
