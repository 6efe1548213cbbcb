// Points series files: a series read against a track list of two tracks, and
// when it reads, a standings row played into it and the meetings ranked.
#include <string>

#include "base/vector.h"
#include "harness.h"
#include "race/series.h"
#include "track/track.h"

namespace {

const TrackList& fuzz_tracks() {
  static TrackList tracks;
  static bool done = false;
  if (!done) {
    done = true;
    for (const char* dir : {"rabbithill", "flat"}) {
      vector_append(tracks.dirs, const_cast<char*>(dir));
      vector_append(tracks.names, const_cast<char*>(dir));
    }
    tracks.count = 2;
  }
  return tracks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Series s = {};
  if (!parse_series(s, reinterpret_cast<const char*>(data), size, "fuzz.series", fuzz_tracks())) return 0;
  // Every event finished in reverse order of the series riders.
  std::string rows;
  for (int e = 0; e < s.event_count && e < 50; ++e) {
    for (int r = 0; r <= s.rider_count; ++r) rows += std::to_string(s.rider_count + 1 - r) + " ";
    rows += "\n";
  }
  parse_standings(s, rows.data(), rows.size());
  free_series_record(s);
  return 0;
}
