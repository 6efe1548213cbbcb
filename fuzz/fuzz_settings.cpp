// The settings file "@config" with its bindings and bike setup keys.
#include "data/bike_setup.h"
#include "data/settings.h"
#include "data/stream.h"
#include "harness.h"
#include "base/bindings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Settings settings;
  static Bindings bindings;
  static BikeSetup setup;
  settings_defaults(settings);
  default_bindings(bindings);
  setup_defaults(setup);
  read_from_bytes(data, size, [&](Stream* s) {
    read_settings_from(s, settings, bindings, setup);
    return 0;
  });
  return 0;
}
