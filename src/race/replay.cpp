/*
 * Connects the race session to demo recording and playback through the shared g_recorder, g_player
 * and g_demo_header. A reset runs demo_reset_begin, then demo_open_for_race and demo_place_riders
 * when a demo plays, then demo_reset_end, which starts recording and reads the first playback
 * blocks. Each tic runs demo_replay_tic and then demo_tic. g_playing_name keeps the played file's
 * name for demo_reset_end's check. The time trial's ghost goes through the same player and
 * recorder.
 */
#include "race/replay.h"

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "data/files.h"
#include "data/settings.h"
#include "data/stream.h"
#include "race/session.h"
#include "recording/demo.h"
#include "recording/history.h"
#include "sim/deformation.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

const char* const default_demo = "@demos/default.zqdemo";
char g_playing_name[600];

// Erosion packets made here go into the recording as they are applied. The
// hook the program set (the network's) still comes first.
bool (*g_forward_packet)(const uint8_t* packet, size_t length) = nullptr;

// When the earlier hook returns true, the packet counts as handled: it is not recorded and true
// goes back to the sender. Otherwise the packet is stored as an erosion block stamped with the
// race clock, and false is returned.
bool record_packet(const uint8_t* packet, size_t length) {
  if (g_forward_packet && g_forward_packet(packet, length)) return true;
  record_block(g_recorder, g_race.clock, block_erosion, packet, uint32_t(length));
  return false;
}

void hook_erosion_packets() {
  // Installs only once. Without this check, a second call would save record_packet as its own
  // forward hook and recurse on every packet.
  if (g_erosion_hooks.send_packet == record_packet) return;
  g_forward_packet = g_erosion_hooks.send_packet;
  g_erosion_hooks.send_packet = record_packet;
}

PlaybackTarget playback_target() { return {&g_race.clock, &g_race.erosion_rate, &g_terrain}; }

int playback_version() { return playing_demo(g_player) ? g_player.version : demo_version; }

// The local riders into a header and the list of their slots.
int recorded_riders(DemoHeader& h, int* slots) {
  int n = 0;
  for (int slot = 0; slot < max_slots; ++slot) {
    const BikeState& bike = g_bikes[slot];
    // Skipped: empty slots, bikes simulated elsewhere (demo_place_riders marks replayed riders
    // so), and slots of kind rider_none.
    if (!bike.occupied || !bike.locally_simulated || g_race.kind[slot] == rider_none) continue;
    DemoRider& r = h.riders[n];
    memset(&r, 0, sizeof r);
    snprintf(r.texts[0], sizeof r.texts[0], "%s", type_of(bike).name);
    snprintf(r.number, sizeof r.number, "%.3s", bike.number_text);
    snprintf(r.name, sizeof r.name, "%s", g_race.names[slot]);
    slots[n++] = slot;
  }
  return n;
}

void start_race_recording() {
  DemoHeader* h = static_cast<DemoHeader*>(allocate_or_die(sizeof(DemoHeader)));
  memset(h, 0, sizeof *h);
  int slots[max_demo_riders];
  h->version = demo_version;
  h->rider_count = recorded_riders(*h, slots);
  h->finish_time = g_race.finish_time;
  h->laps = g_race.laps;
  h->gate_drop_tic = g_race.gate_drop_tic;
  snprintf(h->track, sizeof h->track, "%.255s", g_track.dir);
  if (start_recording(g_recorder, *h, slots, g_race.time_trial, g_settings.demo_backups)) {
    hook_erosion_packets();
    // The erosion rate travels as the server's command does, so a replay digs alike.
    if (g_race.erosion_rate > 0) {
      char command[32];
      // For a rate of 3 this writes "erode 3", and n is 7, the length without the terminator.
      int n = snprintf(command, sizeof command, "erode %d", int(g_race.erosion_rate));
      record_block(g_recorder, g_race.clock, block_command, command, uint32_t(n));
    }
    // The true flag forces this first sample, unlike the per-tic calls in demo_tic, which pass
    // false.
    record_tic(g_recorder, g_terrain, g_race.clock, true);
  }
  release(h);
}

