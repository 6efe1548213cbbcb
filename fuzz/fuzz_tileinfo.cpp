// "tileinfo", and the same bytes as the older "texturelist", with the
// transition codes computed from the texture names.
#include <vector>

#include "harness.h"
#include "track/surfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<SurfaceType> table(max_surface_types);
  const char* text = reinterpret_cast<const char*>(data);
  int count = parse_tileinfo(text, size, table.data(), nullptr);
  compute_transitions(table.data(), count);
  count = parse_texturelist(text, size, table.data());
  compute_transitions(table.data(), count);
  return 0;
}
