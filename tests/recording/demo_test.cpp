// Demo files: block framing, recording and playing back riders driven
// through the physics tic, seeking, hostile headers and blocks, names and
// backups.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "data/files.h"
#include "data/stream.h"
#include "recording/demo.h"
#include "recording_fixture.h"
#include "test_support.h"
#include "track/track.h"

namespace {

// Little-endian 32-bit read at byte offset at: byte at+3 is the most significant.
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(s[at + k]);
  return v;
}

// Appends v as four little-endian bytes.
void put32(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s += char(v >> (8 * k));
}

// A 9-byte block head (32-bit size field, 32-bit tic, one type byte) followed by the payload. The
// size field is written as given; callers chain it themselves.
std::string block(uint32_t size_field, int tic, int type, const std::string& payload) {
  std::string b;
  put32(b, size_field);
  put32(b, uint32_t(tic));
  b += char(type);
  return b + payload;
}

// First line: version, rider count, finish time, laps and gate drop tic; the clamp case below
// shows this order. Then the track line, then four lines per rider: the bike text with empty
// |-separated fields, 7, the name and a blank line.
std::string header(int riders, const char* track = "flat") {
  std::string h = "ZQ06 " + std::to_string(riders) + " 0 3 1800\n" + track + "\n";
  for (int r = 0; r < riders; ++r) h += "cr125||||\n7\nRider\n\n";
  return h;
}

// A one-track list for the readers.
struct OneTrack {
  // "flat" serves as both directory and name. The entries point at a string literal, so only the
  // two vectors are freed.
  TrackList list{};
  OneTrack() {
    char* dir = const_cast<char*>("flat");
    vector_append(list.dirs, dir);
    vector_append(list.names, dir);
    list.count = 1;
  }
  ~OneTrack() {
    vector_free(list.dirs);
    vector_free(list.names);
  }
};

std::string home_file(const std::string& home, const char* name) {
  return read_text_file(home + "/ZQ Simulator/" + name);
}

}  // namespace

// Each size field holds the payload size XORed with the previous one. 88 ^ 0 = 88 at offset 0, 44
// ^ 88 = 116 at 9 + 88, and 132 ^ 44 = 168 at 18 + 88 + 44.
TEST(DemoBlocks, SizeFieldsChainByXor) {
  Stream* s = open_replacing("/tmp/zq_demo_blocks_test");
  ASSERT_NE(s, nullptr);
  uint32_t last = 0;
  std::string payloads[] = {std::string(88, 'a'), std::string(44, 'b'), std::string(132, 'c')};
  for (const std::string& p : payloads) write_demo_block(s, last, 16, block_states, p.data(), uint32_t(p.size()));
  ASSERT_TRUE(close_data(s));
  std::string bytes = read_text_file("/tmp/zq_demo_blocks_test");
  remove("/tmp/zq_demo_blocks_test");
  // 27 bytes are the three 9-byte block heads.
  ASSERT_EQ(bytes.size(), 88 + 44 + 132 + 27u);
  EXPECT_EQ(get32(bytes, 0), 88u);
  EXPECT_EQ(get32(bytes, 9 + 88), 116u);
  EXPECT_EQ(get32(bytes, 18 + 88 + 44), 168u);
}

using Demo = RecordingFixture;

