// Our own default track "rabbithill": a motocross loop around a hill, written
// as a track directory into the game-data folder.
#pragma once
#include <string>

// Writes folder + "rabbithill/": terrain.hf (binary heights), shadingx2.ppm,
// shadows.pgm, tileinfo with its ground textures, tilemap, map.png, lighting
// with its sky pictures, cameras, desc and layout. Returns success; says what failed on standard error.
bool write_rabbithill(const std::string& folder);

// The track's "tileinfo" text.
std::string rabbithill_tileinfo();
// The track's "lighting": the sun its shading and shadows are baked from,
// its own sky and the sun's flare, and fog that hides the terrain's far side.
std::string rabbithill_lighting_text();
// The track's "cameras": TV cameras beside the loop, each taking over from
// the previous one when the viewed rider passes its timing gates.
std::string rabbithill_cameras_text();
struct TrackLayout;
std::string rabbithill_cameras_text(const TrackLayout& layout, const std::string& timing_gates);
