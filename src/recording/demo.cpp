/*
 * Writes and reads race demo files. start_recording writes the text header. record_tic then turns
 * the riders' unwritten history entries into a states block every 16th tic, and record_block adds
 * other events; each block's size is chained to the one before it through last_size. Playback
 * checks the header, then play_tic feeds the state histories a little ahead of the clock, from
 * blocks in version 6 or from fixed per-tic rows in version 5, and seek_playback walks the size
 * chain backwards. A list of demo files and one chosen demo path sit beside them for the menus.
 */
#include "recording/demo.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "base/vector.h"
#include "data/files.h"
#include "data/stream.h"
#include "platform/log.h"
#include "recording/history.h"
#include "sim/deformation.h"
#include "track/track.h"

DemoRecorder g_recorder;
DemoPlayer g_player;
DemoHeader g_demo_header;

namespace {

// Every recording that is not a time trial is written here, and numbered backups are rotated out
// of it first.
const char* const default_demo = "@demos/default.zqdemo";
constexpr int look_ahead = 64;       // tics of blocks read ahead of the clock
constexpr int blocks_per_tic = 128;  // blocks read at most per tic
constexpr uint32_t longest_message = 1023;

// Little-endian, byte 0 lowest, matching get32.
void put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
uint32_t get32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A null text becomes empty. Sanitising keeps the text from splitting a header line or a "|"
// field.
void copy_text(char* to, size_t size, const char* from) {
  snprintf(to, size, "%s", from ? from : "");
  sanitise_demo_text(to);
}

// ---- header reading ----

// One header line without its line feed; false when the data end first or
// the line is longer than max_demo_line.
bool read_header_line(Stream* s, char* line) {
  // An empty result (no more data) fails, and so does a line not ending in a line feed. A final
  // "\r" is stripped too, so "ZQ06 2 0 3 0\r\n" comes back as "ZQ06 2 0 3 0".
  if (!read_line(s, line, max_demo_line + 1)) return false;
  size_t n = strlen(line);
  if (n == 0 || line[n - 1] != '\n') return false;
  line[n - 1] = 0;
  if (n >= 2 && line[n - 2] == '\r') line[n - 2] = 0;
  return true;
}

// Up to `count` decimal integers separated by spaces; how many were read.
int read_integers(const char* p, long long* values, int count) {
  int n = 0;
  while (n < count) {
    while (*p == ' ' || *p == '\t') ++p;
    char* end;
    // strtoll skips leading white space itself. end == p means no digits, so "6 2 x" yields 2
    // values.
    long long v = strtoll(p, &end, 10);
    if (end == p) break;
    values[n++] = v;
    p = end;
  }
  return n;
}

int clamp_int(long long v, long long lo, long long hi) { return int(v < lo ? lo : v > hi ? hi : v); }

bool track_listed(const TrackList* tracks, const char* dir) {
  // With no list given, every track is accepted.
  if (!tracks) return true;
  for (int k = 0; k < tracks->count; ++k)
    if (strcmp(tracks->dirs.data[k], dir) == 0) return true;
  return false;
}

// Copies the field of a descriptor line up to "|" or the end.
const char* take_field(const char* p, char* out, size_t size) {
  // Text past size - 1 is dropped but still skipped, so the next field starts after the "|". A
  // line with fewer than five fields leaves the remaining fields empty.
  size_t n = 0;
  while (*p && *p != '|') {
    if (n + 1 < size) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
  return *p == '|' ? p + 1 : p;
}

// ---- block reading ----

bool move_to(Stream* s, int64_t offset) {
  if (s->position == offset) return true;
  // When seek works, any offset is reachable; otherwise only forward moves are possible.
  if (seek(s, offset)) return true;
  // Compressed data only run forwards.
  if (offset < s->position) return false;
  char skip[4096];
  // Skips forward by reading and discarding at most 4096 bytes at a time; a short read means the
  // data end before the offset.
  while (s->position < offset) {
    int64_t want = offset - s->position;
    if (want > int64_t(sizeof skip)) want = sizeof skip;
    if (read_block(s, skip, want) != want) return false;
  }
  return true;
}

bool read_exact(Stream* s, void* buffer, int64_t count) { return read_block(s, buffer, count) == count; }

void play_states(DemoPlayer& p, int tic_offset, uint32_t size) {
  // A payload that is not a whole number of entries is left unread; play_blocks still moves past
  // it by its size. Each entry is the rider index byte, a 32-bit tic, then the record.
  if (size % demo_entry_size != 0) return;
  for (uint32_t k = 0; k < size / demo_entry_size; ++k) {
    uint8_t entry[demo_entry_size];
    if (!read_exact(p.file, entry, demo_entry_size)) return;
    int index = entry[0];
    // The index counts header riders; a slot of -1 means that rider is not shown.
    if (index >= p.rider_count || p.slots[index] < 0) continue;
    // The tic is signed, and tic_offset moves a ghost's tics onto the current clock.
    long long tic = (long long)int32_t(get32(entry + 1)) + tic_offset;
    if (tic < 0 || tic > max_record_tic) continue;
    StateRecord record;
    memcpy(record.bytes, entry + 5, state_record_size);
    add_state_to_history(p.slots[index], record, int(tic));
  }
}

void play_message(DemoPlayer& p, uint32_t size) {
  char text[longest_message + 1];
  // A longer message is cut to 1023 bytes; the next move_to skips the rest.
  uint32_t n = size < longest_message ? size : longest_message;
  int64_t got = read_block(p.file, text, n);
  if (got <= 0) return;
  text[got] = 0;
  show_message(text);
}

void play_command(DemoPlayer& p, uint32_t size, const PlaybackTarget& target) {
  char text[64];
  // Commands of 64 bytes or more are skipped unread.
  if (size >= sizeof text) return;
  if (!read_exact(p.file, text, size)) return;
  text[size] = 0;
  int rate;
  char extra;
  // Only "erode N" with nothing after the number counts, since a trailing character makes sscanf
  // return 2. "erode -3" sets the rate to 0.
  if (sscanf(text, "erode %d%c", &rate, &extra) == 1 && target.erosion_rate)
    *target.erosion_rate = rate < 0 ? 0 : rate;
}

void play_erosion(DemoPlayer& p, uint32_t size, const PlaybackTarget& target) {
  // Seeking back reads blocks again; the ground took them the first time.
  if (p.block_offset <= p.furthest_erosion || size > erosion_packet_max || !target.terrain) return;
  uint8_t packet[erosion_packet_max];
  if (!read_exact(p.file, packet, size)) return;
  // Marked before applying, so a packet is applied at most once even if replayed.
  p.furthest_erosion = p.block_offset;
  apply_erosion_packet(*target.terrain, packet, size);
}

void play_blocks(DemoPlayer& p, const PlaybackTarget& target) {
  int clock = *target.clock;
  for (int n = 0; n < blocks_per_tic; ++n) {
    // Reading stops once the last block read lies more than 64 tics past the clock. Before the
    // first states block there is no tic to compare, so blocks are read until one appears, at most
    // 128 per tic.
    if (p.first_tic >= 0 && (long long)p.next_tic > (long long)clock + look_ahead) return;
    uint8_t head[demo_block_head];
    if (!move_to(p.file, p.block_offset) || !read_exact(p.file, head, demo_block_head)) return;
    // Sizes are stored XORed with the previous payload size: after an 88-byte block, a stored 0
    // means another 88 bytes.
    uint32_t size = get32(head) ^ p.last_size;
    int tic = int32_t(get32(head + 4));
    int type = head[8];
    // The first states block sets the time base. In a time trial at clock 50 with a first tic of
    // 200, tic_offset becomes -150, so an entry at tic 216 lands at 66. In a race the clock jumps
    // to 200 instead.
    if (type == block_states && p.first_tic < 0 && size % demo_entry_size == 0) {
      p.first_tic = clamp_int(tic, 0, max_record_tic);
      if (p.time_trial) {
        p.tic_offset = clock - p.first_tic;
      } else {
        p.tic_offset = 0;
        *target.clock = clock = p.first_tic;
      }
    }
    // A ghost only rides: the ground, the messages and the erosion rate stay the race's own.
    if (p.time_trial && type != block_states) type = 0;
    switch (type) {
      case block_states: play_states(p, p.tic_offset, size); break;
      case block_message: play_message(p, size); break;
      case block_command: play_command(p, size, target); break;
      case block_erosion: play_erosion(p, size, target); break;
      default: break;
    }
    // Every block advances by its size plus the 9-byte head, whether or not its payload was read,
    // so the next head is still found.
    p.last_size = size;
    p.block_offset += int64_t(size) + demo_block_head;
    // The tic of the block just read, shifted, is what the look-ahead test compares.
    if (p.first_tic >= 0) p.next_tic = clamp_int((long long)tic + p.tic_offset, INT_MIN, INT_MAX);
  }
}

// Version 5: one record per rider per tic from tic 0.
void play_records(DemoPlayer& p, const PlaybackTarget& target) {
  // Version 5 reads rows up to 8 tics past the clock.
  int until = *target.clock + 8;
  if (p.rider_count <= 0) return;
  // The row of tic t starts at data_offset + t × rider_count × state_record_size. With 3 riders of
  // 39 bytes, tic 10 starts at data_offset + 1170.
  int64_t row = int64_t(p.rider_count) * state_record_size;
  for (; p.next_tic <= until && p.next_tic <= max_record_tic; ++p.next_tic) {
    if (p.next_tic < 0) p.next_tic = 0;
    if (!move_to(p.file, p.data_offset + row * p.next_tic)) return;
    for (int r = 0; r < p.rider_count; ++r) {
      StateRecord record;
      if (!read_exact(p.file, record.bytes, state_record_size)) return;
      if (p.slots[r] >= 0) add_state_to_history(p.slots[r], record, p.next_tic);
    }
  }
}

}  // namespace

void sanitise_demo_text(char* text) {
  for (char* p = text; *p; ++p)
    if (*p == '\n' || *p == '\r' || *p == '|') *p = ' ';
}

bool write_demo_header(Stream* s, const DemoHeader& h) {
  char track[sizeof h.track];
  copy_text(track, sizeof track, h.track);
  // The count is clamped to 0..160, so the rider sections written match the count in the first
  // line.
  int count = h.rider_count < 0 ? 0 : h.rider_count > max_demo_riders ? max_demo_riders : h.rider_count;
  // First line: version tag, rider count, finish time, laps and gate drop tic, in the order
  // read_demo_header reads them.
  print(s, "ZQ06 %d %d %d %d\n%s\n", count, h.finish_time, h.laps, h.gate_drop_tic, track);
  for (int r = 0; r < count; ++r) {
    const DemoRider& d = h.riders[r];
    char t[5][demo_text_length], number[sizeof d.number], name[demo_text_length];
    for (int k = 0; k < 5; ++k) copy_text(t[k], sizeof t[k], d.texts[k]);
    copy_text(number, sizeof number, d.number);
    copy_text(name, sizeof name, d.name);
    // Per rider: five "|" fields, the number, the name, then the empty line that a version 6
    // reader reads up to.
    print(s, "%s|%s|%s|%s|%s\n%s\n%s\n\n", t[0], t[1], t[2], t[3], t[4], number, name);
  }
  return !s->write_failed;
}

bool write_demo_block(Stream* s, uint32_t& last_size, int tic, int type, const void* payload, uint32_t size) {
  uint8_t head[demo_block_head];
  // Same XOR chain as play_blocks decodes; the caller's last_size must be that of the previous
  // block in this stream.
  put32(head, size ^ last_size);
  put32(head + 4, uint32_t(tic));
  head[8] = uint8_t(type);
  write_block(s, head, demo_block_head);
  // A zero-size block is only its 9-byte head.
  if (size) write_block(s, payload, size);
  last_size = size;
  return !s->write_failed;
}

bool recording_demo(const DemoRecorder& r) { return r.file != nullptr; }

bool start_recording(DemoRecorder& r, const DemoHeader& header, const int* slots, bool time_trial, int backups) {
  stop_recording(r);
  char path[sizeof r.path];
  if (time_trial) {
    // A time trial path that does not fit fails rather than being truncated.
    if (snprintf(path, sizeof path, "@%s/lastlap.zqdemo", header.track) >= int(sizeof path)) return false;
  } else {
    // Backups are clamped to 0..100. With 3: default01 → default02, default00 → default01, then
    // default → default00, so default00 to default02 keep the last three races.
    int n = backups < 0 ? 0 : backups > 100 ? 100 : backups;
    char from[64], to[64];
    for (int k = n - 2; k >= 0; --k) {
      snprintf(from, sizeof from, "@demos/default%02d.zqdemo", k);
      snprintf(to, sizeof to, "@demos/default%02d.zqdemo", k + 1);
      rename_data(from, to);
    }
    if (n > 0) rename_data(default_demo, "@demos/default00.zqdemo");
    snprintf(path, sizeof path, "%s", default_demo);
  }
  Stream* s = open_replacing(path);
  if (!s) return false;
  r.file = s;
  r.time_trial = time_trial;
  snprintf(r.path, sizeof r.path, "%s", path);
  r.pending_name[0] = 0;
  r.count = header.rider_count < 0 ? 0 : header.rider_count > max_demo_riders ? max_demo_riders : header.rider_count;
  // Rider index k of the header records slot slots[k].
  for (int k = 0; k < r.count; ++k) r.slots[k] = slots[k];
  write_demo_header(s, header);
  r.last_size = 0;
  return true;
}

void record_tic(DemoRecorder& r, const Terrain& terrain, int clock, bool forced) {
  if (!r.file) return;
  // Sampling needs every 4th tic; writing only every 16th, unless forced.
  if (!forced && clock % 4 != 0) return;
  sample_local_riders(terrain, clock);
  if (!forced && clock % 16 != 0) return;
  uint32_t d = 0;
  // The block's size goes in its head before the entries, so the unwritten counts are summed first
  // over the same slots the loop below writes.
  for (int k = 0; k < r.count; ++k)
    if (r.slots[k] >= 0 && r.slots[k] < history_slots) d += uint32_t(g_histories[r.slots[k]].unwritten);
  if (d == 0) return;
  uint32_t size = d * demo_entry_size;
  uint8_t head[demo_block_head];
  put32(head, size ^ r.last_size);
  put32(head + 4, uint32_t(clock));
  head[8] = block_states;
  write_block(r.file, head, demo_block_head);
  for (int k = 0; k < r.count; ++k) {
    if (r.slots[k] < 0 || r.slots[k] >= history_slots) continue;
    StateHistory& h = g_histories[r.slots[k]];
    for (int back = h.unwritten - 1; back >= 0; --back) {
      const HistoryEntry& e = history_entry(h, back);
      uint8_t entry[demo_entry_size];
      // The entry carries the rider index, not the slot, so playback can map it through its own
      // slots.
      entry[0] = uint8_t(k);
      put32(entry + 1, uint32_t(e.tic));
      memcpy(entry + 5, e.record.bytes, state_record_size);
      write_block(r.file, entry, demo_entry_size);
    }
    h.unwritten = 0;
  }
  r.last_size = size;
  // Flushed after every states block.
  flush(r.file);
}

void record_block(DemoRecorder& r, int tic, int type, const void* payload, uint32_t size) {
  if (r.file) write_demo_block(r.file, r.last_size, tic, type, payload, size);
}

void stop_recording(DemoRecorder& r) {
  if (!r.file) return;
  // Only a file that closed whole is renamed to a pending name.
  bool whole = close_data(r.file);
  r.file = nullptr;
  if (!whole) show_message("The demo could not be written whole");
  if (whole && r.pending_name[0]) {
    char to[sizeof r.pending_name + 16];
    snprintf(to, sizeof to, "@demos/%s", r.pending_name);
    rename_data(r.path, to);
  }
  r.pending_name[0] = 0;
}

bool name_demo(DemoRecorder& r, const char* text) {
  if (!r.file || r.time_trial) {
    show_message("Not currently recording a demo");
    return false;
  }
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = strcspn(text, " \t\r\n");
  // This limit keeps the name plus ".zqdemo" and its terminator inside the 1040-byte buffer.
  if (n + 8 > 1024) {
    show_message("Name too long");
    return false;
  }
  if (n == 0) return false;
  char name[1040];
  memcpy(name, text, n);
  name[n] = 0;
  // The name stays a file in the demos folder.
  for (char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') *p = '_';
  // A leading dot becomes "_" as well.
  if (name[0] == '.') name[0] = '_';
  const char* suffix = ".zqdemo";
  // "race" becomes "race.zqdemo"; "race.zqdemo" stays as it is.
  if (n < 7 || strcmp(name + n - 7, suffix) != 0) strcat(name, suffix);
  snprintf(r.pending_name, sizeof r.pending_name, "%s", name);
  show_message("Demo name updated");
  return true;
}

bool read_demo_header(Stream* s, DemoHeader& h, const TrackList* tracks) {
  // Cleared first, so the fields a version 5 header lacks, such as the names, stay empty.
  memset(&h, 0, sizeof h);
  char line[max_demo_line + 1];
  if (!read_header_line(s, line) || strncmp(line, "ZQ", 2) != 0) {
    show_message("Not a demo file");
    return false;
  }
  long long v[5];
  int n = read_integers(line + 2, v, 5);
  // Version, rider count and finish time are required; laps and gate drop are optional.
  if (n < 3 || (v[0] != 5 && v[0] != 6)) {
    show_message(n >= 1 && v[0] == 4 ? "Demo version 4 is not supported" : "Not a demo file");
    return false;
  }
  if (v[1] < 0 || v[1] > max_demo_riders) {
    show_message("Demo has too many riders");
    return false;
  }
  h.version = int(v[0]);
  h.rider_count = int(v[1]);
  // As a race reset clamps them.
  h.finish_time = clamp_int(v[2], 0, max_record_tic);
  h.laps = n >= 4 ? clamp_int(v[3], 0, 1000000) : 0;
  // Without a fifth number the gate drop takes the fixed default.
  h.gate_drop_tic = n >= 5 ? clamp_int(v[4], 0, max_record_tic) : int(14 * 128);
  // The track name must be non-empty, fit in h.track and pass is_safe_data_name.
  if (!read_header_line(s, line) || !line[0] || strlen(line) >= sizeof h.track || !is_safe_data_name(line)) {
    show_message("Demo has a bad track name");
    return false;
  }
  snprintf(h.track, sizeof h.track, "%.255s", line);
  if (!track_listed(tracks, h.track)) {
    show_messagef("Demo track %.200s is not installed", h.track);
    return false;
  }
  for (int r = 0; r < h.rider_count; ++r) {
    DemoRider& d = h.riders[r];
    if (!read_header_line(s, line)) goto short_header;
    const char* p = line;
    for (int k = 0; k < 5; ++k) p = take_field(p, d.texts[k], sizeof d.texts[k]);
    if (!read_header_line(s, line)) goto short_header;
    // The number keeps at most 3 characters.
    snprintf(d.number, sizeof d.number, "%.3s", line);
    if (h.version == 6) {
      if (!read_header_line(s, line)) goto short_header;
      snprintf(d.name, sizeof d.name, "%.63s", line);
      // Lines up to an empty one.
      do {
        if (!read_header_line(s, line)) goto short_header;
      } while (line[0]);
    }
  }
  return true;
short_header:
  show_message("Demo header is cut short");
  return false;
}

bool playing_demo(const DemoPlayer& p) { return p.file != nullptr; }

void close_playback(DemoPlayer& p) {
  if (p.file) close_data(p.file);
  p.file = nullptr;
}

bool start_playback(DemoPlayer& p, DemoHeader& h, Stream* s, bool time_trial, const TrackList* tracks) {
  close_playback(p);
  if (!s) return false;
  // On a bad header the stream is closed here, so the caller never closes a stream it handed over.
  if (!read_demo_header(s, h, tracks)) {
    close_data(s);
    return false;
  }
  p.file = s;
  p.version = h.version;
  p.rider_count = h.rider_count;
  // Blocks (version 6) or rows (version 5) begin right after the header.
  p.data_offset = p.block_offset = s->position;
  p.last_size = 0;
  p.next_tic = 0;
  // -1 makes the first states block set the time base in play_blocks.
  p.first_tic = -1;
  p.tic_offset = 0;
  // -1 lets the first erosion block apply.
  p.furthest_erosion = -1;
  p.time_trial = time_trial;
  for (int& slot : p.slots) slot = -1;
  return true;
}

bool open_playback(DemoPlayer& p, DemoHeader& h, const char* name, bool time_trial, const TrackList* tracks) {
  close_playback(p);
  Stream* s = open_data(name, "rb");
  if (!s) return false;
  return start_playback(p, h, s, time_trial, tracks);
}

void play_tic(DemoPlayer& p, const PlaybackTarget& target) {
  if (!p.file || !target.clock) return;
  if (p.version == 6)
    play_blocks(p, target);
  else
    play_records(p, target);
}

void seek_playback(DemoPlayer& p, int c) {
  if (!p.file) return;
  if (c < 0) c = 0;
  if (p.version == 6) {
    // Walks back one block at a time. The block before block_offset starts at block_offset -
    // (last_size + 9), and its stored size XOR last_size gives the size of the block before that
    // one. Stops at the first block with tic at most c - 64, or at the start: for c = 200, at a
    // block of tic 136 or less.
    long long floor_tic = (long long)c - look_ahead;
    while (p.block_offset > p.data_offset) {
      int64_t previous = p.block_offset - (int64_t(p.last_size) + demo_block_head);
      if (previous < p.data_offset) break;
      uint8_t head[demo_block_head];
      if (!move_to(p.file, previous) || !read_exact(p.file, head, demo_block_head)) break;
      p.block_offset = previous;
      p.last_size = get32(head) ^ p.last_size;
      if ((long long)int32_t(get32(head + 4)) + p.tic_offset <= floor_tic) break;
    }
    // At the start of the data the chain begins again from 0, as when writing.
    if (p.block_offset <= p.data_offset) p.last_size = 0;
  }
  // Version 5 rows are addressed by tic, so setting next_tic is all it needs.
  p.next_tic = c;
}

namespace {

Vector<char*> g_demo_list;
char g_chosen_demo[600];

bool ends_with(const char* text, const char* end) {
  size_t n = strlen(text), m = strlen(end);
  return n >= m && strcmp(text + n - m, end) == 0;
}

}  // namespace

void build_demo_list(int verbose) {
  free_demo_list();
  for (const char* const* name = file_index(); name && *name; ++name) {
    if (strncmp(*name, "demos/", 6) != 0 || !ends_with(*name, ".zqdemo")) continue;
    // Two more bytes for the "@" and the terminator.
    size_t n = strlen(*name) + 2;
    char* copy = static_cast<char*>(allocate_or_die(n));
    snprintf(copy, n, "@%s", *name);
    vector_append(g_demo_list, copy);
    if (verbose) log_printf("demo %s\n", copy);
  }
}

int demo_list_count() { return g_demo_list.count; }

const char* demo_list_name(int k) { return k >= 0 && k < g_demo_list.count ? g_demo_list.data[k] : nullptr; }

void free_demo_list() {
  for (int k = 0; k < g_demo_list.count; ++k) release(g_demo_list.data[k]);
  vector_free(g_demo_list);
}

bool open_demo_for_playback(const char* path) {
  g_chosen_demo[0] = 0;
  if (!path || strlen(path) >= sizeof g_chosen_demo) return false;
  Stream* s = open_data(path, "rb");
  if (!s) {
    show_messagef("Can't open demo %.400s", path);
    return false;
  }
  // The header, with room for 160 riders, is only needed for the check and is released at once.
  DemoHeader* header = static_cast<DemoHeader*>(allocate_or_die(sizeof(DemoHeader)));
  // Tracks are checked against the list only once it has entries.
  bool ok = read_demo_header(s, *header, g_tracks.count > 0 ? &g_tracks : nullptr);
  release(header);
  close_data(s);
  // The choice is cleared on entry, so any failure leaves no chosen demo.
  if (ok) snprintf(g_chosen_demo, sizeof g_chosen_demo, "%s", path);
  return ok;
}

const char* chosen_demo() { return g_chosen_demo[0] ? g_chosen_demo : nullptr; }

void clear_chosen_demo() { g_chosen_demo[0] = 0; }

void close_demos() {
  stop_recording(g_recorder);
  close_playback(g_player);
}