// Drops the gates a rider passed after tic c.
void rewind_timing(RiderTiming& t, int c) {
  // Walks back from the position while the previous gate is later than c or missing. Example: tics
  // 100, 250, -1, 400 at position 4 with c = 300 clear the last two entries and leave position 2.
  // finished is cleared because the rider no longer holds every gate.
  int p = t.position;
  while (p > 0 && (timing_tic(t, p - 1) > c || timing_tic(t, p - 1) < 0)) {
    set_timing(t, p - 1, -1);
    --p;
  }
  set_timing_position(t, p);
  t.finished = false;
}

void create_ghosts(int first_slot) {
  for (int r = 0; r < g_demo_header.rider_count && first_slot + r < max_slots; ++r) {
    int slot = first_slot + r;
    const DemoRider& d = g_demo_header.riders[r];
    BikeState* bike = create_bike(d.texts[0], slot, false, d.number);
    if (!bike) continue;
    freeze_bike(*bike);
    g_race.kind[slot] = rider_replayed;
    snprintf(g_race.names[slot], sizeof g_race.names[slot], "%s", d.name);
    // Ghosts start timing at first_lap_length - 1, the index time_trial_tic gives slot 0 after
    // each lap, so both count the same lap.
    set_timing_position(g_race.timing[slot], g_timing.first_lap_length - 1);
    g_player.slots[r] = slot;
  }
}

}  // namespace

void demo_reset_begin() {
  stop_recording(g_recorder);
  close_playback(g_player);
  g_playing_name[0] = 0;
}

const char* demo_open_for_race(bool time_trial) {
  const char* name = chosen_demo();
  char fastlap[600];
  // With no chosen demo, a time trial tries the chosen track's fast lap. fastlap lives only in
  // this call, which is why the name is copied into g_playing_name before returning.
  if (!name && time_trial) {
    snprintf(fastlap, sizeof fastlap, "@%s/fastlap.zqdemo", chosen_track_dir() ? chosen_track_dir() : "");
    name = fastlap;
  }
  if (!name) name = default_demo;
  if (!open_playback(g_player, g_demo_header, name, time_trial, g_tracks.count > 0 ? &g_tracks : nullptr))
    return nullptr;
  snprintf(g_playing_name, sizeof g_playing_name, "%s", name);
  g_race.finish_time = g_demo_header.finish_time;
  g_race.laps = g_demo_header.laps;
  g_race.gate_drop_tic = g_demo_header.gate_drop_tic;
  return g_demo_header.track;
}

int demo_place_riders(int* codes, int first_slot) {
  if (!playing_demo(g_player)) return 0;
  int r = 0;
  // Only slots coded slot_empty are taken. When place_rider fails, the same demo rider tries the
  // next slot, so the count returned can fall short of the header's.
  for (int slot = first_slot; slot < max_slots && r < g_demo_header.rider_count; ++slot) {
    if (codes[slot] != slot_empty) continue;
    const DemoRider& d = g_demo_header.riders[r];
    float x, z, heading;
    start_position(g_timing, slot, g_terrain.extent, x, z, heading);
    if (!place_rider(slot, d.texts[0], d.number, x, z, heading)) continue;
    // Not locally simulated, so recorded_riders leaves replayed riders out of a recording.
    g_bikes[slot].locally_simulated = 0;
    freeze_bike(g_bikes[slot]);
    g_race.kind[slot] = rider_replayed;
    snprintf(g_race.names[slot], sizeof g_race.names[slot], "%s", d.name);
    g_player.slots[r++] = slot;
  }
  return r;
}

