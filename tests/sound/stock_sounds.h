// The build's generated data for sound tests; the sound caches are emptied after each.
#pragma once
#include "graphics/stock_data.h"
#include "sound/sound_definitions.h"

struct StockSounds : StockData {
  void TearDown() override {
    free_sound_cache();
    StockData::TearDown();
  }
};
