// The HUD's texts and the tachometer needle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/hud.h"
#include "graphics/text.h"
#include "race/session.h"
#include "sim/suspension.h"
#include "sim/world.h"
#include "track/timing_gates.h"

namespace {

void emit_nothing(const TextQuad&, void*) {}

// Two riders: slot 3 leads slot 5 by 2.5 s at their last common gate.
void two_riders() {
  for (RiderTiming& t : g_race.timing) clear_rider_timing(t);
  g_race.time_trial = false;
  set_timing(g_race.timing[3], 0, 1000);
  set_timing(g_race.timing[3], 1, 2000);
  g_race.timing[3].position = 2;
  set_timing(g_race.timing[5], 0, 1320);
  g_race.timing[5].position = 1;
  g_race.order[0] = {3, 2, 2000};
  g_race.order[1] = {5, 1, 1320};
  g_race.running_count = 2;
}

}  // namespace

TEST(Hud, TachometerNeedle) {
  EXPECT_FLOAT_EQ(tachometer_angle(0), -135);
  EXPECT_FLOAT_EQ(tachometer_angle(8000), 0);
  EXPECT_FLOAT_EQ(tachometer_angle(16000), 135);
}

TEST(Hud, PitboardTexts) {
  two_riders();
  char text[64];
  pitboard_place_text(5, text, sizeof text);
  EXPECT_STREQ(text, "L1 P2");
  ASSERT_TRUE(pitboard_gap_text(5, text, sizeof text));
  EXPECT_STREQ(text, "+2.5 ");
  // The leader compares with the second.
  ASSERT_TRUE(pitboard_gap_text(3, text, sizeof text));
  EXPECT_STREQ(text, "-2.5 ");
  // Alone, the leader has nobody to compare with.
  g_race.running_count = 1;
  EXPECT_FALSE(pitboard_gap_text(3, text, sizeof text));
  g_race.time_trial = true;
  pitboard_place_text(3, text, sizeof text);
  EXPECT_STREQ(text, "P1");
  g_race.time_trial = false;
  lap_clock_text(128 * 95 + 64, text, sizeof text);
  EXPECT_STREQ(text, "1:35.5");
  for (RiderTiming& t : g_race.timing) free_rider_timing(t);
  g_race.running_count = 0;
}

TEST(Hud, BytesBeyondAsciiStayInsideTheFont) {
  Font font = {};
  font.loaded = true;
  for (int k = 0; k < font_glyph_count; ++k) font.advance[k] = font_default_advance;
  std::string text;
  for (int c = 1; c < 256; ++c) text += char(c);
  EXPECT_GE(layout_text(font, 1, 1, 1, 1, text.c_str(), 0, emit_nothing, nullptr), 0);
  EXPECT_GT(text_width(font, "\xff\xfe\x80"), 0);
}

namespace {

// Four checkpoints, both laps in checkpoint order: index 5 is the second
// checkpoint of lap 2, index 9 the same checkpoint a lap later.
void square_course() {
  g_timing = {};
  g_timing.checkpoint_count = 4;
  for (int k = 0; k < 8; ++k) g_timing.laps[k] = k % 4;
  g_timing.first_lap_length = g_timing.normal_lap_length = 4;
}

}  // namespace

