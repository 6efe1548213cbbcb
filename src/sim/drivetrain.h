// Engine, clutch, gearbox and brakes.
#pragma once
#include "sim/bike_state.h"

constexpr float rpm_per_rad_per_second = 9.549296f;  // 60 / 2 pi

// Gear ratio x primary ratio x final drive: engine turns per rear wheel turn.
float overall_ratio(const BikeState& bike);
float engine_rpm(const BikeState& bike);

// Sprocket adjustments of -2 ... 2 teeth; final_drive = rear teeth / countershaft teeth.
void set_sprockets(BikeState& bike, float countershaft_adjustment, float rear_adjustment);

// A shift input of -1, 0 or +1. A held input shifts once; ignored while crashed.
void shift(BikeState& bike, int input);

// The engine's own torque (ft lbf) at its speed and the throttle.
float engine_torque(const BikeState& bike);

// How far the clutch transmits: the automatic engagement near idle, capped by the clutch control.
float clutch_engagement(float rpm, float auto_clutch_rpms, float clutch);

// Engine speed, clutch and gears into rear-wheel torque; the brake motors.
void drivetrain_step(BikeState& bike, int clock);
