// Collision shapes (".shp").
#include "harness.h"
#include "sim/collision_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Parses the whole input as one shape named "@fuzz.shp" and frees the result.
  free_collision_shape(parse_collision_shape(reinterpret_cast<const char*>(data), size, "@fuzz.shp"));
  return 0;
}
