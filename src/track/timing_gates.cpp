/*
 * Reads, writes and evaluates a track's timing gates. These are starting-gate pieces (each
 * optionally carrying a statue), checkpoints given as a radius, a centre and a facing normal, and
 * two lap lists of checkpoint indices packed into one shared table. parse_timing_gates fills a
 * TimingGates (g_timing for the loaded track), and the track counts as timed only when
 * checkpoint_count is non-zero, which requires valid lap lists. A rider's RiderTiming holds a
 * running index over every checkpoint since the start plus a tic per index. timing_step advances
 * that index, and index_to_slot and the lap helpers turn it into table slots, laps and gate
 * numbers.
 */
#include "track/timing_gates.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/scan.h"
#include "platform/log.h"
#include "track/track.h"
#include "track/objects.h"

TimingGates g_timing;

namespace {

constexpr float pi = 3.14159265358979f;
// A piece written without names uses these. write_timing_gates omits names that equal them, so
// they round-trip.
const char* const default_model = "@startgate.jm";
const char* const default_texture = "@startgate.ppm";
const char* const default_shape = "@startgate.shp";

// Headings outside [-pi, pi] wrap into it.
float wrap_heading(float h) {
  if (h >= -pi && h <= pi) return h;
  // For example, h = 4 gives f of about 1.137, fractional part 0.137, and a result of 4 - 2 pi,
  // about -2.283.
  double f = (double(h) + pi) / (2 * double(pi));
  return float((f - floor(f)) * 2 * double(pi) - double(pi));
}

// The first whitespace-delimited word of text[from, end) (at most 80
// characters) into word; returns where it ends.
size_t next_word(const char* text, size_t from, size_t end, char (&word)[81]) {
  while (from < end && isspace(static_cast<unsigned char>(text[from]))) ++from;
  // Characters beyond 80 are dropped but still consumed, so the returned position lies past the
  // whole word.
  int n = 0;
  while (from < end && !isspace(static_cast<unsigned char>(text[from]))) {
    if (n < 80) word[n++] = text[from];
    ++from;
  }
  word[n] = 0;
  return from;
}

size_t line_end(const char* text, size_t from, size_t end) {
  while (from < end && text[from] != '\n') ++from;
  return from;
}

// One lap list: integers until one fails or `room` are read. Returns the
// count read; *more is set when a further integer follows the room.
int read_lap_list(Stream* s, int* out, int room, int checkpoints, bool* more) {
  int n = 0, v;
  *more = false;
  while (scan(s, "%d", &v) == 1) {
    // The integer that finds the list full is consumed and reported only through *more; the caller
    // then leaves the track untimed.
    if (n == room) {
      *more = true;
      break;
    }
    // Negative values become 0 and indices clamp to the last checkpoint. With 5 checkpoints and a
    // mark above 9, the value 9 is stored as 4.
    int stored = v < 0 ? 0 : std::min(v % pass_through_mark, checkpoints - 1);
    // A marked entry keeps its mark after clamping: pass_through_mark + 12 with 5 checkpoints
    // becomes pass_through_mark + 4.
    if (v > pass_through_mark - 1) stored += pass_through_mark;
    out[n++] = stored;
  }
  return n;
}

int unmarked(const int* list, int n) {
  int c = 0;
  // Unmarked entries are the lap's segments; parse_timing_gates requires at least three per lap.
  for (int k = 0; k < n; ++k) c += list[k] < pass_through_mark;
  return c;
}

// An empty or null name is written as "null", so the three name fields keep their positions.
void write_name(Stream* s, const char* name) { print(s, " %s", name && name[0] ? name : "null"); }

}  // namespace

void clear_timing_gates() {
  g_timing.piece_count = 0;
  g_timing.checkpoint_count = 0;
  g_timing.first_lap_length = g_timing.normal_lap_length = 0;
  g_timing.first_lap_segments = g_timing.normal_lap_segments = 0;
}

