// Pictures of every format by their first word: PNG, PPM/PGM (binary and
// text), J6/J7, with the PNG text chunks.
#include "harness.h"
#include "data/image_files.h"
#include "base/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Picture picture;
  char* info = nullptr;
  char reason[picture_reason_bytes];
  if (read_picture_bytes(data, size, &picture, &info, reason)) free_picture(picture);
  release(info);
  return 0;
}
