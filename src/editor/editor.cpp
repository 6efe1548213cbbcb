#include "editor/editor.h"

#include "base/start_options.h"

// The editor arrives with its own work; until then it only knows whether it was asked for.
bool editor_enabled() { return g_options.editor; }
void editor_take_track() {}
void editor_release_track() {}
