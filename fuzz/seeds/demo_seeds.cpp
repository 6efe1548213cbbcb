// Seeds of the demo reader: demos made by the demo writer, with state,
// message, command and erosion blocks, and a version-5 file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/stream.h"
#include "recording/demo.h"
#include "seed_writers.h"

namespace {

// Runs the writer against an in-memory stream and returns its bytes, copied after close_data;
// exits with status 1 if the stream can't be made.
template <typename Write>
std::string written(Write write) {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&buffer, &length);
  Stream* s = file ? stream_from_file(file, 0, stream_no_limit) : nullptr;
  if (!s) exit(1);
  write(s);
  close_data(s);
  std::string bytes(buffer, length);
  free(buffer);
  return bytes;
}

// State of one rider at one tic: x spreads riders 5 apart, z falls 0.4 per tic, both wheel values
// cycle every 64 tics from -3 to 3.3, and rider 1 counts a crash timer after tic 200; all are
// encoded with one fixed scale.
StateRecord record_at(int rider, int tic) {
  StateValues v{};
  v.position[0] = 100 + rider * 5;
  v.position[1] = 2;
  v.position[2] = 300 - tic * 0.4;
  v.orientation[0] = v.rider_orientation[0] = 1;
  v.rider_offset[1] = 1.5;
  v.front_wheel = v.rear_wheel = (tic % 64) / 10.0 - 3;
  v.gear = 2;
  v.throttle = 0.5;
  v.rpm = 6000 + tic;
  v.crash_timer = tic > 200 && rider == 1 ? tic - 200 : 0;
  StateScale scale = {512, -20, 1, 0.5};
  StateRecord r;
  encode_values(v, scale, r);
  return r;
}

// Fills one static header, cleared on each call, so the returned pointer is only good until the
// next call.
DemoHeader* header_of(int riders) {
  static DemoHeader h;
  memset(&h, 0, sizeof h);
  h.version = 6;
  h.rider_count = riders;
  h.laps = 3;
  h.gate_drop_tic = 1800;
  snprintf(h.track, sizeof h.track, "rabbithill");
  for (int r = 0; r < riders; ++r) {
    snprintf(h.riders[r].texts[0], demo_text_length, "cr125");
    snprintf(h.riders[r].texts[1], demo_text_length, "gear%d", r);
    snprintf(h.riders[r].number, sizeof h.riders[r].number, "%d", r + 1);
    snprintf(h.riders[r].name, demo_text_length, "Rider %d", r);
  }
  return &h;
}

// Writes a states block every 16 tics from 0 to tics; each holds, per rider, entries from tic-12
// (clamped at 0) to tic in steps of 4, so at tic 32 each rider gets tics 20, 24, 28 and 32, and at
// tic 0 only tic 0.
std::string demo(int riders, int tics, bool events) {
  return written([&](Stream* s) {
    write_demo_header(s, *header_of(riders));
    uint32_t last = 0;
    for (int tic = 0; tic <= tics; tic += 16) {
      std::string payload;
      for (int r = 0; r < riders; ++r)
        for (int t = tic - 12 < 0 ? 0 : tic - 12; t <= tic; t += 4) {
          uint8_t entry[demo_entry_size];
          entry[0] = uint8_t(r);
          // Entry layout: rider byte, the tic as 4 little-endian bytes, then the state record from
          // offset 5.
          for (int k = 0; k < 4; ++k) entry[1 + k] = uint8_t(uint32_t(t) >> (8 * k));
          StateRecord rec = record_at(r, t);
          memcpy(entry + 5, rec.bytes, state_record_size);
          payload.append(reinterpret_cast<char*>(entry), demo_entry_size);
        }
      write_demo_block(s, last, tic, block_states, payload.data(), uint32_t(payload.size()));
      if (events && tic == 32) {
        write_demo_block(s, last, tic, block_message, "Rider 1 took the holeshot", 25);
        write_demo_block(s, last, tic, block_command, "erode 2048", 10);
        // An erosion packet of two events.
        uint8_t packet[21] = {1, 0, 128, 0, 128, 255, 128, 255, 128, 0, 0, 64, 0, 0, 64, 0x81, 0x80, 200, 100, 0x81, 0x80};
        write_demo_block(s, last, tic, block_erosion, packet, sizeof packet);
        // A block of type 9, a kind none of the named block constants above use.
        write_demo_block(s, last, tic, 9, "skipped", 7);
      }
    }
  });
}

}  // namespace

void add_demo_seeds() {
  add_seed("demos", "one_rider.zqdemo", demo(1, 160, false));
  add_seed("demos", "three_riders_events.zqdemo", demo(3, 400, true));
  // With tics -1 the block loop runs zero times, so only the header is written.
  add_seed("demos", "header_only.zqdemo", demo(2, -1, false));
  // The version-5 form: a text header, then raw records for two riders per tic over 40 tics, with
  // no block framing.
  std::string v5 = "ZQ05 2 0 3 1800\nrabbithill\ncr125||||\n1\ncr250||||\n2\n";
  for (int tic = 0; tic < 40; ++tic)
    for (int r = 0; r < 2; ++r) v5.append(reinterpret_cast<const char*>(record_at(r, tic).bytes), state_record_size);
  add_seed("demos", "version5.zqdemo", v5);
}
