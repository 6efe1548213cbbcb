// "terrain.png": any PNG as 16-bit grey heights.
#include "data/image_files.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GreyPicture heights;
  char reason[picture_reason_bytes];
  if (read_from_bytes(data, size, [&](Stream* s) { return read_png_grey16(s, &heights, reason); }))
    free_grey_picture(heights);
  return 0;
}
