#include "race/robot_control.h"

#include "sim/rider_controls.h"

void place_robot(BikeState& rider, int personality) { rider.robot.personality = personality; }

// Until the controller rides, robots wait at the gate with a foot down.
void robot_control(BikeState& bike) {
  set_sit_dab(bike, 1);
  set_front_brake(bike, 1);
  set_rear_brake(bike, 1);
  set_throttle(bike, 0);
}

SpeedControl ground_speed_control(float, float, bool, int, float, float) { return {}; }
float turn_radius(float, float, float) { return 0; }
float reach_radius(int recovery) { return recovery >= 3 ? 30 : 60; }
