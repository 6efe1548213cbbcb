// The installed tracks and the loaded one: discovery, the load sequence with
// its progress display, the track hash, ".trackinfo", and release.
#pragma once
#include <cstdint>

#include "base/vector.h"

constexpr int track_hash_bytes = 20;
constexpr int max_long_name_bytes = 256;

// The installed tracks: parallel lists of track directories and long names,
// sorted by long name. Built once at start-up.
struct TrackList {
  Vector<char*> dirs;
  Vector<char*> names;
  int count;
  int chosen;  // the menu's choice, an index into the lists
};

extern TrackList g_tracks;

// What a load tells the parts above the track (editor, script host, robot
// riders), filled in by the program at start-up; empty entries are skipped.
struct TrackHooks {
  void (*take_track)();                  // a track finished loading: the editor takes it over
  void (*release_track)();               // the track is about to be freed: the editor lets go
  void (*free_lines)();                  // the track's parts go: the robot riders' lines with them
  void (*run_script)(const char* path);  // a reset ran: the track's script file, if it exists
  void (*allocate_lines)(int segments);  // a timed track loaded: line tables for its segments
};

extern TrackHooks g_track_hooks;

// The loaded track (or none).
struct CurrentTrack {
  bool loaded;
  char dir[512];
  char long_name[max_long_name_bytes];
  uint8_t hash[track_hash_bytes];
  unsigned map_texture;  // the HUD map picture, 0 without one
};

extern CurrentTrack g_track;

bool track_loaded();

// Builds g_tracks from the file index; false when there is no track.
bool scan_tracks();
// Builds a track list from a list of names (the file index's form).
void build_track_list(TrackList& list, const char* const* names, bool verbose);
void free_track_list(TrackList& list);
void free_track_list();
// Sorts both lists by long name, letter case ignored; equal names keep their order.
void sort_track_list(TrackList& list);
// Chooses the track of that directory; false (choice unchanged) when there is none.
bool select_start_track(const char* dir);
// The directory of the menu's choice, or none.
const char* chosen_track_dir();
// The long name of a directory: its list entry, or the directory itself.
const char* track_long_name(const char* dir);

// Loads the track in g_track.dir; on failure no track is loaded.
bool load_track();
// Releases the loaded track.
void free_track();

// The race reset's part with tracks: reloads when no track is loaded, the
// directory differs, the race is online or a reload was asked for, then runs
// the track's script. False when the load failed.
bool reset_track(const char* dir, bool online, bool reload);
// The end of the reset: texture memory, purging, the longest loading stall.
void finish_track_reset();
// Asks the next reset to reload the track even when it is unchanged.
void request_track_reload();

// Writes "@" + dir + ".trackinfo" (the console's savetrackinfo).
void save_track_info();

// The 40-digit text of the loaded track's hash.
void track_hash_text(char text[41]);
