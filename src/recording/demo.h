// Demo files: the list of recorded demos, playback and recording.
#pragma once

void build_demo_list(int verbose);
bool open_demo_for_playback(const char* path);
void close_demos();
void free_demo_list();
