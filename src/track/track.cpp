/*
 * Finds the installed tracks and loads, hashes, reloads and frees the current one. The track list
 * keeps each directory of the file index that holds terrain.hf or terrain.hf.gz, names it by the
 * first line of its desc file, and sorts it ignoring letter case. load_track builds the track in
 * g_track.dir in a fixed order: objects, lighting, terrain, timing gates, flaggers, billboards,
 * statues, map, hooks, cameras. Along the way it feeds a digest that becomes g_track.hash.
 * reset_track decides whether to reload, frees the old track first and opens a new media
 * generation that finish_track_reset later purges.
 */
#include "track/track.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/loading.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/digest.h"
#include "data/files.h"
#include "data/settings.h"
#include "platform/log.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/timing_gates.h"
#include "track/track_media.h"

TrackList g_tracks;
CurrentTrack g_track;
TrackHooks g_track_hooks;

namespace {

// Set by request_track_reload and cleared by the next reset_track that reloads.
bool g_reload_requested = false;

char* copy_string(const char* text) {
  // The copy includes the terminating NUL; free_track_list later frees it through release.
  size_t n = strlen(text);
  char* copy = static_cast<char*>(allocate_or_die(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

void append_or_die(Vector<char*>& v, char* text) {
  if (!vector_append(v, text)) fatal_out_of_memory();
}

bool ends_with(const char* text, const char* tail) {
  size_t n = strlen(text), m = strlen(tail);
  // The n >= m test keeps text + n - m from pointing before text; "a/terrain.hf" with tail
  // "/terrain.hf" compares from offset 1.
  return n >= m && strcmp(text + n - m, tail) == 0;
}

// Only ASCII capitals change ('A', 65, becomes 'a', 97); every other byte compares unchanged.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Whether a sorts after b: the first differing lower-cased character is greater.
bool greater_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The unsigned char cast makes bytes above 127 compare as 128..255 rather than as negatives.
    int x = lower(static_cast<unsigned char>(*a)), y = lower(static_cast<unsigned char>(*b));
    if (x != y) return x > y;
    // x equals y here, so both strings ended; equal names give false, which keeps the insertion
    // sort stable.
    if (!x) return false;
  }
}

// The first line of "@dir/desc" (up to CR, LF, NUL or the end), or none.
bool read_long_name(const char* dir, char* name, int size) {
  std::string path = std::string("@") + dir + "/desc";
  Stream* s = open_data(path.c_str(), "rb");
  if (!s) return false;
  int n = 0, c;
  // Characters past size - 1 are read but dropped, so the terminator always fits; with size 256 at
  // most 255 are kept.
  while ((c = read_char(s)) > 0 && c != '\r' && c != '\n')
    if (n < size - 1) name[n++] = char(c);
  name[n] = 0;
  close_data(s);
  return true;
}

// Feeds a file's whole content in pieces of 1024 bytes; false when it does not open.
bool hash_file(DigestState& h, const std::string& path) {
  Stream* s = open_data(path.c_str(), "rb");
  if (!s) return false;
  uint8_t block[1024];
  int64_t n;
  while ((n = read_block(s, block, sizeof block)) > 0) digest_feed(h, block, size_t(n));
  close_data(s);
  return true;
}

// Built from g_track.dir, so it names the right file only once dir is set.
std::string track_file(const char* name) { return std::string("@") + g_track.dir + "/" + name; }

// What a load builds besides the terrain, released on failure and by free_track.
void release_track_parts() {
  // Each release runs even when the matching load never happened, as after a terrain failure.
  if (g_track_hooks.free_lines) g_track_hooks.free_lines();
  free_track_objects();
  free_lighting();
  clear_timing_gates();
  free_terrain(g_terrain);
  g_track.map_texture = 0;
}

void verbose_texture_memory(const char* after) {
  if (g_options.verbose) log_printf("%lu bytes texture memory used after %s\n", texture_memory_bytes(), after);
}

// Reads "billboards" or "statues" entry by entry until one fails to parse.
void load_object_file(const char* file, const char* message, bool (*read_entry)(Stream*)) {
  Stream* s = open_data(track_file(file).c_str(), "rb");
  // A missing file is not an error: no progress is shown and nothing is read.
  if (!s) return;
  announce_progress(message);
  while (read_entry(s)) progress_spinner(message);
  close_data(s);
  progress_done(message);
}

}  // namespace

bool track_loaded() { return g_track.loaded; }

// An insertion sort: names equal but for letter case keep their scan order.
void sort_track_list(TrackList& list) {
  for (int i = 1; i < list.count; ++i)
    for (int j = i; j > 0 && greater_name(list.names.data[j - 1], list.names.data[j]); --j) {
      std::swap(list.names.data[j - 1], list.names.data[j]);
      // Both lists swap together so dirs[k] stays paired with names[k].
      std::swap(list.dirs.data[j - 1], list.dirs.data[j]);
    }
}

void build_track_list(TrackList& list, const char* const* names, bool verbose) {
  // Any previous content is freed first, so a list can be rebuilt in place.
  free_track_list(list);
  vector_init(list.dirs);
  vector_init(list.names);
  // A null array or a null entry ends the scan; a null index gives an empty list.
  for (const char* const* p = names; p && *p; ++p) {
    const char* path = *p;
    if (!ends_with(path, "/terrain.hf") && !ends_with(path, "/terrain.hf.gz")) continue;
    busy_tick();
    // The path ends in "/terrain.hf" or "/terrain.hf.gz", so the last slash ends the directory:
    // "tracks/dunes/terrain.hf.gz" gives "tracks/dunes".
    std::string dir(path, size_t(strrchr(path, '/') - path));
    // A directory holding both forms of terrain.hf is one track.
    bool known = false;
    for (int k = 0; k < list.dirs.count && !known; ++k) known = dir == list.dirs.data[k];
    if (known) continue;
    char name[max_long_name_bytes];
    // Without a desc file the directory stands as the long name, cut to 255 characters.
    if (!read_long_name(dir.c_str(), name, sizeof name)) snprintf(name, sizeof name, "%s", dir.c_str());
    append_or_die(list.dirs, copy_string(dir.c_str()));
    append_or_die(list.names, copy_string(name));
  }
  list.count = list.dirs.count;
  // The choice resets so an old index cannot point past a rebuilt list.
  list.chosen = 0;
  sort_track_list(list);
  if (verbose)
    for (int k = 0; k < list.count; ++k) log_printf("%s -> %s\n", list.dirs.data[k], list.names.data[k]);
}

bool scan_tracks() {
  build_track_list(g_tracks, file_index(), g_options.verbose > 0);
  return g_tracks.count > 0;
}

void free_track_list(TrackList& list) {
  for (int k = 0; k < list.dirs.count; ++k) release(list.dirs.data[k]);
  for (int k = 0; k < list.names.count; ++k) release(list.names.data[k]);
  vector_free(list.dirs);
  vector_free(list.names);
  list.count = 0;
  list.chosen = 0;
}

void free_track_list() { free_track_list(g_tracks); }

bool select_start_track(const char* dir) {
  if (!dir) return false;
  bool found = false;
  // The scan runs to the end, so the last match wins; no match leaves chosen unchanged.
  for (int k = 0; k < g_tracks.count; ++k)
    if (strcmp(g_tracks.dirs.data[k], dir) == 0) {
      g_tracks.chosen = k;
      found = true;
    }
  return found;
}

const char* chosen_track_dir() {
  // An empty list has chosen 0 but count 0, so this returns none.
  if (g_tracks.chosen < 0 || g_tracks.chosen >= g_tracks.count) return nullptr;
  return g_tracks.dirs.data[g_tracks.chosen];
}

const char* track_long_name(const char* dir) {
  for (int k = 0; k < g_tracks.count; ++k)
    if (strcmp(g_tracks.dirs.data[k], dir) == 0) return g_tracks.names.data[k];
  return dir;
}

bool load_track() {
  g_track.loaded = false;
  // The long name is set before anything loads, so a failed load must clear it again.
  snprintf(g_track.long_name, sizeof g_track.long_name, "%.255s", track_long_name(g_track.dir));
  create_track_objects();

  DigestState hash;
  digest_start(hash);
  announce_progress("Scanning");
  // The digest depends on feed order, so this list's order is part of the hash; a missing file
  // feeds nothing.
  for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"}) {
    progress_spinner("Scanning");
    hash_file(hash, track_file(file));
  }
  progress_done("Scanning");
  if (g_options.verbose) log_printf("Loading '@%s'\n", g_track.dir);

