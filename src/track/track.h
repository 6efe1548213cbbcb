// The loaded track.
#pragma once

bool track_loaded();

// Scans the track directories; prints "No tracks found\n" and returns false when there are none.
bool scan_tracks();
void select_start_track(const char* name);
// Shows a progress message on the loading screen and in the log.
void show_loading_message(const char* text);
void free_track();
void free_track_list();
