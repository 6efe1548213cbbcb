// Bike setup files ("@setups/...").
#include "data/bike_setup.h"
#include "data/stream.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static BikeSetup setup;
  // Reset each run, since the static setup keeps whatever the previous input left in it.
  setup_defaults(setup);
  read_from_bytes(data, size, [&](Stream* s) {
    read_setup_lines(s, setup);
    return 0;
  });
  return 0;
}
