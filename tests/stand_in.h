// A rider stand-in for tests and benchmarks that need a bike driven over the
// ground without the rider controls: shared by the test programs and the
// deformation benchmark.
#pragma once

struct BikeState;

// Holds the frame upright (the rider controls do that in the game), keeps the
// bars straight and drives (positive) or brakes (negative) the rear wheel,
// so the tyres push on the ground as riding does. Call before each world step.
void rider_stand_in(BikeState& bike, float wheel_torque);