void parse_timing_gates(TimingGates& g, const char* text, size_t length, bool make_statues) {
  // Reset first, so every early return leaves no pieces and an untimed track.
  g.piece_count = g.checkpoint_count = 0;
  g.first_lap_length = g.normal_lap_length = 0;
  g.first_lap_segments = g.normal_lap_segments = 0;

  char word[81];
  size_t pos = next_word(text, 0, length, word);
  // A file may also begin directly with "checkpoints:"; pos is then just past that word.
  bool checkpoints = strcmp(word, "checkpoints:") == 0;
  if (strcmp(word, "startinggate:") == 0) {
    // Skips the rest of the "startinggate:" line. Each pass starts with pos at a '\n' or the end,
    // and start is the character after it.
    pos = line_end(text, pos, length);
    while (pos < length) {
      size_t start = pos + 1, end = line_end(text, start, length);
      pos = end;
      if (start >= length) break;
      size_t after = next_word(text, start, end, word);
      // Checkpoints are read from just after this word.
      if (strcmp(word, "checkpoints:") == 0) {
        checkpoints = true;
        pos = after;
        break;
      }
      if (!word[0]) continue;  // blank lines between pieces
      // Reading lines stops once max_gate_pieces pieces are held.
      if (g.piece_count == max_gate_pieces) break;
      // Lines of at most 1024 characters; the rest of a longer line is ignored.
      size_t n = std::min<size_t>(end - start, 1024);
      // A stream over this line alone keeps the scan from running into the next line.
      Stream* line = open_memory_stream(text + start, n);
      if (!line) break;
      float x, y, z, h;
      char model[1024] = "", texture[1024] = "", shape[1024] = "";
      // The three names are optional and stay empty, so the defaults apply. Fewer than four
      // numbers end the piece list.
      int got = scan(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &h, model, int(sizeof model),
                     texture, int(sizeof texture), shape, int(sizeof shape));
      close_data(line);
      if (got < 4) break;
      h = wrap_heading(h);
      StartingGatePiece& p = g.pieces[g.piece_count++];
      p = {x, y, z, h, -1, 1, 0};
      if (make_statues)
        p.statue = add_statue(x - 3 * sinf(h), y, z - 3 * cosf(h), h, model[0] ? model : default_model,
                              texture[0] ? texture : default_texture, shape[0] ? shape : default_shape);
    }
  }
  if (!checkpoints) return;

  Stream* s = open_memory_stream(text + pos, length - pos);
  if (!s) return;
  int count = 0;
  Checkpoint c;
  // Stops at max_checkpoints or at the first text that is not "r [cx cy cz] [nx ny nz]".
  while (count < max_checkpoints &&
         scan(s, "%f [ %f %f %f ] [ %f %f %f ]", &c.r, &c.cx, &c.cy, &c.cz, &c.nx, &c.ny, &c.nz) == 7)
    g.checkpoints[count++] = c;

  int first[lap_table_size], normal[lap_table_size];
  int first_n = 0, normal_n = 0;
  bool too_long = false, more = false;
  word[0] = 0;
  scan(s, "%80s", word, int(sizeof word));
  // Lap lists are read only after at least one checkpoint, and "firstlap:" must come before
  // "normallap:".
  if (count > 0 && strcmp(word, "firstlap:") == 0) {
    first_n = read_lap_list(s, first, lap_table_size, count, &more);
    too_long |= more;
    word[0] = 0;
    scan(s, "%80s", word, int(sizeof word));
  }
  if (count > 0 && strcmp(word, "normallap:") == 0) {
    // Both lists share one table: a normal lap that does not fit leaves the track untimed.
    normal_n = read_lap_list(s, normal, lap_table_size - first_n, count, &more);
    too_long |= more;
  }
  close_data(s);

  int first_segments = unmarked(first, first_n), normal_segments = unmarked(normal, normal_n);
  // Any failed check leaves checkpoint_count 0 and the track untimed. Pieces and statues already
  // made are kept.
  if (count < 1 || too_long || first_n < 3 || normal_n < 3 || first_segments < 3 || normal_segments < 3) return;
  g.checkpoint_count = count;
  // The first lap fills slots 0 ... first_n - 1, and the normal lap follows directly in the same
  // table.
  memcpy(g.laps, first, sizeof(int) * size_t(first_n));
  memcpy(g.laps + first_n, normal, sizeof(int) * size_t(normal_n));
  g.first_lap_length = first_n;
  g.normal_lap_length = normal_n;
  g.first_lap_segments = first_segments;
  g.normal_lap_segments = normal_segments;
}

void load_timing_gates(const char* path) {
  // Cleared first, so a missing or unreadable file leaves an untimed track.
  clear_timing_gates();
  char* text = file_to_string(path);
  if (!text) return;
  parse_timing_gates(g_timing, text, strlen(text), true);
  release(text);
  if (g_timing.checkpoint_count == 0) return;
  if (g_track_hooks.allocate_lines)
    g_track_hooks.allocate_lines(g_timing.first_lap_segments + g_timing.normal_lap_segments);
  if (g_options.verbose)
    log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", g_timing.checkpoint_count,
               g_timing.first_lap_length, g_timing.normal_lap_length);
}

