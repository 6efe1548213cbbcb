#include "script/script_host.h"

// The script host arrives with its own work; until then tracks run without scripts.
void run_track_script(const char*) {}