  load_lighting(g_track.dir);
  // On terrain failure everything built so far, lighting and objects included, is released and dir
  // and long name emptied, leaving loaded false.
  if (!load_terrain(g_terrain, g_track.dir, g_settings.render_texture.chosen)) {
    release_track_parts();
    g_track.dir[0] = 0;
    g_track.long_name[0] = 0;
    return false;
  }
  verbose_texture_memory("hf creation");

  std::string gates = track_file("timing_gates");
  // The gates file is hashed before it is parsed; the billboards file is never hashed, the statues
  // file is.
  hash_file(hash, gates);
  load_timing_gates(gates.c_str());
  create_runtime_billboards();

  announce_progress("Loading flaggers");
  load_flaggers(g_track.dir);
  progress_done("Loading flaggers");
  verbose_texture_memory("flagger creation");

  load_object_file("billboards", "Loading billboards", read_billboard);
  verbose_texture_memory("billboard creation");

  hash_file(hash, track_file("statues"));
  load_object_file("statues", "Loading statues", read_statue);

  announce_progress("Loading map");
  verbose_texture_memory("statue creation");
  g_track.map_texture = load_track_texture(track_file("map.png").c_str());
  progress_done("Loading map");

  bucket_statues();
  if (g_track_hooks.take_track) g_track_hooks.take_track();

