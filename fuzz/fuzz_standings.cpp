// Standings files, read into the sample series' shape: nine robots and the
// user over five events, two of them ending meetings.
#include <cstring>

#include "harness.h"
#include "race/series.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Series s;
  static SeriesEvent events[5];
  memset(&s, 0, sizeof s);
  memset(events, 0, sizeof events);
  s.rider_count = 9;
  s.event_count = 5;
  s.events = events;
  for (int e = 0; e < 5; ++e) {
    for (int k = 0; k < series_points_entries; ++k) events[e].race_points[k] = k < 20 ? 20 - k : 0;
    events[e].meeting_points[0] = e % 2;
  }
  parse_standings(s, reinterpret_cast<const char*>(data), size);
  return 0;
}
