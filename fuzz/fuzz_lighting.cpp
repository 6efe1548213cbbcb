// The track's "lighting" file.
#include "harness.h"
#include "track/lighting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TrackLighting lighting;
  lighting_defaults(lighting);
  ReaderMessages quiet = {[](const char*, void*) {}, nullptr};
  parse_lighting(lighting, reinterpret_cast<const char*>(data), size, quiet);
  // What was read writes out and reads back.
  std::string text = lighting_text(lighting);
  lighting_defaults(lighting);
  parse_lighting(lighting, text.data(), text.size(), quiet);
  return 0;
}
