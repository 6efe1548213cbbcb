#include "recording/demo.h"

// Demos arrive with the demo files.
void build_demo_list(int) {}
bool open_demo_for_playback(const char*) { return false; }
void close_demos() {}
void free_demo_list() {}
