// Tire contacts: a soft contact joint per touching wheel whose friction comes
// from the surface under it, and the surface's rolling resistance.
#pragma once
#include "sim/bike_state.h"

struct Terrain;

constexpr int surface_curve_points = 8;
constexpr float empty_friction_speed = 1048576;

// What the tires read of a surface type.
struct TireSurface {
  int slip_function;                          // 0 squared speeds, 1 contact speed, 2 rolling slip
  float friction[surface_curve_points][2];    // (coefficient, speed), sorted by speed
  float roll_resist[surface_curve_points][3];  // (a, b, c): lbf without and with full penetration at speed c
};

// The surface under a world position.
const TireSurface& tire_surface_at(const Terrain& terrain, float x, float z);
// The surface of a track without surface types: plain dirt.
const TireSurface& default_tire_surface();

// Friction coefficient at slip speed sigma (for slip function 0 compared as squares).
float friction_coefficient(const TireSurface& surface, float sigma);
// Rolling resistance (lbf) at tangential speed s and penetration fraction x.
float rolling_resistance(const TireSurface& surface, float s, float x);
// Contact spring k and damping c of a tire at the given depth.
void tire_softness(float depth, float tire_radius, float& k, float& c);

// The contact of one wheel with the terrain this tic: fills the wheel's
// contact fields, makes the joint and adds the rolling resistance. Returns
// whether the wheel touches.
bool tire_contact(const Terrain& terrain, WheelContact& wheel, float friction_scale);
