#include "track/track_media.h"

#include <string>

// The texture and model tables are not in yet: tracks load without pictures.
unsigned load_track_texture(const char* name) {
  std::string data_name = name[0] == '@' ? std::string(name) : std::string("@") + name;
  (void)data_name;
  return 0;
}
void begin_track_media_generation() {}
void purge_track_media() {}
unsigned long texture_memory_bytes() { return 0; }
