// ".seq" animations after their magic word, and "LINK" alias files.
#include "base/memory.h"
#include "data/image_files.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SequenceFile sequence;
  char reason[picture_reason_bytes];
  if (read_from_bytes(data, size, [&](Stream* s) { return read_sequence_body(s, &sequence, reason); }))
    free_sequence(sequence);
  char target[256];
  read_from_bytes(data, size, [&](Stream* s) { return read_link_body(s, target, int(sizeof target)); });
  return 0;
}
