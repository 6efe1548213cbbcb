// The per-wheel erosion bookkeeping a bike carries; the deformation code fills it.
#pragma once

struct ErosionEvent {
  float x, z;    // world position
  float dx, dz;  // direction of the force on the wheel; length 0.125 ... 1 codes its strength
  int amount;    // samples averaged
};

constexpr int erosion_events_per_wheel = 64;

struct WheelErosion {
  ErosionEvent events[erosion_events_per_wheel];  // not yet sent
  float delta_low[2];                             // lowest x, z step between pending events
  float delta_high[2];                            // highest x, z step
  int last_event_tic;
  int event_count;
  float last_sample[2];  // x, z
  float sum_position[2];
  float sum_direction[2];
  float distance;
  int sample_count;
};
