// Our own default track "rabbithill": a motocross loop around a hill, written
// as a track directory into the game-data folder.
#pragma once
#include <string>

// Writes folder + "rabbithill/": terrain.hf (binary heights), shadingx2.ppm,
// shadows.pgm, tileinfo with its ground textures, tilemap, map.png, lighting,
// desc and layout. Returns success; says what failed on standard error.
bool write_rabbithill(const std::string& folder);

// The track's "tileinfo" text.
std::string rabbithill_tileinfo();