// Two riders recorded while they ride, played back into two replayed slots:
// every record comes back at its tic, and seeking back to the start and
// forward again gives the states of playing straight through.
TEST_F(Demo, RecordedRidesPlayBackAndSeekToTheSameStates) {
  ASSERT_TRUE(place_bike(0, 60, 200) && place_bike(1, 80, 200));
  DemoHeader* h = new DemoHeader{};
  h->rider_count = 2;
  h->laps = 3;
  h->gate_drop_tic = 1800;
  snprintf(h->track, sizeof h->track, "flat");
  snprintf(h->riders[0].texts[0], demo_text_length, "cr125");
  snprintf(h->riders[0].name, demo_text_length, "Line|one\nand two");
  snprintf(h->riders[1].texts[0], demo_text_length, "cr125");
  int slots[2] = {0, 1};
  DemoRecorder recorder{};
  // Not a time trial and no backups, so it writes demos/default.zqdemo, the file opened for
  // playback below.
  ASSERT_TRUE(start_recording(recorder, *h, slots, false, 0));
  constexpr int tics = 1200;
  std::vector<std::vector<HistoryEntry>> recorded(2);
  // Tic 0 is recorded before the first physics step, then each step is followed by a record of the
  // tic it produced.
  record_tic(recorder, terrain, 0, true);
  for (int tic = 1; tic <= tics; ++tic) {
    run_tic(tic - 1);
    record_tic(recorder, terrain, tic, false);
    // The kept copies are for tics 4, 8 and on up to 1200, 300 per slot.
    if (tic % 4 == 0)
      for (int s = 0; s < 2; ++s) recorded[s].push_back(history_entry(g_histories[s], 0));
  }
  stop_recording(recorder);
  EXPECT_FALSE(recording_demo(recorder));
  delete h;

  OneTrack tracks;
  DemoPlayer player{};
  DemoHeader* read = new DemoHeader{};
  ASSERT_TRUE(open_playback(player, *read, "@demos/default.zqdemo", false, &tracks.list));
  EXPECT_EQ(read->rider_count, 2);
  EXPECT_EQ(read->laps, 3);
  EXPECT_EQ(read->gate_drop_tic, 1800);
  EXPECT_STREQ(read->riders[0].texts[0], "cr125");
  EXPECT_STREQ(read->riders[0].name, "Line one and two");  // "|" and line feeds would break the header
  delete read;
  // Demo riders 0 and 1 replay into history slots 10 and 11, apart from slots 0 and 1 that
  // recording filled.
  player.slots[0] = 10, player.slots[1] = 11;
  clear_histories();

  int clock = 0;
  int rate = 0;
  PlaybackTarget target{&clock, &rate, &terrain};
  std::vector<std::vector<StateRecord>> straight(2);
  // Plays through until inclusive. Kept states are taken on tics divisible by 4 except 0, matching
  // the recorded copies that start at tic 4.
  auto play_to = [&](int until, std::vector<std::vector<StateRecord>>* keep) {
    for (; clock <= until; ++clock) {
      play_tic(player, target);
      if (keep && clock % 4 == 0 && clock > 0)
        for (int s = 0; s < 2; ++s) {
          ReplayedState state;
          ASSERT_TRUE(replay_state(g_histories[10 + s], clock, 6, state));
          (*keep)[s].push_back(state.current);
        }
    }
  };
  play_to(tics, &straight);
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(straight[s].size(), recorded[s].size());
    for (size_t k = 0; k < recorded[s].size(); ++k)
      ASSERT_EQ(memcmp(straight[s][k].bytes, recorded[s][k].record.bytes, state_record_size), 0) << s << " " << k;
  }

  // Back to the start, then forward through the whole demo again.
  seek_playback(player, 0);
  // Seeking to tic 0 sets the block read position back to where the data starts.
  EXPECT_EQ(player.block_offset, player.data_offset);
  clock = 0;
  clear_histories();
  std::vector<std::vector<StateRecord>> again(2);
  play_to(tics, &again);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(again[k].size(), straight[k].size());
    for (size_t n = 0; n < again[k].size(); ++n)
      ASSERT_EQ(memcmp(again[k][n].bytes, straight[k][n].bytes, state_record_size), 0) << k << " " << n;
  }

  // Back to the middle: the blocks before it are read again, the states equal.
  int middle = 600;
  seek_playback(player, middle);
  // Tic 600 is reached from a later block, so the read position lies past the start.
  EXPECT_GT(player.block_offset, player.data_offset);
  clock = middle;
  clear_histories();
  play_tic(player, target);
  ReplayedState state;
  ASSERT_TRUE(replay_state(g_histories[10], middle, 6, state));
  // straight[0][k] holds tic 4(k + 1), so index 600 / 4 - 1 = 149 is tic 600.
  EXPECT_EQ(memcmp(state.current.bytes, straight[0][middle / 4 - 1].bytes, state_record_size), 0);
  close_playback(player);
}