  // Each statue model once, in the order of first appearance.
  for (int k = 0; k < statue_count(); ++k) {
    const char* model = statue_model(k);
    if (!model) continue;
    bool seen = false;
    for (int e = 0; e < k && !seen; ++e) seen = statue_model(e) && strcmp(statue_model(e), model) == 0;
    if (!seen) hash_file(hash, model);
  }
  // The digest must finish before hash.result is copied below.
  digest_finish(hash);
  load_cameras(g_track.dir);

  memcpy(g_track.hash, hash.result, track_hash_bytes);
  // loaded turns true only here, so hooks that run during the load still see no loaded track.
  g_track.loaded = true;
  char text[41];
  track_hash_text(text);
  log_printf("Track hash %s\n", text);
  return true;
}

void free_track() {
  log_printf("Deallocating track\n");
  // The hook runs before the parts go, so the editor lets go while they still exist.
  if (g_track_hooks.release_track) g_track_hooks.release_track();
  release_track_parts();
  g_track.loaded = false;
  log_printf("Finished deallocating track\n");
}

void request_track_reload() { g_reload_requested = true; }

bool reset_track(const char* dir, bool online, bool reload) {
  if (!dir) return false;
  // Same directory, offline, no reload flag and no pending request: nothing reloads and only the
  // script runs.
  if (!g_track.loaded || strcmp(dir, g_track.dir) != 0 || online || reload || g_reload_requested) {
    if (g_track.loaded) free_track();
    g_reload_requested = false;
    // The new generation opens before loading, so media the new track requests count in it and
    // finish_track_reset's purge removes the rest.
    begin_track_media_generation();
    snprintf(g_track.dir, sizeof g_track.dir, "%s", dir);
    // On failure the script is skipped; the pending request is already cleared.
    if (!load_track()) return false;
  }
  if (g_track_hooks.run_script) g_track_hooks.run_script((std::string("@") + g_track.dir + "/frills.js").c_str());
  return true;
}

void finish_track_reset() {
  // The shift by 20 turns bytes into whole megabytes.
  log_printf("%d MB texture memory used\n", int(texture_memory_bytes() >> 20));
  purge_track_media();
  log_printf("Max loading delay was %f (%s)\n", g_loading_stats.longest, g_loading_stats.longest_text);
}

void track_hash_text(char text[41]) { digest_text(g_track.hash, text); }

void save_track_info() {
  // Without a loaded track or directory nothing is written.
  if (!g_track.loaded || !g_track.dir[0]) return;
  // The file sits beside the track directory, not inside it.
  std::string name = std::string("@") + g_track.dir + ".trackinfo";
  Stream* s = open_data(name.c_str(), "wb");
  if (!s) return;
  char text[41];
  track_hash_text(text);
  print(s, "dir=%s\n", g_track.dir);
  print(s, "longname=%s\n", g_track.long_name);
  print(s, "firstlap=%d\n", first_lap_length());
  print(s, "normallap=%d\n", normal_lap_length());
  print(s, "gatecount=%d\n", checkpoint_count());
  print(s, "hash=%s\n", text);
  // A failed open returns silently; only a failing close reports an error.
  if (!close_data(s)) {
    show_messagef("Can't write '%.900s'", name.c_str());
    return;
  }
  show_messagef("Track info saved to %s.trackinfo", g_track.dir);
}
