// Demo files: the header, then every block played into the histories over a
// few hundred tics, with a seek back in the middle (the backward walk over the
// chained sizes) and the time trial's tic offset on odd-sized inputs.
#include <cstring>
#include <initializer_list>

#include "base/vector.h"
#include "data/stream.h"
#include "harness.h"
#include "recording/demo.h"
#include "recording/history.h"
#include "sim/deformation.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/track.h"

namespace {

TrackList g_fuzz_tracks;
Terrain g_fuzz_terrain;
DemoHeader g_fuzz_header;

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const char* dir : {"rabbithill", "flat"}) {
    vector_append(g_fuzz_tracks.dirs, const_cast<char*>(dir));
    vector_append(g_fuzz_tracks.names, const_cast<char*>(dir));
  }
  g_fuzz_tracks.count = 2;
  allocate_terrain(g_fuzz_terrain, 3, 2, -10, 10);
  clear_histories();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up();
  Stream* s = open_memory_stream(data, size);
  if (!s) return 0;
  DemoPlayer player{};
  if (!start_playback(player, g_fuzz_header, s, size & 1, &g_fuzz_tracks)) return 0;
  for (int r = 0; r < player.rider_count; ++r) player.slots[r] = r;
  int clock = 0;
  int rate = 0;
  PlaybackTarget target{&clock, &rate, &g_fuzz_terrain};
  for (int tic = 0; tic < 400; ++tic, ++clock) {
    play_tic(player, target);
    if (tic == 300) {
      seek_playback(player, clock / 2);
      clock /= 2;
    }
  }
  close_playback(player);
  for (int r = 0; r < g_fuzz_header.rider_count; ++r) clear_history(r);
  reset_erosion_queue();
  return 0;
}
