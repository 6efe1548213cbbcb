// The software mixer: levels, the channel limit, click-free level changes,
// voice buffers and the read-back device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/audio.h"
#include "platform/options.h"

namespace {

struct MixerFixture : testing::Test {
  Mixer* mixer = nullptr;
  void make(int rate, bool stereo, int limit = 16) { mixer = create_mixer(rate, stereo, limit); }
  void TearDown() override { destroy_mixer(mixer); }
  std::vector<uint8_t> mix(int frames) {
    std::vector<uint8_t> out(size_t(frames) * (mixer_stereo(mixer) ? 2 : 1));
    mix_fragment(mixer, out.data(), frames);
    return out;
  }
};

std::vector<uint8_t> ramp(int n) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t(i);
  return v;
}

}  // namespace

TEST(MixLevels, ContributionTableAndLevelsFromVolumeAndPan) {
  EXPECT_EQ(level_contribution(31, 255), 31 * 126 / 32);
  EXPECT_EQ(level_contribution(31, 128), 0);
  EXPECT_EQ(level_contribution(31, 129), 0);
  EXPECT_EQ(level_contribution(31, 127), 0);
  EXPECT_EQ(level_contribution(31, 1), -(31 * 126 / 32));
  EXPECT_EQ(level_contribution(31, 0), -(127 * 31 / 32));
  EXPECT_EQ(level_contribution(1, 255), 3);
  EXPECT_EQ(level_contribution(0, 255), 0);
  // A centred voice at full volume: 15 a side; a mono one: 31.
  EXPECT_EQ(left_level(32767, 0), 15);
  EXPECT_EQ(right_level(32767, 0), 15);
  EXPECT_EQ(left_level(32767, -32768), 31);
  EXPECT_EQ(right_level(32767, -32768), 0);
  EXPECT_EQ(right_level(32767, 32767), 31);
  EXPECT_EQ(left_level(1023, -32768), 0);  // below 1024 nothing is heard
  EXPECT_EQ(left_level(1024, -32768), 0 + (65535LL * 1024 >> 26));
}

TEST(MixLevels, FragmentsAhead) {
  EXPECT_EQ(fragments_ahead(125), 8);
  EXPECT_EQ(fragments_ahead(1000), 32);
  EXPECT_EQ(fragments_ahead(0), 1);
  EXPECT_EQ(fragments_ahead(-5), 1);
}

TEST_F(MixerFixture, PlaybackRateStepsThroughTheBuffer) {
  make(22050, false);
  std::vector<uint8_t> data = ramp(256);
  Voice* v = create_voice(mixer, 256, data.data(), 0);
  ASSERT_TRUE(v);
  set_looping(v, true);
  start_voice(v);
  mix(10);
  EXPECT_EQ(play_position(v), 10);  // one byte a frame at the output rate
  set_frequency(v, 44100);
  mix(10);
  EXPECT_EQ(play_position(v), 30);  // every other byte at twice the rate
  mix(120);
  EXPECT_EQ(play_position(v), (30 + 240) % 256);  // loops round
}

TEST_F(MixerFixture, OutputIsTheSumOfContributionsAtTheVoicesLevels) {
  make(22050, false);
  std::vector<uint8_t> data(64, 170);
  Voice* a = create_voice(mixer, 64, data.data(), 0);
  Voice* b = create_voice(mixer, 64, data.data(), 0);
  set_looping(a, true);
  set_looping(b, true);
  start_voice(a);
  start_voice(b);
  std::vector<uint8_t> out = mix(8);
  EXPECT_EQ(out[3], 128 + 2 * level_contribution(31, 170));
  // Clipped at the byte's range.
  std::vector<uint8_t> loud(64, 255);
  write_voice(a, 64, loud.data(), 0);
  write_voice(b, 64, loud.data(), 0);
  EXPECT_EQ(mix(8)[2], 255);
}

