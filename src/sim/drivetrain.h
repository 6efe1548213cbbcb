// Engine, clutch, gearbox and brakes.
#pragma once
#include "sim/bike_state.h"

// Engine speed, clutch and gears into rear-wheel torque; the brake motors.
void drivetrain_step(BikeState& bike, int clock);