TEST(Hud, LappingWarningNamesRidersALapAheadCloseBehind) {
  square_course();
  for (RiderTiming& t : g_race.timing) clear_rider_timing(t);
  g_race.time_trial = false;
  // Slot 5 (the viewer) passed index 5 at tic 10000.
  const int mine = 10000;
  for (int i = 0; i <= 5; ++i) set_timing(g_race.timing[5], i, mine - (5 - i) * 1000);
  g_race.timing[5].position = 6;
  struct Ahead {
    int slot;
    const char* number;
    int position;
    int tic_at_9;  // -1: not passed
  } ahead[] = {
      {3, "7", 10, mine + 256},       // a lap ahead, 2 s behind on the track: shown
      {4, "12", 11, mine + 5 * 128},  // a lap ahead but 5 s behind: not shown
      {6, "99", 7, -1},               // the same lap: never a lapping rider
      {8, "123456", 10, mine},        // a lap ahead, level: shown, number cut to five characters
  };
  int k = 0;
  for (const Ahead& a : ahead) {
    for (int i = 0; i < a.position; ++i) set_timing(g_race.timing[a.slot], i, i == 9 ? a.tic_at_9 : 100 + i);
    g_race.timing[a.slot].position = a.position;
    g_bikes[a.slot].occupied = true;
    snprintf(g_bikes[a.slot].number_text, sizeof g_bikes[a.slot].number_text, "%s", a.number);
    g_race.order[k++] = {a.slot, a.position, 0};
  }
  g_race.order[k++] = {5, 6, mine};
  g_race.running_count = k;

  char text[1024];
  ASSERT_TRUE(lapping_warning_text(5, mine + 128, text, sizeof text));
  EXPECT_STREQ(text, " 7 (2.0)  12345 (0.0) ");
  // Long after our last gate the warning is stale.
  EXPECT_FALSE(lapping_warning_text(5, mine + 16 * 128, text, sizeof text));
  EXPECT_STREQ(text, "");
  // A small buffer keeps whole entries only.
  char small[12];
  ASSERT_TRUE(lapping_warning_text(5, mine, small, sizeof small));
  EXPECT_STREQ(small, " 7 (2.0) ");
  // The leader is lapped by nobody; an untimed track warns of nothing.
  EXPECT_FALSE(lapping_warning_text(3, mine, text, sizeof text));
  g_timing.checkpoint_count = 0;
  EXPECT_FALSE(lapping_warning_text(5, mine, text, sizeof text));

  for (const Ahead& a : ahead) g_bikes[a.slot].occupied = false;
  for (RiderTiming& t : g_race.timing) free_rider_timing(t);
  g_race.running_count = 0;
  g_timing = {};
}

TEST(Hud, LeanIsMeasuredFromTheGroundNormalAboutTheForwardAxis) {
  const float forward[3] = {0, 0, -1};
  const float flat[3] = {0, 1, 0};
  const float s = std::sin(0.5f), c = std::cos(0.5f);
  struct Case {
    const char* what;
    float up[3];
    float normal[3];
    float lean;
  } cases[] = {
      {"upright on flat ground", {0, 1, 0}, {0, 1, 0}, 0},
      {"leaning right", {s, c, 0}, {0, 1, 0}, 0.5f},
      {"leaning left", {-s, c, 0}, {0, 1, 0}, -0.5f},
      {"upright on a bank leaning left", {0, 1, 0}, {s, c, 0}, -0.5f},
      {"pitched up a slope, still upright", {0, c, s}, {0, c, s}, 0},
      {"lying on its right side", {1, 0, 0}, {0, 1, 0}, 1.5707963f},
  };
  for (const Case& k : cases) EXPECT_NEAR(lean_from_normal(k.up, forward, k.normal), k.lean, 1e-5) << k.what;
  // A degenerate forward axis gives no lean rather than NaN.
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(lean_from_normal(flat, zero, flat), 0);
  EXPECT_EQ(lean_arc_segments(0), 2);
  EXPECT_EQ(lean_arc_segments(-1.0f), 11);
}

TEST(Hud, SuspensionRingClearsWhenItWraps) {
  static SuspensionRing ring;
  ring = {};
  SuspensionGraph v = {0.25f, 3, 0.5f, 0.75f, -2, NAN};
  for (int k = 0; k < suspension_graph_samples; ++k) add_suspension_sample(ring, v);
  EXPECT_EQ(ring.next, suspension_graph_samples);
  EXPECT_EQ(ring.shock_speed_low[7], 0);  // non-finite values draw as 0
  v.fork_position = 0.5f;
  add_suspension_sample(ring, v);
  EXPECT_EQ(ring.next, 1);
  EXPECT_EQ(ring.fork_position[0], 0.5f);
  EXPECT_EQ(ring.fork_position[1], 0);
}
