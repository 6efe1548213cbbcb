#include "race/robot_lines.h"

// Robot lines arrive with the robot riders.
void free_robot_lines() {}
void allocate_robot_lines(int) {}
void note_line_segment_passed(int, int) {}
void note_crashed_lap(int, int) {}
