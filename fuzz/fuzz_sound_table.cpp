// Hostile sound tables and sample files. The first byte splits the input:
// that many bytes (times 4) of raw sample data, then the table's text; every
// sample path the table names reads those sample bytes.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/memory.h"
#include "sound/engine_sound.h"
#include "sound/sound_definitions.h"

namespace {

struct Samples {
  float* data;
  int count;
};

bool the_sample(const char*, const float** data, int* count, void* context) {
  auto* s = static_cast<Samples*>(context);
  if (!s->data) return false;
  *data = s->data;
  *count = s->count;
  return true;
}

const SoundTable* no_table(const char*, void*) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t sample_bytes = size_t(data[0]) * 4;
  if (sample_bytes > size - 1) sample_bytes = size - 1;
  Samples s = {};
  s.data = parse_sound_sample(data + 1, sample_bytes, &s.count);
  const char* text = reinterpret_cast<const char*>(data + 1 + sample_bytes);
  SoundTable* t = parse_sound_table(text, size - 1 - sample_bytes, "fuzz", {no_table, the_sample, &s});
  if (t) {
    // What the synthesiser relies on: ascending values, whole pulses, remaps within them.
    for (int r = 0; r < t->rows; ++r)
      for (int c = 0; c < t->columns; ++c) {
        const SoundCell& cell = table_cell(*t, r, c);
        if (cell.pulses < 1 || cell.count < 1 || !cell.sample) __builtin_trap();
        for (int i = 0; i < cell.remap_count; ++i)
          if (cell.remap[i] < 0 || cell.remap[i] >= cell.pulses) __builtin_trap();
        if (r > 0 && t->row_rpm[r] < t->row_rpm[r - 1]) __builtin_trap();
        if (c > 0 && t->column_load[c] < t->column_load[c - 1]) __builtin_trap();
      }
    // And the synthesiser plays it, from idle up past the top row and down.
    EngineSoundDef def;
    builtin_engine_sound(def, "125");
    def.table = t;
    EngineSound e = {};
    init_engine_sound(e, def);
    for (float rpm : {1500.0f, 30000.0f, 0.0f}) synthesise_engine(e, rpm, rpm / 30000, 1500);
    for (int i = 0; i < engine_ring_size; ++i)
      if (!(e.ring[i] >= -16 && e.ring[i] <= 16)) __builtin_trap();
    free_engine_sound(e);
    free_sound_table(t);
  }
  release(s.data);
  return 0;
}
