// Points series: their files, standings and events.
#pragma once
#include "base/vector.h"

struct TrackList;

constexpr int series_max_riders = 39;  // robots; the human makes 40
constexpr int series_max_events = 1000;
constexpr int series_points_entries = 40;

struct SeriesEvent {
  char name[128];
  int track;  // index into the track list
  int minutes, laps;
  int race_points[series_points_entries];
  int meeting_points[series_points_entries];  // a first entry other than 0 ends a meeting
  int finish[series_max_riders + 1];          // 0-based per series rider (robots, then the human)
  int meeting[series_max_riders + 1];
};

struct Series {
  char file[256];
  char standings[300];  // "@" + file + "_standings"
  char name[128];
  int skill;            // 0 Novice, 1 Amateur, 2 Expert
  int rider_count;      // robots
  int roster[series_max_riders];
  int event_count;
  int completed;
  SeriesEvent* events;
};

extern Vector<Series> g_series;

// Reads a series from text; false (with a message naming the file) when the
// file is unusable. The record owns its events afterwards (free_series_record).
bool parse_series(Series& series, const char* text, size_t length, const char* file, const TrackList& tracks);
// Applies a standings file's text; false (with a message) when it is bad,
// leaving no event completed.
bool parse_standings(Series& series, const char* text, size_t length);
void compute_meeting_positions(Series& series);
void free_series_record(Series& series);

// Every ".series" file of the file index, with its standings.
void load_series();
void free_series();
// Records the pending event, if any (the race ended or is being left).
void enter_series_result();
// Starts a series' next event; false when all are complete.
bool enter_next_event(int series);
bool write_standings(const Series& series);
