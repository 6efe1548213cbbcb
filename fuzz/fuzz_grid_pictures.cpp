// The terrain's grid pictures: "shadingx2.ppm" / "shading.ppm" (colour) and
// "shadows.pgm" (grey). The first byte picks the channels and a small grid.
#include "data/image_files.h"
#include "harness.h"
#include "track/terrain_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int channels = data[0] & 1 ? 3 : 1;
  int grid = 1 + (data[0] >> 1) % 40;
  Picture picture;
  char reason[picture_reason_bytes];
  read_from_bytes(data + 1, size - 1,
                  [&](Stream* s) { return read_grid_picture(s, grid, channels, &picture, reason); });
  free_picture(picture);
  return 0;
}
