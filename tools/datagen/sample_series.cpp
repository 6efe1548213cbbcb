#include "sample_series.h"

#include <string>

namespace {

// Points for places 1 ... 40: the usual motocross scale down to 1 point for
// 20th, nothing after.
std::string race_points() {
  const int top[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  std::string out;
  for (int k = 0; k < 40; ++k) out += std::to_string(k < 20 ? top[k] : 0) + (k % 20 == 19 ? "\n" : " ");
  return out;
}

std::string meeting_points(bool ends_meeting) {
  std::string out;
  for (int k = 0; k < 40; ++k) out += std::to_string(ends_meeting ? (k < 10 ? 10 - k : 0) : 0) + (k % 20 == 19 ? "\n" : " ");
  return out;
}

}  // namespace

void add_sample_series(ArchiveBuilder& archive) {
  // Nine robots and the user; two meetings of two motos, then a single final.
  std::string s = "\"Rabbit Hill Cup\"\n9 Amateur\n3 11 17 24 30 38 45 52 66\n5\n";
  const char* names[5] = {"Round 1 Moto 1", "Round 1 Moto 2", "Round 2 Moto 1", "Round 2 Moto 2", "Final"};
  const int minutes[5] = {0, 0, 0, 0, 10};
  const int laps[5] = {3, 3, 4, 4, 1};
  const bool ends[5] = {false, true, false, true, true};
  for (int e = 0; e < 5; ++e) {
    s += std::string("\"") + names[e] + "\" rabbithill " + std::to_string(minutes[e]) + " " + std::to_string(laps[e]) +
         "\n";
    s += race_points();
    s += meeting_points(ends[e]);
  }
  add_member(archive, "rabbithill_cup.series", s);
}
