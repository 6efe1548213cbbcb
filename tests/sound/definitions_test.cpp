// Engine sound definitions: built-in tables, ".braap" lines, sound tables and
// samples, the choice of file, and the generated stock sounds read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/memory.h"
#include "data/files.h"
#include "sim/bike_types.h"
#include "sound/sound_definitions.h"
#include "stock_sounds.h"
#include "test_support.h"

namespace {

// Sources for tests: named tables and samples held in maps.
struct FakeSources {
  std::map<std::string, const SoundTable*> tables;
  std::map<std::string, std::vector<float>> samples;
  SoundSources sources() {
    return {[](const char* name, void* c) -> const SoundTable* {
              auto* f = static_cast<FakeSources*>(c);
              auto it = f->tables.find(name);
              return it == f->tables.end() ? nullptr : it->second;
            },
            [](const char* path, const float** data, int* count, void* c) {
              auto* f = static_cast<FakeSources*>(c);
              auto it = f->samples.find(path);
              if (it == f->samples.end() || it->second.empty()) return false;
              *data = it->second.data();
              *count = int(it->second.size());
              return true;
            },
            this};
  }
};

EngineSoundDef parsed(const char* text, FakeSources* f = nullptr) {
  FakeSources none;
  EngineSoundDef def;
  builtin_engine_sound(def, "250f");
  parse_engine_sound(def, text, strlen(text), (f ? f : &none)->sources());
  return def;
}

SoundTable* table_from(const char* text, FakeSources& f) {
  return parse_sound_table(text, strlen(text), "t", f.sources());
}

}  // namespace

TEST(SoundDefinitions, BuiltInDefinitionsByClass) {
  struct Case {
    const char* engine_class;
    bool two_stroke;
    float firings, low, high;
  } cases[] = {
      {"250f", false, 0.5f, -2.5f, 2.5f}, {"450f", false, 0.5f, -2.5f, 2.5f}, {nullptr, false, 0.5f, -2.5f, 2.5f},
      {"125", true, 1, -3.5f, 3.5f},      {"250", true, 1, -3.5f, 3.5f},      {"50", true, 1, -3.5f, 1.5f},
  };
  for (const Case& c : cases) {
    EngineSoundDef d;
    builtin_engine_sound(d, c.engine_class);
    SCOPED_TRACE(c.engine_class ? c.engine_class : "none");
    EXPECT_EQ(d.table, builtin_sound_table(c.two_stroke));
    EXPECT_EQ(d.firings_per_revolution, c.firings);
    EXPECT_EQ(d.low_torque, c.low);
    EXPECT_EQ(d.high_torque, c.high);
    EXPECT_EQ(d.min_rpm, 1000);
    EXPECT_EQ(d.bias_count, 1);
    EXPECT_EQ(d.scale[0], 1);
  }
  EngineSoundDef four;
  builtin_engine_sound(four, "450f");
  EXPECT_EQ(pipe_tap_delay(four, 0), int(5.0 / 1140.63 * 88200));
  const SoundTable* t = builtin_sound_table(false);
  EXPECT_STREQ(t->name, "default_four_stroke");
  ASSERT_EQ(t->rows, 1);
  ASSERT_EQ(t->columns, 2);
  const SoundCell& full = table_cell(*t, 0, 1);
  const SoundCell& idle = table_cell(*t, 0, 0);
  EXPECT_EQ(full.count, 1024);
  EXPECT_EQ(full.pulses, 1);
  EXPECT_EQ(full.load, 1);
  EXPECT_NEAR(full.sample[0], 0.5 * (fabs(sin(0.5246)) - 0.5), 1e-6);
  EXPECT_NEAR(idle.sample[100], full.sample[100] * 0.25, 1e-6);
  const SoundCell& two = table_cell(*builtin_sound_table(true), 0, 1);
  EXPECT_NEAR(two.sample[64], sin(8 * M_PI * 64 / 1023.0) * (1 - 4 * 64 / 1023.0), 1e-6);
  EXPECT_EQ(two.sample[600], 0);
}

TEST(SoundDefinitions, PipeLines) {
  EngineSoundDef d = parsed("pipe 2\n");
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(d.pipe_gain[i], -0.053125f) << i;
  EXPECT_EQ(pipe_tap_delay(d, 0), 154);
  EXPECT_EQ(pipe_tap_delay(d, 15), 83);
  for (int i = 1; i < 16; ++i) EXPECT_LE(pipe_tap_delay(d, i), pipe_tap_delay(d, i - 1));

  d = parsed("pipe 3 1 0.5 4 4\n");
  EXPECT_EQ(pipe_tap_delay(d, 4), 231);
  EXPECT_FLOAT_EQ(d.pipe_gain[4], 0.5f);
  // A file's definition has no echo unless it asks: the other taps are silent.
  EXPECT_EQ(d.pipe_gain[3], 0);
  EXPECT_EQ(d.pipe_gain[5], 0);

  // Delays the ring can't hold are clamped to 1..32767 samples.
  d = parsed("pipe -4 1 0.5 0 0\npipe 1e6 1 0.5 1 1\npipe 0 0 0.5 2 2\n");
  EXPECT_EQ(pipe_tap_delay(d, 0), 1);
  EXPECT_EQ(pipe_tap_delay(d, 1), 32767);
  EXPECT_EQ(pipe_tap_delay(d, 2), 1);
  // Taps beyond 0..15 are clamped; non-numbers leave the taps alone.
  d = parsed("pipe 3 1 0.5 40 -3\npipe nan 1 1 0 15\n");
  EXPECT_FLOAT_EQ(d.pipe_gain[15], 0.5f);
  EXPECT_EQ(d.pipe_gain[0], 0);
}

