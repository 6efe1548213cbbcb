// Tire contacts: a soft contact joint per touching wheel whose friction comes
// from the surface under it, and the surface's rolling resistance.
#pragma once
#include "sim/bike_state.h"

struct Terrain;
struct SurfaceType;

// Friction coefficient at slip speed sigma (for slip function 0 compared as squares).
float friction_coefficient(const SurfaceType& surface, float sigma);
// Rolling resistance (lbf) at tangential speed s and penetration fraction x.
float rolling_resistance(const SurfaceType& surface, float s, float x);
// Contact spring k and damping c of a tire at the given depth.
void tire_softness(float depth, float tire_radius, float& k, float& c);

// The contact of one wheel with the terrain this tic: fills the wheel's
// contact fields, makes the joint and adds the rolling resistance. Returns
// whether the wheel touches.
bool tire_contact(const Terrain& terrain, WheelContact& wheel, float friction_scale);
