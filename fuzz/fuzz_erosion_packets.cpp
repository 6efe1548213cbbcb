// Erosion packets as they come from the race server and from demo files:
// decoded into the queue, and the first events worked onto a small terrain,
// whose heights must stay finite.
#include <climits>
#include <cmath>
#include <cstring>

#include "harness.h"
#include "sim/deformation.h"
#include "track/terrain.h"

namespace {

Terrain g_ground;

void make_ground() {
  allocate_terrain(g_ground, 5, 2, -20, 20);  // 128 ft, 65 samples a side
  int q = g_ground.grid_size;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) g_ground.heights[i + j * q] = 3 * sinf(float(i) * 0.2f) * cosf(float(j) * 0.14f);
  remember_loaded_heights(g_ground);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ground.heights) make_ground();
  int q = g_ground.grid_size;
  memcpy(g_ground.heights, g_ground.loaded_heights, sizeof(float) * size_t(q) * size_t(q));
  reset_erosion_queue();
  apply_erosion_packet(g_ground, data, size);
  // Every event is decoded and queued; the first few are worked onto the
  // ground, which keeps each input quick.
  const float rider[2] = {64, 64};
  int left = g_erosion_queue.count > 48 ? g_erosion_queue.count - 48 : 0;
  for (int clock = 0; g_erosion_queue.count > left; ++clock)
    erosion_step(g_ground, clock % 3 ? rider : nullptr, 100 * 1024, clock);
  for (int k = 0; k < q * q; ++k)
    if (!std::isfinite(g_ground.heights[k])) __builtin_trap();
  return 0;
}