void demo_reset_end(bool record) {
  clear_histories();
  if (record) {
    if (playing_demo(g_player) && strcmp(g_playing_name, default_demo) == 0)
      show_message("Can't record and play from same file - recording disabled");
    else
      start_race_recording();
  }
  if (playing_demo(g_player)) play_tic(g_player, playback_target());
}

void demo_replay_tic() { replay_riders(g_terrain, g_race.clock, g_race.display_delay, playback_version()); }

void demo_tic() {
  record_tic(g_recorder, g_terrain, g_race.clock, false);
  if (playing_demo(g_player)) play_tic(g_player, playback_target());
}

bool replayed_rider_gone(int slot) {
  if (slot < 0 || slot >= max_slots || g_race.kind[slot] != rider_replayed) return false;
  int newest = history_entry(g_histories[slot], 0).tic;
  return newest < 0 || g_race.clock - newest > int(10 / seconds_per_tic);
}

bool seek_demo(double seconds) {
  if (!playing_demo(g_player) || recording_demo(g_recorder) || g_race.time_trial) return false;
  for (int slot = 0; slot < max_slots; ++slot)
    if (g_bikes[slot].occupied && g_race.kind[slot] != rider_replayed) return false;
  int tics = int(seconds / seconds_per_tic);
  // Version 6 demos move forward only by running race tics from the current clock. Backward moves,
  // and forward moves of other versions, seek the player.
  if (tics > 0 && g_player.version == 6) {
    int until = g_race.clock + tics;
    while (g_race.clock < until) race_tic();
    return true;
  }
  // Seeks one tic short of the goal because the race_tic below runs the last one. Example: clock
  // 500 and tics -200 give c = 299; a seek before the start clamps to 0.
  int c = g_race.clock + tics - 1;
  if (c < 0) c = 0;
  seek_playback(g_player, c);
  // Going back drops the gates passed after c and clears the final flag, since the race may no
  // longer be over.
  if (c < g_race.clock) {
    for (int slot = 0; slot < max_slots; ++slot) rewind_timing(g_race.timing[slot], c);
    g_race.final_results = false;
    update_standings();
  }
  g_race.clock = c;
  clear_histories();
  play_tic(g_player, playback_target());
  race_tic();
  return true;
}

bool ghost_playing() { return playing_demo(g_player) && g_player.time_trial; }

void time_trial_lap_demos(int rider_position, int ghost_position, int last_lap) {
  demo_reset_begin();
  char fastlap[600], lastlap[600];
  snprintf(fastlap, sizeof fastlap, "@%s/fastlap.zqdemo", g_track.dir);
  snprintf(lastlap, sizeof lastlap, "@%s/lastlap.zqdemo", g_track.dir);
  Stream* existing = open_data(fastlap, "rb");
  if (existing) close_data(existing);
  // The last lap replaces the fast lap when no fast lap exists, or when a lap was timed and the
  // ghost's position is behind the rider's. A missing ghost passes -1, which is behind any rider
  // position of 0 or more.
  if (!existing || (last_lap > 0 && ghost_position < rider_position)) {
    // Copied whole through a replacing stream, so a failed copy leaves the old fast lap.
    Stream* from = open_data(lastlap, "rb");
    Stream* to = from ? open_replacing(fastlap) : nullptr;
    if (from && to) {
      char buffer[1024];
      int64_t n;
      while ((n = read_block(from, buffer, sizeof buffer)) > 0) write_block(to, buffer, n);
      close_data(to);
    } else if (to) {
      abandon_data(to);
    }
    if (from) close_data(from);
  }
  clear_histories();
  if (open_playback(g_player, g_demo_header, fastlap, true, nullptr)) {
    snprintf(g_playing_name, sizeof g_playing_name, "%s", fastlap);
    create_ghosts(1);
    play_tic(g_player, playback_target());
  }
  start_race_recording();
}

bool start_playback_race() {
  int codes[max_slots] = {};
  return reset_race(codes, true, false, 0, 10, choice_text(g_settings.skill));
}