TEST(SoundDefinitions, ValueAndListLines) {
  EngineSoundDef d = parsed(
      "# comment line\n"
      "minrpm 1500 # trailing comment\n"
      "lowtorque -1\n"
      "hightorque 4\n"
      "bias 10 -10\n"
      "scale 1.1\n"
      "minrpmx 9\n"
      "nonsense 3\n"
      "hightorque inf\n");
  EXPECT_EQ(d.min_rpm, 1500);
  EXPECT_EQ(d.low_torque, -1);
  EXPECT_EQ(d.high_torque, 4);
  ASSERT_EQ(d.bias_count, 2);
  EXPECT_EQ(d.bias[0], 10);
  EXPECT_EQ(d.bias[1], -10);
  ASSERT_EQ(d.scale_count, 1);
  EXPECT_FLOAT_EQ(d.scale[0], 1.1f);
  // Empty lists become {0} and {1}; at most 100 values are kept.
  d = parsed("bias\nscale x\n");
  EXPECT_EQ(d.bias_count, 1);
  EXPECT_EQ(d.bias[0], 0);
  EXPECT_EQ(d.scale[0], 1);
  std::string many = "bias";
  for (int i = 0; i < 150; ++i) {
    many += ' ';
    many += std::to_string(i);
  }
  d = parsed((many + "\n").c_str());
  EXPECT_EQ(d.bias_count, 100);
  EXPECT_EQ(d.bias[99], 99);
}

TEST(SoundDefinitions, SoundtableLineUsesTheSourcesAndKeepsTheOldTableOnFailure) {
  FakeSources f;
  f.tables["@mine.table"] = builtin_sound_table(true);
  EngineSoundDef d = parsed("soundtable   @mine.table  \n", &f);
  EXPECT_EQ(d.table, builtin_sound_table(true));
  d = parsed("soundtable @missing.table\n", &f);
  EXPECT_EQ(d.table, builtin_sound_table(false));
}

TEST(SoundTables, ReadsRowsColumnsCellsAndRemaps) {
  FakeSources f;
  f.samples["a.raw"] = std::vector<float>(100, 0.5f);
  f.samples["b.raw"] = std::vector<float>(40, -0.5f);
  SoundTable* t = table_from(
      "SOUNDTABLE 2 2\n"
      "1000 8000\n"
      "0 1\n"
      "-1 1 a.raw\n"
      "0 1 2 3 -1 2 b.raw\n"
      "-7 5 -1 3.9 a.raw\n"
      "-1 4 b.raw\n",
      f);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows, 2);
  EXPECT_EQ(t->columns, 2);
  EXPECT_EQ(table_cell(*t, 1, 0).rpm, 8000);
  EXPECT_EQ(table_cell(*t, 1, 0).load, 0);
  EXPECT_EQ(table_cell(*t, 0, 0).remap_count, 0);
  const SoundCell& c = table_cell(*t, 0, 1);
  EXPECT_EQ(c.count, 40);
  EXPECT_EQ(c.pulses, 2);
  ASSERT_EQ(c.remap_count, 4);
  EXPECT_EQ(c.remap[2], 0);
  EXPECT_EQ(c.remap[3], 1);
  // Remap values are reduced to 0..K-1 even when negative; K is truncated.
  const SoundCell& n = table_cell(*t, 1, 0);
  EXPECT_EQ(n.pulses, 3);
  EXPECT_EQ(n.remap[0], 2);  // -7 mod 3
  EXPECT_EQ(n.remap[1], 2);
  free_sound_table(t);
}

