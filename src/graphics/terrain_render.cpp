#include "graphics/terrain_render.h"

#include "track/terrain.h"

// The terrain renderer arrives with the rendering work; until then a terrain
// carries no render state and draws nothing.
void choose_terrain_texture_method(Terrain&, int) {}
bool terrain_uses_shaders(const Terrain&) { return false; }
void build_terrain_lod(Terrain&) {}
bool create_terrain_textures(Terrain&) { return true; }
void release_terrain_render(Terrain& terrain) { terrain.render = nullptr; }
