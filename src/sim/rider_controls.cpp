#include "sim/rider_controls.h"

#include <cmath>

void set_stability_defaults(BikeState& bike) {
  float* s = bike.stability;
  s[roll_damping] = 60;
  s[leveling] = 20;
  s[roll_limit_factor] = 10;
  s[roll_limit_angle] = float(M_PI / 4);
  s[steering_damping] = 45;
  s[steering_strength] = 75;
  s[max_steering_force] = 400;
  s[direct_steering] = 1;
  s[slow_damping_speed] = 0;
  s[slow_damping_factor] = 1;
  s[land_damping_falloff] = 0.25f;
  s[land_damping_factor] = 2;
  s[auto_clutch_rpms] = 5000;
  s[brake_torque] = 250;
  s[rear_brake_torque] = 250;
  s[max_dab_speed] = 30;
  s[full_lock_speed] = 10;
  s[restricted_lock_speed] = 50;
  s[restricted_lock] = 0.0872665f;
  // Direct steering in the air, stoppie prevention only, front antilock, realign after a fall.
  bike.flags = flag_direct_steering | (2 << 1) | flag_front_antilock | flag_auto_align;
  bike.arcade = 0;
}

float frame_lean(const BikeState& bike) {
  const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
  float up[3] = {float(r[1]), float(r[5]), float(r[9])};
  float forward[3] = {float(-r[2]), float(-r[6]), float(-r[10])};
  float horizontal = sqrtf(forward[0] * forward[0] + forward[2] * forward[2]);
  if (!(horizontal > 0)) return 0;
  float right[3] = {-forward[2] / horizontal, 0, forward[0] / horizontal};
  float d = up[0] * right[0] + up[1] * right[1] + up[2] * right[2];
  d = fminf(fmaxf(d, -1.0f), 1.0f);
  return acosf(d) - float(M_PI / 2);
}

// The steering assists arrive with the rider controls.
void steering_controller(BikeState&) {}
void arcade_handling(BikeState&) {}
void steering_damping_torque(BikeState&) {}