TEST(SoundTables, RefusesWhatCantBeRead) {
  FakeSources f;
  f.samples["a.raw"] = std::vector<float>(100, 0.5f);
  const char* bad[] = {
      "SOUNDTABLE 1 1\n0\n0\n-1 0 a.raw\n",        // no pulses: would divide by zero
      "SOUNDTABLE 1 1\n0\n0\n-1 0.5 a.raw\n",      // below one pulse
      "SOUNDTABLE 1 1\n0\n0\n-1 -3 a.raw\n",
      "SOUNDTABLE 1 1\n0\n0\n1 x -1 1 a.raw\n",    // bad remap entry
      "SOUNDTABLE 1 1\n0\n0\n-1 1 missing.raw\n",  // sample not there
      "SOUNDTABLE 1 1\n0\n0\n-1 1\n",              // no sample named
      "SOUNDTABLE 2 1\n5000 1000\n0\n-1 1 a.raw\n-1 1 a.raw\n",  // rows descending
      "SOUNDTABLE 1 2\n0\n1 0\n-1 1 a.raw\n-1 1 a.raw\n",        // columns descending
      "SOUNDTABLE 2 1\n1000\n",                                   // a number missing
      "SOUNDTABLE 0 1\n",
      "SOUNDTABLE 100000 100000\n",  // no huge allocation
      "SOUNDTABLE 1 1\n0\n0\n-1 nan a.raw\n",
      "soundtable 1 1\n",
      "",
  };
  for (const char* text : bad) EXPECT_EQ(table_from(text, f), nullptr) << text;
  // Equal neighbours are allowed: the synthesiser weights them 1.
  SoundTable* t = table_from("SOUNDTABLE 2 1\n3000 3000\n0\n-1 1 a.raw\n-1 1 a.raw\n", f);
  EXPECT_TRUE(t);
  free_sound_table(t);
}

TEST(SoundSamples, SixteenBitLittleEndianScaledDown) {
  const unsigned char bytes[] = {0x00, 0x80, 0xff, 0x7f, 0x00, 0x40, 0x01};
  int count = 0;
  float* v = parse_sound_sample(bytes, sizeof bytes, &count);
  ASSERT_EQ(count, 3);  // the odd byte is dropped
  EXPECT_EQ(v[0], -1.0f);
  EXPECT_FLOAT_EQ(v[1], 32767 / 32768.0f);
  EXPECT_EQ(v[2], 0.5f);
  release(v);
  EXPECT_EQ(parse_sound_sample(bytes, 1, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(SoundDefinitions, FileCandidatesForABike) {
  char names[8][256];
  int n = engine_sound_candidates(nullptr, "@kx250f-red.png", "250f", names, 8);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(names[0], "@kx250f-red.braap");
  EXPECT_STREQ(names[1], "@kx250f.braap");
  EXPECT_STREQ(names[2], "@default250f.braap");
  // The sound name comes first; dots and dashes only count after the last "/".
  n = engine_sound_candidates("@bikes.v2/yz-125-blue.tga", "@other.png", "125", names, 8);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(names[0], "@bikes.v2/yz-125-blue.braap");
  EXPECT_STREQ(names[1], "@bikes.v2/yz-125.braap");
  EXPECT_STREQ(names[2], "@bikes.v2/yz.braap");
  EXPECT_STREQ(names[3], "@default125.braap");
  // A class without a default file has none.
  EXPECT_EQ(engine_sound_candidates(nullptr, "@x.png", "600", names, 8), 1);
  EXPECT_EQ(engine_sound_candidates(nullptr, nullptr, nullptr, names, 8), 0);
}


TEST_F(StockSounds, EveryClassLoadsItsGeneratedDefinition) {
  // One bike of each class; the generated default file of the class is found.
  const char* classes[] = {"50", "125", "250", "250f", "450f"};
  for (const char* c : classes) {
    int type = -1;
    for (int i = 0; i < bike_type_count && type < 0; ++i)
      if (strcmp(bike_types[i].bike_class, c) == 0) type = i;
    ASSERT_GE(type, 0) << c;
    EngineSoundDef d;
    load_engine_sound(d, type, nullptr);
    SCOPED_TRACE(c);
    ASSERT_TRUE(d.table);
    EXPECT_EQ(std::string(d.table->name), std::string("@sounds/") + c + ".soundtable");
    EXPECT_EQ(d.table->rows, 6);
    EXPECT_EQ(d.table->columns, 3);
    EXPECT_GT(d.bias_count, 1);
    EXPECT_NE(d.pipe_gain[0], 0);
    EXPECT_LT(d.low_torque, 0);
    EXPECT_GT(d.high_torque, 2);
    for (int r = 0; r < 6; ++r)
      for (int l = 0; l < 3; ++l) {
        const SoundCell& cell = table_cell(*d.table, r, l);
        EXPECT_EQ(cell.pulses, 4);
        EXPECT_EQ(cell.remap_count, 4);
        // Each recording holds four pulses of one firing period at the row's rpm.
        double firing = cell.rpm / 60.0 * d.firings_per_revolution;
        EXPECT_NEAR(cell.count / 4.0, 44100 / firing, 1.0);
      }
  }
  // The cache hands out one table per file.
  EngineSoundDef a, b;
  load_engine_sound(a, find_bike_type("cr125"), nullptr);
  load_engine_sound(b, find_bike_type("cr125"), nullptr);
  EXPECT_EQ(a.table, b.table);
  // An unknown sound name falls back to the class default.
  load_engine_sound(b, find_bike_type("cr125"), "@nothing-here.png");
  EXPECT_EQ(a.table, b.table);
}
