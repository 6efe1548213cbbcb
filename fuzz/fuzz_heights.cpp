// "terrain.hf": the text header and the binary samples.
#include "data/image_files.h"
#include "harness.h"
#include "track/terrain_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TerrainHeader header;
  GreyPicture samples;
  bool has_samples;
  char reason[200];
  read_terrain_hf_bytes(data, size, &header, &samples, &has_samples, reason, int(sizeof reason));
  free_grey_picture(samples);
  return 0;
}
