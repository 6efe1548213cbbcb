// The "decals" file of a track, then written back.
#include <cstdio>
#include <cstdlib>

#include "data/stream.h"
#include "base/intern.h"
#include "harness.h"
#include "track/objects.h"
#include "track/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  create_track_objects();
  read_decals_bytes(data, size, g_terrain);
  char* buffer = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&buffer, &length);
  if (Stream* s = file ? stream_from_file(file, 0, stream_no_limit) : nullptr) {
    write_decals(s);
    close_data(s);
  }
  free(buffer);
  free_track_objects();
  // Names are interned; every input brings new ones.
  free_interned();
  return 0;
}
