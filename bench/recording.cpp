// Cost of recording and replaying riders, and the speed of seeking through a
// long demo. Recording: 40 ridden bikes sampled every 4th tic into their
// histories and written to a demo every 16th, per tic, as a ratio to the bare
// ODE world step of the same 40 bikes. Replay: 40 replayed bikes placed from
// their histories per tic, same ratio. Seeking: a 10-minute demo of 40 riders
// read through, then walked back from its end to its start.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/tic.h"
#include "data/files.h"
#include "data/stream.h"
#include "recording/demo.h"
#include "recording/history.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/terrain_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr int riders = 40;
const char* const demo_path = "/tmp/zq_bench_recording.zqdemo";

void place_bikes(Terrain& terrain, bool local) {
  for (int k = 0; k < riders; ++k) {
    BikeState* bike = create_bike("cr125", k, local, "1");
    reset_bike(*bike);
    rotate_bike(*bike, 0, 1, 0, 0.3f * float(k));
    offset_bike(*bike, 20 + 25 * float(k % 8), 0, 20 + 40 * float(k / 8));
    lift_bike_clear_of_terrain(terrain, *bike);
    if (!local) freeze_bike(*bike);
  }
}

// Per tic: the bare world step, recording, replaying.
void tic_costs(Terrain& terrain, double& step, double& record, double& replay) {
  create_world();
  place_bikes(terrain, true);
  clear_histories();
  DemoRecorder recorder{};
  DemoHeader* header = new DemoHeader{};
  header->rider_count = riders;
  snprintf(header->track, sizeof header->track, "flat");
  int slots[riders];
  for (int k = 0; k < riders; ++k) slots[k] = k;
  Stream* s = open_data(demo_path, "wb");
  recorder.file = s;
  recorder.count = riders;
  memcpy(recorder.slots, slots, sizeof slots);
  write_demo_header(s, *header);
  const int tics = 2048;
  step = record = 0;
  for (int clock = 0; clock < tics; ++clock) {
    bike_contacts_tic(terrain, clock);
    Clock::time_point t0 = Clock::now();
    world_step();
    Clock::time_point t1 = Clock::now();
    bike_steps_tic(terrain, clock, 0);
    Clock::time_point t2 = Clock::now();
    record_tic(recorder, terrain, clock + 1, false);
    Clock::time_point t3 = Clock::now();
    step += seconds(t1 - t0) / tics;
    record += seconds(t3 - t2) / tics;
  }
  close_data(recorder.file);
  // The same histories replayed into 40 frozen bikes.
  StateHistory* saved = new StateHistory[riders];
  for (int k = 0; k < riders; ++k) saved[k] = g_histories[k];
  for (int k = 0; k < riders; ++k) destroy_bike(g_bikes[k]);
  place_bikes(terrain, false);
  for (int k = 0; k < riders; ++k) g_histories[k] = saved[k];
  replay = 0;
  int newest = history_entry(g_histories[0], 0).tic, from = newest - 400;
  for (int clock = from; clock < newest; ++clock) {
    Clock::time_point t0 = Clock::now();
    replay_riders(terrain, clock, 0, demo_version);
    replay += seconds(Clock::now() - t0) / (newest - from);
  }
  for (int k = 0; k < riders; ++k) destroy_bike(g_bikes[k]);
  destroy_world();
  delete[] saved;
  delete header;
}

// A demo of 40 riders for the minutes, written block by block as recording does.
int write_long_demo(int minutes) {
  DemoHeader* header = new DemoHeader{};
  header->version = demo_version;
  header->rider_count = riders;
  snprintf(header->track, sizeof header->track, "flat");
  Stream* s = open_data(demo_path, "wb");
  write_demo_header(s, *header);
  uint32_t last = 0;
  int tics = int(minutes * 60 / seconds_per_tic);
  static uint8_t payload[riders * 4 * demo_entry_size];
  for (int tic = 0; tic <= tics; tic += 16) {
    uint8_t* p = payload;
    for (int r = 0; r < riders; ++r)
      for (int t = tic - 12; t <= tic; t += 4, p += demo_entry_size) {
        p[0] = uint8_t(r);
        for (int k = 0; k < 4; ++k) p[1 + k] = uint8_t(uint32_t(t < 0 ? 0 : t) >> (8 * k));
        memset(p + 5, (r * 7 + t) & 255, state_record_size);
      }
    write_demo_block(s, last, tic, block_states, payload, uint32_t(p - payload));
  }
  close_data(s);
  delete header;
  return tics;
}

}  // namespace

int main() {
  Terrain terrain{};
  allocate_terrain(terrain, 7, 2, -50, 50);
  remember_loaded_heights(terrain);
  double step, record, replay;
  tic_costs(terrain, step, record, replay);
  printf("40 riders per tic: world step %.1f us; recording %.2f us (%.3f of the step); replaying %.1f us (%.3f of the step)\n",
         step * 1e6, record * 1e6, record / step, replay * 1e6, replay / step);

  int minutes = 10, tics = write_long_demo(minutes);
  DemoPlayer player{};
  DemoHeader* header = new DemoHeader{};
  if (!open_playback(player, *header, demo_path, false, nullptr)) return 1;
  for (int r = 0; r < riders; ++r) player.slots[r] = r;
  int clock = 0;
  int rate = 0;
  PlaybackTarget target{&clock, &rate, &terrain};
  Clock::time_point t0 = Clock::now();
  for (; clock < tics; clock += 64) play_tic(player, target);
  double forward = seconds(Clock::now() - t0);
  t0 = Clock::now();
  seek_playback(player, 0);
  clear_histories();
  clock = 0;
  play_tic(player, target);
  double back = seconds(Clock::now() - t0);
  long long bytes = player.data_offset;
  close_playback(player);
  Stream* s = open_data(demo_path, "rb");
  bytes = stream_bytes_left(s);
  close_data(s);
  printf("%d-minute demo of 40 riders (%.1f MB): read through in %.3f s (%.0f times real time); "
         "walked back from end to start in %.3f s (%.0f times real time)\n",
         minutes, bytes / 1e6, forward, minutes * 60 / forward, back, minutes * 60 / back);
  remove(demo_path);
  free_terrain(terrain);
  delete header;
  return 0;
}
