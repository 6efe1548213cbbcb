#include "track/track_media.h"

#include <string>

#include "graphics/models.h"
#include "graphics/textures.h"

namespace {

// Names in track files are data-tree names; one written without "@" is taken as one.
std::string data_name(const char* name) {
  std::string out;
  if (name[0] == '!') out += *name++;
  if (name[0] != '@') out += '@';
  out += name;
  return out;
}

}  // namespace

unsigned load_track_texture(const char* name) { return load_texture(data_name(name).c_str()); }

const uint8_t* load_track_image(const char* name, int* width, int* height) {
  int channels = 0;
  return load_image(data_name(name).c_str(), width, height, &channels);
}

void begin_track_media_generation() {
  begin_texture_generation();
  begin_model_generation();
}

void purge_track_media() {
  purge_textures(false);
  purge_models(false);
}

unsigned long texture_memory_bytes() { return (unsigned long)g_textures.texture_bytes; }
