// The per-track JavaScript host.
#pragma once

// Runs a track's script file if it exists ("@" + track directory + "/frills.js").
void run_track_script(const char* path);
