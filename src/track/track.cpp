#include "track/track.h"

// Tracks arrive with the track loader.
bool track_loaded() { return false; }
bool scan_tracks() { return true; }
void select_start_track(const char*) {}
void free_track() {}
void free_track_list() {}
