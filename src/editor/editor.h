// The track editor.
#pragma once

// Whether the editor view is enabled ("--editor").
bool editor_enabled();
// The editor takes over a freshly loaded track, and lets go before it is freed.
void editor_take_track();
void editor_release_track();
