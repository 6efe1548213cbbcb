#include "race/robot_lines.h"

// Robot lines arrive with the robot riders.
void free_robot_lines() {}
