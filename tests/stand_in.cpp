#include "stand_in.h"

#include "sim/bike_state.h"

void rider_stand_in(BikeState& bike, float wheel_torque) {
  dBodyID frame = bike.bodies[body_frame];
  const dReal* r = dBodyGetRotation(frame);
  float up[3] = {float(r[1]), float(r[5]), float(r[9])};
  float forward[3] = {float(-r[2]), float(-r[6]), float(-r[10])};
  // up x world up, along the forward axis, turns the frame upright.
  float lean = up[0] * forward[2] - up[2] * forward[0];
  const dReal* w = dBodyGetAngularVel(frame);
  float roll_rate = float(w[0]) * forward[0] + float(w[1]) * forward[1] + float(w[2]) * forward[2];
  float yaw_rate = float(w[1]);
  float roll = 3000 * lean - 300 * roll_rate;
  dBodyAddTorque(frame, roll * forward[0], roll * forward[1] - 300 * yaw_rate, roll * forward[2]);
  // Keep the bars straight.
  dBodyID fork = bike.bodies[body_fork_upper];
  const dReal* fw = dBodyGetAngularVel(fork);
  dBodyAddTorque(fork, 0, -40 * (float(fw[1]) - float(w[1])), 0);
  // The wheel spins about the frame's x axis; negative turns it forward.
  dBodyAddTorque(bike.bodies[body_rear_wheel], -wheel_torque * r[0], -wheel_torque * r[4], -wheel_torque * r[8]);
  dBodyAddTorque(frame, wheel_torque * r[0], wheel_torque * r[4], wheel_torque * r[8]);
}