// ZQ06 may leave out the gate drop. The ZQ05 case gives the rider only the bike line and 7 and
// still reads. 161 and -1 riders share a message. A path-like track name is refused with its own
// message instead of "not installed". Missing final lines or a 2000-character line count as cut
// short.
TEST(DemoHeaders, HostileHeadersAreRefusedWithAMessage) {
  OneTrack tracks;
  struct Case {
    std::string text;
    bool good;
    const char* message;
  } cases[] = {
      {header(2), true, ""},
      {"ZQ06 1 0 3\nflat\ncr125||||\n7\nName\n\n", true, ""},  // gate drop defaults
      {"ZQ05 1 0 3 1800\nflat\ncr125||||\n7\n", true, ""},
      {"ZQ04 1 0 3 1800\nflat\n", false, "Demo version 4 is not supported"},
      {"ZQ07 1 0 3 1800\nflat\n", false, "Not a demo file"},
      {"ZQ06 1\nflat\n", false, "Not a demo file"},
      {"XQ06 1 0 3 1800\nflat\n", false, "Not a demo file"},
      {"", false, "Not a demo file"},
      {"ZQ06 161 0 3 1800\nflat\n", false, "Demo has too many riders"},
      {"ZQ06 -1 0 3 1800\nflat\n", false, "Demo has too many riders"},
      {"ZQ06 1 0 3 1800\nhills\n", false, "Demo track hills is not installed"},
      {"ZQ06 1 0 3 1800\n../../etc\n", false, "Demo has a bad track name"},
      {"ZQ06 1 0 3 1800\nflat\ncr125||||\n7\nName\n", false, "Demo header is cut short"},
      {"ZQ06 1 0 3 1800\nflat\ncr125||||\n7", false, "Demo header is cut short"},
      {"ZQ06 1 0 3 1800\nflat\n" + std::string(2000, 'x') + "\n7\nName\n\n", false, "Demo header is cut short"},
  };
  for (const Case& c : cases) {
    // Cleared so that last_message is the one this case wrote.
    clear_messages(g_messages);
    Stream* s = open_memory_stream(c.text.data(), c.text.size());
    DemoHeader* h = new DemoHeader{};
    EXPECT_EQ(read_demo_header(s, *h, &tracks.list), c.good) << c.text.substr(0, 40);
    if (!c.good) {
      EXPECT_EQ(last_message(), c.message) << c.text.substr(0, 40);
    }
    close_data(s);
    delete h;
  }
  // Race values are clamped as a race reset clamps them.
  std::string text = "ZQ06 0 -5 -3 2147483647\nflat\n";
  // Negative finish time and laps become 0, and a gate drop of INT_MAX becomes 1 << 30.
  Stream* s = open_memory_stream(text.data(), text.size());
  DemoHeader* h = new DemoHeader{};
  ASSERT_TRUE(read_demo_header(s, *h, &tracks.list));
  EXPECT_EQ(h->finish_time, 0);
  EXPECT_EQ(h->laps, 0);
  EXPECT_EQ(h->gate_drop_tic, 1 << 30);
  close_data(s);
  delete h;
}

// Blocks that lie: a 4 GiB payload, a tic at INT_MAX, a rider index beyond
// the header, a torn state block, an erosion block far above a packet's size.
TEST(DemoBlocks, LyingBlocksCostNoLargeAllocationAndStoreNothing) {
  OneTrack tracks;
  clear_histories();
  // A state entry: rider index byte 0, 32-bit tic 40 and 39 bytes, 44 in all, the only good block
  // here.
  std::string entry(1, char(0));
  put32(entry, 40);
  entry += std::string(39, 'r');
  std::string late(1, char(0));
  put32(late, uint32_t(INT_MAX));
  late += std::string(39, 'l');
  // Rider index 5, beyond the header's one rider.
  std::string stranger(1, char(5));
  put32(stranger, 44);
  stranger += std::string(39, 's');
  std::string text = header(1);
  uint32_t last = 0;
  // Chains the size field the way write_demo_block does; last keeps the unchained size.
  auto add = [&](uint32_t size, int tic, int type, const std::string& payload) {
    text += block(size ^ last, tic, type, payload);
    last = size;
  };
  add(44, 40, block_states, entry);
  add(44, 41, block_states, late);
  add(44, 42, block_states, stranger);
  // 45 bytes, a torn entry. The next two blocks declare 100000 and 0xFFFFFFF0 bytes but carry 16
  // and 5.
  add(45, 43, block_states, entry + "x");
  add(100000, 44, block_erosion, std::string(16, 'e'));
  add(0xFFFFFFF0u, 45, block_message, "short");
  std::string copy = text;
  size_t largest = largest_allocation_during([&] {
    DemoPlayer player{};
    DemoHeader* h = new DemoHeader{};
    Stream* s = open_memory_stream(copy.data(), copy.size());
    ASSERT_TRUE(start_playback(player, *h, s, false, &tracks.list));
    // Demo rider 0 replays into history slot 3, checked at the end.
    player.slots[0] = 3;
    int clock = 0;
    int rate = 0;
    PlaybackTarget target{&clock, &rate, nullptr};
    // 200 tics pass every block tic, 40 to 45; the seek then reads the same blocks again from tic
    // 0.
    for (int tic = 0; tic < 200; ++tic, ++clock) play_tic(player, target);
    seek_playback(player, 0);
    play_tic(player, target);
    close_playback(player);
    delete h;
  });
  if (allocation_watch_available()) {
    // Under 1 MiB means no declared size drove an allocation; the check is made only where
    // allocations can be watched.
    EXPECT_LT(largest, 1u << 20);
  }
  const StateHistory& h = g_histories[3];
  // Slot 3 holds only the tic-40 entry; the next entry reads tic -1. The INT_MAX, stranger and
  // torn blocks stored nothing.
  EXPECT_EQ(history_entry(h, 0).tic, 40);
  EXPECT_EQ(history_entry(h, 1).tic, -1);
  clear_histories();
}

