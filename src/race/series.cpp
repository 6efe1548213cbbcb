/*
 * Loads the ".series" files from the file index, each naming a roster of built-in robots, a skill
 * and a list of events (track, length, points tables), and keeps them in g_series together with
 * each series' standings file. A series' standings hold one row per completed event: every rider's
 * finish position, with the human as the last column. enter_next_event builds the starting grid
 * from the previous event's finishes and starts the race while remembering which event it belongs
 * to. enter_series_result, run when the race is reset or ends, stores the finishes, recomputes
 * meeting ranks and rewrites the standings file.
 */
#include "race/series.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <cstring>

#include "base/memory.h"
#include "base/messages.h"
#include "base/tic.h"
#include "data/files.h"
#include "data/scan.h"
#include "data/settings.h"
#include "platform/log.h"
#include "base/start_options.h"
#include "race/results.h"
#include "race/session.h"
#include "sim/world.h"
#include "track/track.h"

Vector<Series> g_series;

namespace {

// The series and event the current race will be recorded into; -1 when no series race is pending.
int g_pending_series = -1, g_pending_event = -1;

// A word: a string in double quotes, else a whitespace-delimited token.
bool read_word(Stream* s, char* out, int size) {
  int c;
  while ((c = read_char(s)) >= 0 && isspace(c)) {
  }
  if (c < 0) return false;
  int n = 0;
  // A quoted word longer than the buffer (or 1023 characters) is truncated silently; the word
  // fails only when its closing quote is missing.
  if (c == '"') {
    while ((c = read_char(s)) >= 0 && c != '"')
      if (n < size - 1 && n < 1023) out[n++] = char(c);
    out[n] = 0;
    return c == '"';
  }
  unread_char(s, c);
  char word[1024];
  if (scan(s, "%1023s", word, int(sizeof word)) != 1) return false;
  snprintf(out, size_t(size), "%s", word);
  return true;
}

bool read_ints(Stream* s, int* out, int n) {
  for (int k = 0; k < n; ++k)
    if (scan(s, "%d", &out[k]) != 1) return false;
  return true;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool bad_series(const char* file, const char* what) {
  show_messagef("Bad series file '%.400s': %s", file, what);
  return false;
}

}  // namespace

void free_series_record(Series& s) {
  release(s.events);
  s.events = nullptr;
  s.event_count = s.completed = 0;
}

bool parse_series(Series& series, const char* text, size_t length, const char* file, const TrackList& tracks) {
  Series s = {};
  snprintf(s.file, sizeof s.file, "%.255s", file);
  // The standings name is the series file's own name with any leading '@' dropped and re-added
  // once, so "@x" and "x" both give "@x_standings".
  snprintf(s.standings, sizeof s.standings, "@%.255s_standings", file[0] == '@' ? file + 1 : file);
  Stream* in = open_memory_stream(text, length);
  if (!in) return false;
  char skill[1024];
  bool ok = read_word(in, s.name, int(sizeof s.name)) &&
            scan(in, "%d %1023s", &s.rider_count, skill, int(sizeof skill)) == 2;
  if (!ok || s.rider_count < 0 || s.rider_count > series_max_riders) {
    close_data(in);
    return bad_series(file, "bad rider count");
  }
  // Any skill word other than "Novice" or "Amateur" counts as Expert (2).
  s.skill = strcmp(skill, "Novice") == 0 ? 0 : strcmp(skill, "Amateur") == 0 ? 1 : 2;
  if (!read_ints(in, s.roster, s.rider_count)) {
    close_data(in);
    return bad_series(file, "missing robot number");
  }
  // Roster numbers are forced into 0 ... 79, the robot_roster indices.
  for (int k = 0; k < s.rider_count; ++k) s.roster[k] = clamp(s.roster[k], 0, 79);
  int events = 0;
  if (scan(in, "%d", &events) != 1 || events < 0 || events > series_max_events) {
    close_data(in);
    return bad_series(file, "bad event count");
  }
  // One spare zeroed event beyond the count; the zeroing also gives every event all-zero finish
  // and meeting arrays until standings fill them.
  s.events = static_cast<SeriesEvent*>(allocate_zeroed(size_t(events) + 1, sizeof(SeriesEvent)));
  if (!s.events) fatal_out_of_memory();
  int read = 0;
  for (; read < events; ++read) {
    SeriesEvent& e = s.events[read];
    char track[1024];
    if (!read_word(in, e.name, int(sizeof e.name)) || !read_word(in, track, int(sizeof track))) break;
    e.track = -1;
    // No break, so if two track directories have the same name the later one is chosen.
    for (int k = 0; k < tracks.count; ++k)
      if (strcmp(tracks.dirs.data[k], track) == 0) e.track = k;
    if (e.track < 0) break;
    if (scan(in, "%d %d", &e.minutes, &e.laps) != 2) break;
    // A race longer than a day or 9999 laps is not one anybody rides.
    e.minutes = clamp(e.minutes, 0, 1440);
    e.laps = clamp(e.laps, 0, 9999);
    if (!read_ints(in, e.race_points, series_points_entries) ||
        !read_ints(in, e.meeting_points, series_points_entries))
      break;
  }
  close_data(in);
  // Any event that stopped early (bad word, unknown track, missing numbers) rejects the whole
  // file, and the partly read events are freed.
  if (read < events) {
    free_series_record(s);
    return bad_series(file, "an event is incomplete or names a track not installed");
  }
  s.event_count = events;
  series = s;
  return true;
}

void compute_meeting_positions(Series& s) {
  // The rider count plus one: the human rider's column is index rider_count.
  int riders = s.rider_count + 1;
  long sums[series_max_riders + 1] = {};
  for (int e = 0; e < s.completed && e < s.event_count; ++e) {
    SeriesEvent& ev = s.events[e];
    // Race points are summed per rider by finish position; an event whose meeting_points[0] is 0
    // only adds to the sums, so consecutive events form one meeting that is ranked at the next
    // event with nonzero meeting points.
    for (int r = 0; r < riders; ++r) sums[r] += ev.race_points[clamp(ev.finish[r], 0, series_points_entries - 1)];
    if (ev.meeting_points[0] == 0) continue;
    // A rider's rank is the number of riders ahead of it: more points, or equal points with a
    // better finish in this event, or the same finish and a lower index. Example: sums 10, 12, 10
    // with finishes 2, 0, 1 give ranks 2, 0, 1.
    for (int r = 0; r < riders; ++r) {
      int rank = 0;
      for (int o = 0; o < riders; ++o)
        if (sums[o] > sums[r] || (sums[o] == sums[r] && (ev.finish[o] < ev.finish[r] || (ev.finish[o] == ev.finish[r] && o < r))))
          ++rank;
      ev.meeting[r] = rank;
    }
    // Sums restart at zero for the next meeting.
    for (long& v : sums) v = 0;
  }
}

bool parse_standings(Series& s, const char* text, size_t length) {
  Stream* in = open_memory_stream(text, length);
  if (!in) return false;
  int riders = s.rider_count + 1, completed = 0;
  bool bad = false;
  for (int e = 0; e < s.event_count && !bad; ++e) {
    int row[series_max_riders + 1];
    int got = 0;
    while (got < riders && scan(in, "%d", &row[got]) == 1) ++got;
    // A short row is accepted only as the end of the data, leaving completed at the rows read so
    // far.
    if (got < riders) {
      // Anything but the end of the data (a short last row) is a bad file.
      int c;
      while ((c = read_char(in)) >= 0 && isspace(c)) {
      }
      bad = c >= 0;
      break;
    }
    for (int r = 0; r < riders && !bad; ++r) {
      // Positions in the file count from 1 and are stored from 0; a value outside 1 ... riders
      // makes the whole file bad.
      if (row[r] < 1 || row[r] > riders)
        bad = true;
      else
        s.events[e].finish[r] = row[r] - 1;
    }
    if (!bad) ++completed;
  }
  if (!bad && completed == s.event_count) {
    int c;
    while ((c = read_char(in)) >= 0 && isspace(c)) {
    }
    bad = c >= 0;  // rows beyond the events
  }
  close_data(in);
  if (bad) {
    // A bad standings file leaves the series as if no event was ridden.
    s.completed = 0;
    show_messagef("Bad standings file '%.400s'", s.standings);
    return false;
  }
  s.completed = completed;
  compute_meeting_positions(s);
  return true;
}

void load_series() {
  free_series();
  vector_init(g_series);
  for (const char* const* p = file_index(); p && *p; ++p) {
    size_t n = strlen(*p);
    if (n < 7 || strcmp(*p + n - 7, ".series") != 0) continue;
    std::string name = std::string("@") + *p;
    char* text = file_to_string(name.c_str());
    if (!text) continue;
    Series s;
    // Series records are kept under the index name without the '@' that file_to_string needs.
    bool ok = parse_series(s, text, strlen(text), *p, g_tracks);
    release(text);
    if (!ok) continue;
    if (g_options.verbose) {
      log_printf("series %s (%s)\n", *p, s.name);
      for (int e = 0; e < s.event_count; ++e)
        log_printf("  event %s (%s)\n", g_tracks.dirs.data[s.events[e].track], s.events[e].name);
    }
    if (char* standings = file_to_string(s.standings)) {
      parse_standings(s, standings, strlen(standings));
      release(standings);
    }
    // A record the vector could not take has its events freed here, since nothing else owns them.
    if (!vector_append(g_series, s)) free_series_record(s);
  }
}

void free_series() {
  for (int k = 0; k < g_series.count; ++k) free_series_record(g_series.data[k]);
  vector_free(g_series);
  g_pending_series = g_pending_event = -1;
}

bool write_standings(const Series& s) {
  Stream* out = open_replacing(s.standings);
  if (!out) return false;
  for (int e = 0; e < s.completed; ++e) {
    for (int r = 0; r <= s.rider_count; ++r) print(out, "%d ", s.events[e].finish[r] + 1);
    print(out, "\n");
  }
  return close_data(out);
}

void enter_series_result() {
  if (g_pending_series < 0 || g_pending_series >= g_series.count) return;
  Series& s = g_series.data[g_pending_series];
  int e = g_pending_event;
  g_pending_series = g_pending_event = -1;
  // A result is recorded only for the next uncompleted event and only once, because the pending
  // marks are cleared above.
  if (e != s.completed || e >= s.event_count) return;
  SeriesEvent& ev = s.events[e];
  int n = s.rider_count;
  // Every rider starts in the last position, so riders not found in the race order all share
  // position n.
  for (int r = 0; r <= n; ++r) ev.finish[r] = n;
  bool over = g_race.final_results;
  int count = over ? g_final.count : g_race.running_count;
  bool taken[series_max_riders + 1] = {};
  int position = 0;
  for (int k = 0; k < count; ++k) {
    int slot = over ? g_final.entries[k].slot : g_race.order[k].slot;
    if (g_race.kind[slot] == rider_human) {
      // From the running order a human counts only once finished with no cut penalty; in the final
      // results every listed human counts. Only the first human that counts is placed.
      bool counts = over || (is_finished(slot) && cut_penalty(slot) == 0);
      if (counts && !taken[n]) ev.finish[n] = position++, taken[n] = true;
      continue;
    }
    char number[16];
    // A robot is matched to the first roster entry not yet placed whose number text equals its
    // bike's, so repeated roster numbers fill in order.
    for (int r = 0; r < n; ++r) {
      snprintf(number, sizeof number, "%d", s.roster[r]);
      if (!taken[r] && g_bikes[slot].occupied && strcmp(g_bikes[slot].number_text, number) == 0) {
        ev.finish[r] = position++, taken[r] = true;
        break;
      }
    }
  }
  ++s.completed;
  compute_meeting_positions(s);
  write_standings(s);
}

bool enter_next_event(int index) {
  if (index < 0 || index >= g_series.count) return false;
  Series& s = g_series.data[index];
  if (s.completed >= s.event_count) return false;
  int codes[max_slots] = {};
  int n = s.rider_count;
  // The first event grids the roster in file order with the human in slot n.
  if (s.completed == 0) {
    for (int r = 0; r < n; ++r) codes[r] = slot_roster_robot + s.roster[r];
    codes[n] = slot_human;
  } else {
    static const int few[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
    static const int many[] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0,
                               20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    const int* picks = n <= 14 ? few : many;
    const SeriesEvent& last = s.events[s.completed - 1];
    int next = 0;
    // Later events grid in reverse finishing order: the last-placed rider takes picks[0]. With
    // three robots and finishes 3, 1, 2 and the human 0, the slots become 6, 10, 8 and 12.
    for (int pos = n; pos >= 0; --pos)
      for (int r = 0; r <= n; ++r)
        if (last.finish[r] == pos) codes[picks[next++]] = r < n ? slot_roster_robot + s.roster[r] : slot_human;
  }
  const SeriesEvent& ev = s.events[s.completed];
  g_tracks.chosen = ev.track;
  g_pending_series = index;
  g_pending_event = s.completed;
  int pending_series = g_pending_series, pending_event = g_pending_event;
  // The reset first records any event still pending; this one starts after it.
  g_pending_series = -1;
  // The race length in tics is minutes times 60 divided by seconds_per_tic.
  bool ok = reset_race(codes, false, false, int(ev.minutes * 60 / seconds_per_tic),
                       ev.laps, s.skill == 0 ? "Novice" : s.skill == 1 ? "Amateur" : "Expert");
  // Restored after the reset so that this event's result is recorded when the race it started is
  // reset or ends.
  g_pending_series = pending_series;
  g_pending_event = pending_event;
  return ok;
}