TEST_F(MixerFixture, OneShotVoiceStopsAtTheEndAndLeavesTheMix) {
  make(22050, false);
  std::vector<uint8_t> data(100, 255);
  Voice* v = create_voice(mixer, 100, data.data(), 0);
  start_voice(v);
  EXPECT_EQ(play_position(v), 0);  // a restart is pending
  mix(60);
  EXPECT_EQ(play_position(v), 60);
  std::vector<uint8_t> out = mix(60);
  EXPECT_GT(out[39], 128);
  EXPECT_EQ(out[40], 128);  // silent past its end
  EXPECT_FALSE(voice_playing(v));
  EXPECT_EQ(play_position(v), 0);
  start_voice(v);  // can be played again from the start
  mix(5);
  EXPECT_EQ(play_position(v), 5);
  stop_voice(v);
  EXPECT_EQ(mix(5)[0], 128);
  EXPECT_EQ(play_position(v), 0);
}

TEST_F(MixerFixture, ChannelLimitHearsOnlyTheLoudestSides) {
  make(22050, true, 16);
  std::vector<uint8_t> data(64, 132);
  std::vector<Voice*> voices;
  for (int i = 0; i < 20; ++i) {
    Voice* v = create_voice(mixer, 64, data.data(), 0);
    set_looping(v, true);
    set_pan(v, -32768);  // all on the left at level 31
    start_voice(v);
    voices.push_back(v);
  }
  mix(4);  // level changes settle within a fragment
  std::vector<uint8_t> out = mix(4);
  EXPECT_EQ(out[2] - 128, 16 * level_contribution(31, 132));  // 16 of the 20 heard
  EXPECT_EQ(out[3], 128);
  // The quieter voice drops down the order; the sixteen loudest are still the full ones.
  set_volume(voices[0], 16384);
  mix(4);
  out = mix(4);
  EXPECT_EQ(out[2] - 128, 16 * level_contribution(31, 132));
  // Of 16 allowed sides, centred voices use two each.
  for (Voice* v : voices) set_pan(v, 0);
  mix(4);
  out = mix(4);
  int level = left_level(32767, 0);
  EXPECT_EQ(out[2] - 128, 8 * level_contribution(level, 132));
  EXPECT_EQ(out[3] - 128, 8 * level_contribution(level, 132));
}

TEST_F(MixerFixture, LevelChangeWaitsForAMidpointCrossing) {
  make(22050, false);
  // A square wave: 200 for 8 bytes, 56 for 8.
  std::vector<uint8_t> data(16);
  for (int i = 0; i < 16; ++i) data[size_t(i)] = i < 8 ? 200 : 56;
  Voice* v = create_voice(mixer, 16, data.data(), 0);
  set_looping(v, true);
  start_voice(v);
  mix(4);  // now 4 bytes into the high half
  set_volume(v, 16384);
  int low = left_level(16384, -32768);
  std::vector<uint8_t> out = mix(8);
  EXPECT_EQ(out[0] - 128, level_contribution(31, 200));   // old level until the crossing
  EXPECT_EQ(out[3] - 128, level_contribution(31, 200));
  EXPECT_EQ(out[4] - 128, level_contribution(low, 56));   // new level from the crossing on
}

TEST_F(MixerFixture, LevelChangeOnAConstantSignalTakesEffectNextFragment) {
  make(22050, false);
  std::vector<uint8_t> data(32, 220);
  Voice* v = create_voice(mixer, 32, data.data(), 0);
  set_looping(v, true);
  start_voice(v);
  mix(8);
  set_volume(v, 8192);
  EXPECT_EQ(mix(8)[7] - 128, level_contribution(31, 220));  // no crossing in this fragment
  EXPECT_EQ(mix(8)[0] - 128, level_contribution(left_level(8192, -32768), 220));
}

