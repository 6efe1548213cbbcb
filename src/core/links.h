// The records through which the lower layers reach the higher ones: the
// loading screen's drawing, the track's textures and terrain renderer, and
// what a track load tells the editor, the script host and the robot riders,
// and where the ground's deformation goes (the renderer, the network).
// Only the program's top fills them, so everything below runs without them.
#pragma once

// Fills every record with the program's own parts.
void link_layers();
// Empties them again: loading, tracks and the simulation then run without
// graphics, editor, scripts or robots.
void unlink_layers();
