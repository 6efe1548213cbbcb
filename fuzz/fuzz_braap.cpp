// Hostile ".braap" texts: every line kind, any bytes. Named sound tables
// resolve to the built-in ones, so no file is read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sound/sound_definitions.h"

namespace {

const SoundTable* any_table(const char* name, void*) { return builtin_sound_table(strlen(name) % 2 == 1); }
bool no_sample(const char*, const float**, int*, void*) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineSoundDef def;
  builtin_engine_sound(def, size % 2 ? "125" : "450f");
  parse_engine_sound(def, reinterpret_cast<const char*>(data), size, {any_table, no_sample, nullptr});
  // What the synthesiser relies on.
  if (def.bias_count < 1 || def.bias_count > max_jitter_values) __builtin_trap();
  if (def.scale_count < 1 || def.scale_count > max_jitter_values) __builtin_trap();
  for (int i = 0; i < pipe_tap_count; ++i) {
    int delay = pipe_tap_delay(def, i);
    if (delay < 1 || delay >= engine_ring_size) __builtin_trap();
  }
  return 0;
}
