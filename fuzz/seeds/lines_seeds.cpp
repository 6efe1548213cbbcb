// Seeds of the robot lines reader: tables of 3 + 4 segments written by the
// lines writer, with fresh, ridden and crashed lines, and a file made for
// other lap lists.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/stream.h"
#include "race/robot_lines.h"
#include "seed_writers.h"

namespace {

std::string written_lines() {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&buffer, &length);
  Stream* s = file ? stream_from_file(file, 0, stream_no_limit) : nullptr;
  if (!s) exit(1);
  write_lines(s);
  close_data(s);
  std::string bytes(buffer, length);
  free(buffer);
  return bytes;
}

void add_planned_line(int segment, int points, float z, float speed, int runs, int crashes) {
  LinePoint p[16];
  for (int i = 0; i < points; ++i) p[i] = {100 + 12.0f * float(i), 2.5f, z + 0.5f * float(i), speed, 0.1f * float(i % 3)};
  p[points / 2].speed = -speed;  // over a jump
  RobotLine* l = add_line(segment, p, points, points * 32, points * 64);
  if (!l) exit(1);
  l->runs = runs;
  l->crashes = crashes;
  l->sum = int64_t(runs) * points * 30;
  l->sum2 = int64_t(runs) * points * 62;
  if (runs > 0) l->fastest = points * 28, l->fastest2 = points * 60;
}

}  // namespace

void add_lines_seeds() {
  allocate_line_tables(3, 4);
  add_seed("lines", "empty", written_lines());
  for (int s = 0; s < 7; ++s) add_planned_line(s, 4 + s, 10, 30, 0, 0);
  add_seed("lines", "fresh", written_lines());
  add_planned_line(1, 6, 14, 25, 12, 3);
  add_planned_line(1, 6, 6, 35, 7, 9);
  add_planned_line(5, 9, 20, 40, 200000, 2);
  add_seed("lines", "ridden", written_lines());
  allocate_line_tables(2, 2);
  add_planned_line(0, 4, 0, 20, 1, 0);
  add_seed("lines", "other_laps", written_lines());
  free_robot_lines();
}
