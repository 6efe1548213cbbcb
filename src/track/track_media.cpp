/*
 * Forwards the track's texture, model and terrain rendering requests to the function pointers in
 * g_track_media. Each wrapper first checks its pointer and, when it is empty, returns a neutral
 * value: 0 textures, null pixels and models, -1 decals, false for shader tests and true for
 * texture creation, so a track still loads without a renderer. Names pass through data_name before
 * reaching the tables.
 */
#include "track/track_media.h"

#include <string>

TrackMedia g_track_media;

namespace {

// Names in track files are data-tree names; one written without "@" is taken as one.
std::string data_name(const char* name) {
  // "!x.png" gives "!@x.png", "x" gives "@x" and "@a/b" stays; a leading '!' stays in front of the
  // added '@'.
  std::string out;
  if (name[0] == '!') out += *name++;
  if (name[0] != '@') out += '@';
  out += name;
  return out;
}

}  // namespace

unsigned load_track_texture(const char* name) {
  if (!g_track_media.load_texture) return 0;
  return g_track_media.load_texture(data_name(name).c_str());
}

const uint8_t* load_track_image(const char* name, int* width, int* height) {
  if (!g_track_media.load_image) return nullptr;
  // The channel count is received and discarded.
  int channels = 0;
  return g_track_media.load_image(data_name(name).c_str(), width, height, &channels);
}

void begin_track_media_generation() {
  if (g_track_media.begin_generation) g_track_media.begin_generation();
}

void purge_track_media() {
  if (g_track_media.purge) g_track_media.purge();
}

unsigned long texture_memory_bytes() {
  return g_track_media.texture_bytes ? (unsigned long)g_track_media.texture_bytes() : 0;
}

void choose_track_terrain_method(Terrain& terrain, int render_method) {
  if (g_track_media.choose_terrain_method) g_track_media.choose_terrain_method(terrain, render_method);
}

bool track_terrain_uses_shaders(const Terrain& terrain) {
  return g_track_media.terrain_uses_shaders && g_track_media.terrain_uses_shaders(terrain);
}

void build_track_terrain_lod(Terrain& terrain) {
  if (g_track_media.build_terrain_lod) g_track_media.build_terrain_lod(terrain);
}

bool create_track_terrain_textures(Terrain& terrain) {
  // An empty entry counts as success, so a terrain load doesn't fail without a renderer.
  return !g_track_media.create_terrain_textures || g_track_media.create_terrain_textures(terrain);
}

void release_track_terrain_render(Terrain& terrain) {
  if (g_track_media.release_terrain_render) g_track_media.release_terrain_render(terrain);
}

Model* load_track_model(const char* name, float* radius) {
  *radius = 0;
  return g_track_media.load_model && name ? g_track_media.load_model(data_name(name).c_str(), radius) : nullptr;
}

bool track_shaders_active() { return g_track_media.shaders_active && g_track_media.shaders_active(); }

int add_track_decal(Terrain& terrain, const char* texture, float x, float z, float angle, float size, float aspect) {
  return g_track_media.add_decal ? g_track_media.add_decal(terrain, texture, x, z, angle, size, aspect) : -1;
}

void restart_track_animation(unsigned old_texture, unsigned new_texture, int64_t tic) {
  // A zero texture is skipped; the old one stops before the new one starts.
  if (old_texture && g_track_media.stop_animation) g_track_media.stop_animation(old_texture);
  if (new_texture && g_track_media.start_animation) g_track_media.start_animation(new_texture, tic);
}