bool write_timing_gates(const TimingGates& g, const char* name) {
  Stream* s = open_replacing(name);
  if (!s) {
    show_message("Can't open 'timing_gates'\n");
    return false;
  }
  if (g.piece_count > 0) {
    print(s, "startinggate:\n");
    for (int k = 0; k < g.piece_count; ++k) {
      const StartingGatePiece& p = g.pieces[k];
      print(s, "[%f %f %f]", double(p.x), double(p.y), double(p.z));
      print(s, " %f", double(p.heading));
      const char* model = p.statue >= 0 ? statue_model(p.statue) : nullptr;
      const char* texture = p.statue >= 0 ? statue_texture(p.statue) : nullptr;
      const char* shape = p.statue >= 0 ? statue_shape(p.statue) : nullptr;
      // Names are written only for a statue whose model, texture or shape differs from the
      // defaults; the parser restores the defaults for omitted names.
      bool plain = p.statue < 0 || (model && texture && shape && strcmp(model, default_model) == 0 &&
                                    strcmp(texture, default_texture) == 0 && strcmp(shape, default_shape) == 0);
      if (!plain) {
        write_name(s, model);
        write_name(s, texture);
        write_name(s, shape);
      }
      print(s, "\n");
    }
  }
  if (g.checkpoint_count != 0) {
    print(s, "checkpoints:\n");
    for (int k = 0; k < g.checkpoint_count; ++k) {
      const Checkpoint& c = g.checkpoints[k];
      print(s, "%f [%f %f %f] [%f %f %f]\n", double(c.r), double(c.cx), double(c.cy), double(c.cz), double(c.nx),
            double(c.ny), double(c.nz));
    }
  }
  const char* titles[2] = {"firstlap:\n", "normallap:\n"};
  const int lengths[2] = {g.first_lap_length, g.normal_lap_length};
  // The normal lap's list starts right after the first lap's in the shared table.
  const int* lists[2] = {g.laps, g.laps + g.first_lap_length};
  for (int l = 0; l < 2; ++l) {
    if (lengths[l] == 0) continue;
    print(s, "%s", titles[l]);
    for (int k = 0; k < lengths[l]; ++k) print(s, "%d ", lists[l][k]);
    print(s, "\n");
  }
  if (!close_data(s)) {
    show_message("Can't open 'timing_gates'\n");
    return false;
  }
  return true;
}

bool save_timing_gates(const char* track_dir) {
  char name[600];
  // The directory is cut to 512 characters.
  snprintf(name, sizeof name, "@%.512s/timing_gates", track_dir);
  return write_timing_gates(g_timing, name);
}

int checkpoint_count() { return g_timing.checkpoint_count; }
int first_lap_length() { return g_timing.first_lap_length; }
int normal_lap_length() { return g_timing.normal_lap_length; }

int index_to_slot(const TimingGates& g, int i) {
  // The first lap's indices map straight onto their slots, and later ones cycle through the normal
  // lap. With lap lengths 4 and 3, index 9 gives 4 + (5 % 3) = 6.
  if (i < g.first_lap_length || g.normal_lap_length <= 0) return i;
  return g.first_lap_length + (i - g.first_lap_length) % g.normal_lap_length;
}

int checkpoint_at(const TimingGates& g, int i) {
  if (g.checkpoint_count == 0 || i < 0) return 0;
  int slot = index_to_slot(g, i);
  if (slot >= lap_table_size) return 0;
  int e = g.laps[slot];
  // Strips the pass-through mark to leave the checkpoint number.
  return e >= pass_through_mark ? e - pass_through_mark : e;
}

int lap_to_index(const TimingGates& g, int lap) {
  if (lap <= 0) return 0;
  // The index of a lap's last checkpoint. With lengths 4 and 3, lap 1 gives 3 and lap 3 gives 9,
  // the same indices is_lap_end accepts.
  int64_t i = int64_t(g.first_lap_length) + int64_t(g.normal_lap_length) * (lap - 1) - 1;
  return i > INT32_MAX ? INT32_MAX : int(i);
}

int laps_completed(const TimingGates& g, int p) {
  if (g.checkpoint_count == 0 || g.normal_lap_length <= 0 || p < g.first_lap_length) return 0;
  // With lengths 4 and 3, p = 4 ... 6 gives 1 and p = 7 gives 2.
  return (p - g.first_lap_length) / g.normal_lap_length + 1;
}

int gate_in_lap(const TimingGates& g, int p) {
  if (g.checkpoint_count == 0) return 0;
  if (laps_completed(g, p) == 0) return p;
  // During the first lap p itself is returned; after it, the zero-based position within the
  // current normal lap.
  return (p - g.first_lap_length) % g.normal_lap_length;
}

