// The terrain renderer's part of a terrain load: its texture method, the
// level-of-detail pyramid and the ground textures, and their release.
#pragma once

struct Terrain;

// Fixes the texture method for this terrain from the setting's choice and
// shows which one is in use.
void choose_terrain_texture_method(Terrain& terrain, int render_method);
// Whether this terrain is drawn with shaders (and so needs packed normals).
bool terrain_uses_shaders(const Terrain& terrain);
// Builds the level-of-detail error pyramid from the loaded heights.
void build_terrain_lod(Terrain& terrain);
// Creates the base, ring and block textures; false with a message on failure.
bool create_terrain_textures(Terrain& terrain);
// Frees the pyramid and deletes every texture of the terrain.
void release_terrain_render(Terrain& terrain);
