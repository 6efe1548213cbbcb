// Robot riders' remembered lines.
#pragma once

// Frees the line tables of the loaded track.
void free_robot_lines();
// Line tables for a timed track's segments (first-lap plus normal-lap).
void allocate_robot_lines(int segments);
// A rider passed a gate that ends a line segment / did so on a lap it fell in.
void note_line_segment_passed(int slot, int index);
void note_crashed_lap(int slot, int index);
