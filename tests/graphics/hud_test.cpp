// The HUD's texts and the tachometer needle.
#include <gtest/gtest.h>

#include <string>

#include "graphics/hud.h"
#include "graphics/text.h"
#include "race/session.h"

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
