// "tilemap" of a small terrain (the first byte picks the level), with the
// clamp to the surface table that follows it.
#include <vector>

#include "data/stream.h"
#include "harness.h"
#include "track/surfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int level = data[0] % 7;
  std::vector<uint8_t> tilemap(size_t(1) << (2 * level));
  bool extra = false;
  int64_t got = read_from_bytes(data + 1, size - 1,
                                [&](Stream* s) { return read_tilemap(s, level, tilemap.data(), &extra); });
  if (got == int64_t(tilemap.size()) && !extra) clamp_tilemap(tilemap.data(), tilemap.size(), 1 + data[0] % 5);
  return 0;
}
