// Robot line files ("lines_novice" and its kind), then the pruning that
// follows loading them.
#include "harness.h"
#include "race/robot_lines.h"

// The seeds are written for tables of 3 first-lap and 4 normal-lap segments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = [] {
    allocate_line_tables(3, 4);
    return true;
  }();
  (void)made;
  if (read_lines_from_bytes(data, size)) prune_lines();
  for (int s = 0; s < g_lines.segments; ++s) {
    const RobotLine* lines = segment_lines(s);
    for (int k = 0; k < lines_per_segment; ++k)
      if (lines[k].point_count > 0) (void)line_expected_time(lines[k]);
  }
  clear_robot_lines();
  return 0;
}
