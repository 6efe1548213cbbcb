#include "race/robot_lines.h"

// Filled in with the robot riders.
LineTables g_lines;
bool g_learn_from_robots;
const RobotPersonality robot_personalities[] = {{"", 0, 0, 0, 0, 0}};
const int robot_personality_count = 1;
const RosterEntry robot_roster[robot_roster_size] = {};
int find_personality(const char*) { return 0; }
int tester_personality() { return 0; }
void allocate_robot_lines(int) {}
void allocate_line_tables(int, int) {}
void free_robot_lines() {}
void clear_robot_lines() {}
RobotLine* segment_lines(int) { return nullptr; }
int wrap_segment(int s) { return s; }
int segment_of_position(int) { return 0; }
RobotLine* find_line(int, int) { return nullptr; }
RobotLine* add_line(int, const LinePoint*, int, int, int) { return nullptr; }
void remove_line(RobotLine&) {}
const char* lines_file_name(const char*) { return "lines_expert"; }
bool load_lines(const char*) { return false; }
bool save_lines(const char*) { return false; }
bool read_lines(Stream*, const char*) { return false; }
bool read_lines_from_bytes(const void*, size_t) { return false; }
bool write_lines(Stream*) { return false; }
void prune_lines() {}
double line_expected_time(const RobotLine&) { return 0; }
void reset_line_learning() {}
void lines_tic(int) {}
void record_line_point(int) {}
void segment_passed(int, int) {}
void note_crashed_lap(int, int) {}
const RobotLine* choose_line(int, int) { return nullptr; }
float line_match(const float*, float, const float*, const RobotLine&) { return 0; }
bool line_realign_target(const BikeState&, float*) { return false; }
bool line_realign_allowed(const BikeState&) { return false; }