TEST_F(Demo, NamesBackupsAndTheOldDemoStayWholeWhileRecording) {
  DemoHeader* h = new DemoHeader{};
  snprintf(h->track, sizeof h->track, "flat");
  int slots[1] = {0};
  DemoRecorder r{};
  clear_messages(g_messages);
  // Naming is refused with a message while nothing records.
  EXPECT_FALSE(name_demo(r, "late"));
  EXPECT_EQ(last_message(), "Not currently recording a demo");

  // Three recordings with three backups: default, default00, default01.
  for (int n = 0; n < 3; ++n) {
    h->laps = n;
    ASSERT_TRUE(start_recording(r, *h, slots, false, 3));
    stop_recording(r);
  }
  EXPECT_EQ(home_file(home, "demos/default.zqdemo").substr(0, 13), "ZQ06 0 0 2 0\n");
  EXPECT_EQ(home_file(home, "demos/default00.zqdemo").substr(0, 13), "ZQ06 0 0 1 0\n");
  EXPECT_EQ(home_file(home, "demos/default01.zqdemo").substr(0, 13), "ZQ06 0 0 0 0\n");
  h->laps = 3;
  ASSERT_TRUE(start_recording(r, *h, slots, false, 3));
  // The backups move when the recording starts, before it stops.
  EXPECT_EQ(home_file(home, "demos/default02.zqdemo").substr(0, 13), "ZQ06 0 0 0 0\n");
  stop_recording(r);

  // Without backups the old demo stays whole until the new one is complete.
  h->laps = 9;
  ASSERT_TRUE(start_recording(r, *h, slots, false, 0));
  // Mid-recording with no backups, default still holds the laps-3 demo.
  EXPECT_EQ(home_file(home, "demos/default.zqdemo").substr(0, 13), "ZQ06 0 0 3 0\n");
  struct NameCase {
    const char* text;
    const char* file;
  } names[] = {
      {"  best run", "best.zqdemo"},
      {"kept.zqdemo", "kept.zqdemo"},
      {"../../escape", "_._.._escape.zqdemo"},
      {"a/b", "a_b.zqdemo"},
  };
  for (const NameCase& n : names) {
    ASSERT_TRUE(name_demo(r, n.text));
    EXPECT_EQ(last_message(), "Demo name updated");
    EXPECT_STREQ(r.pending_name, n.file);
  }
  // The too-long name leaves pending_name alone, so the demo below is still written as a_b.
  EXPECT_FALSE(name_demo(r, std::string(1020, 'n').c_str()));
  EXPECT_EQ(last_message(), "Name too long");
  stop_recording(r);
  EXPECT_EQ(home_file(home, "demos/a_b.zqdemo").substr(0, 13), "ZQ06 0 0 9 0\n");
  delete h;

  // A time trial records into the track's folder and takes no name.
  DemoHeader* t = new DemoHeader{};
  snprintf(t->track, sizeof t->track, "tracks/flat");
  // The track text names the folder: a time trial writes tracks/flat/lastlap.zqdemo and refuses a
  // name.
  ASSERT_TRUE(start_recording(r, *t, slots, true, 3));
  EXPECT_FALSE(name_demo(r, "mine"));
  stop_recording(r);
  EXPECT_EQ(home_file(home, "tracks/flat/lastlap.zqdemo").substr(0, 5), "ZQ06 ");
  delete t;
}
