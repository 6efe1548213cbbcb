// The track's "cameras" file, over a small sloping terrain.
#include "harness.h"
#include "track/lighting.h"
#include "track/terrain.h"

// Parses the input, writes what it read back as text and parses that, then parses the raw input
// again without a terrain.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and kept across inputs: heights rise 0.5 ft per sample in each direction.
  static Terrain terrain = [] {
    Terrain t = {};
    allocate_terrain(t, 4, 2, -10, 40);
    for (int j = 0; j < t.grid_size; ++j)
      for (int i = 0; i < t.grid_size; ++i) set_height(t, i, j, float(i + j) * 0.5f - 5);
    return t;
  }();
  // Kept across inputs; clear_cameras at the end empties it for the next run.
  static TrackCameras cameras = {};
  ReaderMessages quiet = {[](const char*, void*) {}, nullptr};
  parse_cameras(cameras, reinterpret_cast<const char*>(data), size, &terrain, quiet);
  std::string text = cameras_text(cameras, &terrain);
  parse_cameras(cameras, text.data(), text.size(), &terrain, quiet);
  parse_cameras(cameras, reinterpret_cast<const char*>(data), size, nullptr, quiet);
  clear_cameras(cameras);
  return 0;
}
