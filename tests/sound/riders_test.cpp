// Riders' engines in the sound stage: set up when a bike appears in a slot,
// heard at "Volume" when viewed and "Competitor Volume" otherwise, dropped
// when the slot empties; and the main loop's volume factor.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cstdlib>
#include <string>

#include "core/main_loop.h"
#include "data/files.h"
#include "data/settings.h"
#include "platform/audio.h"
#include "platform/options.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "sound/engine_sound.h"
#include "test_support.h"

namespace {

// Each test points the data directories at a fresh scratch directory, resets files, settings and
// options, and opens a world and the read-back device at 88320 Hz with 690 frames per read.
struct RiderSounds : testing::Test {
  void SetUp() override {
    std::string scratch = make_scratch_dir("riders");
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    setenv("ZQ_HOME", game_dir().c_str(), 1);
    reset_data_directories();
    free_file_index();
    settings_defaults(g_settings);
    set_options_text("");
    ASSERT_TRUE(create_world());
    ASSERT_TRUE(open_recording_audio(nullptr, 88320, 690));
  }
  // Undoes SetUp and also frees the sound cache and resets the global listener, so no tables or
  // listener position carry into the next test.
  void TearDown() override {
    close_engine_sounds();
    close_audio();
    destroy_world();
    free_sound_cache();
    set_options_text(nullptr);
    g_listener = {};
  }
  // Returns null if the bike can't be made; only a made bike is moved.
  BikeState* bike_at(int slot, float x, float z) {
    BikeState* bike = create_bike("crf450(2011)", slot, true, "1");
    if (bike) offset_bike(*bike, x, 0, z);
    return bike;
  }
  // Puts the listener at the origin with an identity rotation, so bikes placed along -z are
  // straight ahead.
  static void listen_from_origin() {
    float eye[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g_listener = {};
    place_listener(g_listener, eye, rotation, 0);
  }
  // Sums the two side levels of the slot's voice; the slot must already have a voice.
  static int volume_of(int slot) {
    int left, right;
    voice_levels(g_engine_sounds[slot].voice, &left, &right);
    return left + right;
  }
};

}  // namespace

TEST_F(RiderSounds, EnginesComeAndGoWithTheirBikes) {
  listen_from_origin();
  BikeState* viewed = bike_at(3, 0, -5);
  BikeState* other = bike_at(7, 0, -5);
  ASSERT_TRUE(viewed && other);
  // Called with level 1 and slot 3 as the viewed rider, which is why slot 3 is louder than slot 7.
  update_sounds(1, 3);
  EngineSound& e = g_engine_sounds[3];
  ASSERT_TRUE(e.active);
  ASSERT_TRUE(e.voice);
  EXPECT_STREQ(e.def.table->name, "@sounds/450f.soundtable");
  EXPECT_FALSE(g_engine_sounds[0].active);
  // The competitor is heard at 0.8 of the viewed rider's gain.
  int v3 = volume_of(3), v7 = volume_of(7);
  EXPECT_GT(v3, v7);
  EXPECT_GT(v7, 0);
  // Audio flows: after a few tics the engine is in the mix.
  int size = 0, loud = 0;
  // Each read is one tic of mixed audio; sounds are updated every fourth tic, and bytes more than
  // 8 from 128 count as sounding.
  for (int tic = 0; tic < 128; ++tic) {
    if (tic % 4 == 0) update_sounds(1, 3);
    const uint8_t* bytes = read_mixed(&size);
    for (int i = 0; i < size; ++i) loud += bytes[i] < 120 || bytes[i] > 136;
  }
  EXPECT_GT(loud, 1000);
  // Level 0 silences everything; an emptied slot drops its engine.
  update_sounds(0, 3);
  EXPECT_EQ(volume_of(3), 0);
  destroy_bike(*other);
  update_sounds(1, 3);
  EXPECT_FALSE(g_engine_sounds[7].active);
  EXPECT_EQ(g_engine_sounds[7].voice, nullptr);
}

TEST_F(RiderSounds, RidersOutOfHearingAreNotSynthesised) {
  listen_from_origin();
  // At 20000 away the slot still gets a voice but is marked not audible, and a second update
  // leaves its write position unchanged, so nothing is synthesised.
  ASSERT_TRUE(bike_at(5, 0, -20000));
  update_sounds(1, 0);
  EngineSound& e = g_engine_sounds[5];
  ASSERT_TRUE(e.voice);
  EXPECT_FALSE(e.audible);
  int before = e.write_position;
  update_sounds(1, 0);
  EXPECT_EQ(e.write_position, before);
  EXPECT_EQ(volume_of(5), 0);
}

TEST(SoundLevel, FromViewMenuAndPause) {
  // Orbit view gives 1, an open menu 0.25, and pause or the editor view 0.
  MainLoop loop = {};
  loop.view = ViewMode::orbit;
  loop.viewed_slot = 0;
  EXPECT_EQ(sound_level(loop), 1);
  loop.menu_open = true;
  EXPECT_EQ(sound_level(loop), 0.25f);  // not viewing an own bike
  loop.menu_open = false;
  loop.paused = true;
  EXPECT_EQ(sound_level(loop), 0);
  loop.paused = false;
  loop.view = ViewMode::editor;
  EXPECT_EQ(sound_level(loop), 0);
}

TEST_F(RiderSounds, OnlyTheLoudestEnginesAreMade) {
  listen_from_origin();
  int riders = max_heard_engines + 8;
  // Bikes sit at 5, 15, 25 and onward along -z, so lower slots are nearer; exactly
  // max_heard_engines are heard, with the nearest in and the farthest silent.
  for (int slot = 0; slot < riders; ++slot) ASSERT_TRUE(bike_at(slot, 0, -5.0f - 10 * slot));
  update_sounds(1, 0);
  int audible = 0;
  for (int slot = 0; slot < riders; ++slot) audible += g_engine_sounds[slot].audible;
  EXPECT_EQ(audible, max_heard_engines);
  EXPECT_TRUE(g_engine_sounds[0].audible);
  EXPECT_FALSE(g_engine_sounds[riders - 1].audible);
  EXPECT_EQ(volume_of(riders - 1), 0);
}