TEST_F(MixerFixture, WritesWrapAndKeepTheLastBufferLength) {
  make(22050, false);
  Voice* v = create_voice(mixer, 32768, nullptr, 0);
  ASSERT_TRUE(v);
  set_looping(v, true);
  start_voice(v);
  std::vector<uint8_t> big(40000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 1);
  write_voice(v, 40000, big.data(), 100);
  // Byte i of the data lands at (100 + i) mod 32768; only the last 32768 remain.
  std::vector<uint8_t> expect(32768);
  for (size_t i = 40000 - 32768; i < 40000; ++i) expect[(100 + i) % 32768] = big[i];
  set_volume(v, 32767);
  std::vector<uint8_t> out = mix(32768);
  for (int i : {0, 99, 100, 7331, 7332, 20000, 32767})
    EXPECT_EQ(out[size_t(i)] - 128, level_contribution(31, expect[size_t(i)])) << i;
  // Negative offsets wrap the other way.
  uint8_t three[3] = {1, 2, 3};
  write_voice(v, 3, three, -1);
  start_voice(v);
  out = mix(2);
  EXPECT_EQ(out[0] - 128, level_contribution(31, 2));
  EXPECT_EQ(out[1] - 128, level_contribution(31, 3));
}

TEST_F(MixerFixture, ResamplingLongBuffersToHighRates) {
  make(88320, true);
  std::vector<uint8_t> data = ramp(32768);
  // 32768 x 88320 does not fit 32 bits.
  Voice* v = create_voice(mixer, 32768, data.data(), 22050);
  ASSERT_TRUE(v);
  start_voice(v);
  set_pan(v, -32768);
  std::vector<uint8_t> out = mix(131072);
  EXPECT_TRUE(voice_playing(v));  // 32768 * 88320 / 22050 = 131254 bytes long
  // Nearest sample: output frame i plays source byte i * 22050 / 88320.
  EXPECT_EQ(out[2 * 100000] - 128, level_contribution(31, uint8_t(100000LL * 22050 / 88320)));
  EXPECT_EQ(create_voice(mixer, 0, data.data(), 0), nullptr);
  EXPECT_EQ(create_voice(mixer, -5, data.data(), 0), nullptr);
}

TEST_F(MixerFixture, CopiesShareTheBufferAndOutliveTheOriginal) {
  make(22050, true);
  std::vector<uint8_t> data(16, 240);
  Voice* a = create_voice(mixer, 16, data.data(), 0);
  set_looping(a, true);
  set_volume(a, 20000);
  set_pan(a, 1000);
  Voice* b = copy_voice(a);
  int la, ra, lb, rb;
  voice_levels(a, &la, &ra);
  voice_levels(b, &lb, &rb);
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ra, rb);
  EXPECT_FALSE(voice_playing(b));
  destroy_voice(a);
  start_voice(b);
  EXPECT_EQ(mix(4)[1] - 128, level_contribution(rb, 240));
}

TEST(ReadbackDevice, GivesOneTicOfStereoPerRead) {
  set_options_text("");
  ASSERT_TRUE(open_recording_audio(nullptr, 88320, 690));
  EXPECT_FALSE(open_recording_audio(nullptr, 88320, 690));  // already open
  EXPECT_FALSE(open_audio(nullptr));
  Voice* v = create_voice(audio_mixer(), 100, nullptr, 0);
  set_looping(v, true);
  start_voice(v);
  int size = 0;
  const uint8_t* mixed = read_mixed(&size);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(size, 1380);
  EXPECT_EQ(play_position(v), 690 % 100);
  destroy_voice(v);
  close_audio();
  EXPECT_FALSE(audio_open());
  EXPECT_EQ(read_mixed(&size), nullptr);
  set_options_text(nullptr);
}

TEST(SystemDevice, OpensOnTheDummyDriverAndPlaysOnItsOwnThread) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  set_options_text("[sound-rate:44100][sound-channels:8]");
  ASSERT_TRUE(open_audio(nullptr));
  EXPECT_EQ(mixer_rate(audio_mixer()), 44100);
  EXPECT_EQ(read_mixed(nullptr), nullptr);
  Voice* v = create_voice(audio_mixer(), 1000, nullptr, 0);
  set_looping(v, true);
  start_voice(v);
  set_volume(v, 1000);
  write_voice(v, 3, reinterpret_cast<const uint8_t*>("abc"), 10);
  destroy_voice(v);
  close_audio();
  EXPECT_FALSE(audio_open());
  set_options_text("[waveout:off]");
  EXPECT_FALSE(open_audio(nullptr));  // the option turns the device off
  set_options_text(nullptr);
}