int gate_number_shown(const TimingGates& g, int p) {
  if (g.checkpoint_count == 0) return 0;
  if (laps_completed(g, p) == 0) return p;
  // Like gate_in_lap but one-based once the first lap is done.
  return (p - g.first_lap_length) % g.normal_lap_length + 1;
}

bool is_lap_end(const TimingGates& g, int k) {
  if (g.normal_lap_length <= 0) return false;
  // With lengths 4 and 3, k = 3, 6, 9 ... are lap ends.
  int d = k + 1 - g.first_lap_length;
  return d >= 0 && d % g.normal_lap_length == 0;
}

void start_position(const TimingGates& g, int place, float extent, float& x, float& z, float& heading) {
  if (g.piece_count >= 1) {
    // Places go round-robin over the pieces, with each further row 10 units along the heading.
    // With 2 pieces, place 3 uses piece 1 at row 1.0625, that is 10.625 units out.
    const StartingGatePiece& p = g.pieces[place % g.piece_count];
    float row = float(place / g.piece_count) + 0.0625f;
    x = p.x + sinf(p.heading) * row * 10;
    z = p.z + cosf(p.heading) * row * 10;
    heading = p.heading;
  } else {
    // Without a gate, riders line up from the centre, 5 units apart along x.
    x = extent / 2 + 5 * float(place);
    z = extent / 2;
    heading = 0;
  }
  // Riders beyond the terrain's edge (a small terrain, or a gate near it)
  // stand on its border instead.
  const float margin = 5;
  // The clamp applies only when the terrain is wider than the two margins.
  if (extent > 2 * margin) {
    x = std::fmin(std::fmax(x, margin), extent - margin);
    z = std::fmin(std::fmax(z, margin), extent - margin);
  }
}

int timing_tic(const RiderTiming& t, int i) {
  // -1 means never timed, both beyond the recorded tics and for padding that set_timing added.
  if (i < 0 || i >= t.tics.count) return -1;
  return t.tics.data[i];
}

void clear_rider_timing(RiderTiming& t) {
  t.position = 0;
  // Only the count is reset, so the tic storage is reused; free_rider_timing releases it.
  t.tics.count = 0;
  t.crash_state = 0;
  t.finished = false;
}

void free_rider_timing(RiderTiming& t) {
  vector_free(t.tics);
  clear_rider_timing(t);
}

void set_timing_position(RiderTiming& t, int i) {
  if (i < 0) i = 0;
  if (i > max_timing_index) i = max_timing_index;
  // Moving back clears finished and drops the tics at index i and beyond.
  if (i < t.position) t.finished = false;
  if (t.tics.count > i) t.tics.count = i;
  t.position = i;
  t.crash_state = 0;
}

bool set_timing(RiderTiming& t, int i, int tic) {
  if (i < 0 || i >= max_timing_index) return false;
  // Pads any gap with -1 (untimed) up to index i.
  while (t.tics.count <= i)
    if (!vector_append(t.tics, -1)) fatal_out_of_memory();
  t.tics.data[i] = tic;
  return true;
}

int timing_step(const TimingGates& g, RiderTiming& t, float x, float z, int clock) {
  // Untimed tracks and finished riders take no gate.
  if (g.checkpoint_count == 0 || t.finished) return -1;
  // Looks from three gates behind to two ahead of the current position, skipping the one just
  // behind.
  static const int offsets[5] = {-3, -2, 0, 1, 2};
  int taken = -1;
  for (int i : offsets) {
    int k = t.position + i;
    if (k < 0) continue;
    if (k >= max_timing_index) break;
    bool open = timing_tic(t, k) == -1;
    const Checkpoint& c = g.checkpoints[checkpoint_at(g, k)];
    float dx = x - c.cx, dz = z - c.cz;
    // A rider is inside when within radius r in the x-z plane and on the side the normal points
    // to.
    bool inside = dx * dx + dz * dz <= c.r * c.r && dx * c.nx + dz * c.nz >= 0;
    // A gate behind counts only while it is untimed; the current gate or one ahead counts even
    // when already timed.
    if (inside && (open || i >= 0)) {
      taken = k;
      break;
    }
    // Never credited past a lap end not yet passed.
    if (!inside && open && is_lap_end(g, k)) break;
  }
  if (taken < 0) return -1;
  t.position = taken;
  set_timing(t, taken, clock);
  // The position moves just past the gate taken, and the taken index is returned.
  t.position = taken + 1;
  return taken;
}
