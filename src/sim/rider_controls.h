// Rider controls, stability settings and the steering assists.
#pragma once
#include "sim/bike_state.h"

// The stability settings, flags and handling model a new bike starts with.
void set_stability_defaults(BikeState& bike);

// Lean of the frame, radians; positive when the bike leans to the rider's left.
float frame_lean(const BikeState& bike);

// Steering of one bike step: the balancing controller, or the arcade handling.
void steering_controller(BikeState& bike);
void arcade_handling(BikeState& bike);
// Damps the front wheel's rotation other than its spin.
void steering_damping_torque(BikeState& bike);
