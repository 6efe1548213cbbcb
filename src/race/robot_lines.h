// Robot riders' remembered lines.
#pragma once

// Frees the line tables of the loaded track.
void free_robot_lines();
