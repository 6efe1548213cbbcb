// Fonts and text layout.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_window.h"
#include "graphics/text.h"
#include "stock_data.h"

namespace {

// A 3-cell grid picture: separator magenta, cells of widths 4, 2 and 6 in one
// row 5 pixels high.
Picture grid_picture() {
  Picture p = {};
  EXPECT_TRUE(allocate_picture(p, 1 + 5 + 3 + 7, 8, 4));
  memset(p.pixels, 0, size_t(p.width) * size_t(p.height) * 4);
  auto mark = [&](int x, int y) {
    uint8_t* px = p.pixels + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
    px[0] = 255, px[1] = 0, px[2] = 255, px[3] = 255;
  };
  for (int x : {0, 5, 8, 15}) mark(x, 0);
  mark(0, 6);
  return p;
}

std::vector<TextQuad> layout(const Font& font, const char* text, int flags, float r = 0.2f, float g = 0.4f,
                             float b = 0.6f) {
  std::vector<TextQuad> quads;
  layout_text(font, r, g, b, 0.5f, text, flags,
              [](const TextQuad& q, void* c) { static_cast<std::vector<TextQuad>*>(c)->push_back(q); }, &quads);
  return quads;
}

Font test_font() {
  Font font = {};
  Picture p = grid_picture();
  EXPECT_TRUE(parse_font_grid(font, p, "ABC"));
  free_picture(p);
  font.loaded = true;
  return font;
}

}  // namespace

TEST(Fonts, GridCellsGiveRectanglesAdvancesAndTransparentSeparators) {
  Font font = {};
  Picture p = grid_picture();
  ASSERT_TRUE(parse_font_grid(font, p, "ABCD"));  // more characters than cells
  EXPECT_TRUE(font.has_glyph['A'] && font.has_glyph['C']);
  EXPECT_FALSE(font.has_glyph['D']);
  EXPECT_FLOAT_EQ(font.advance['A'], 4.0f / 5);
  EXPECT_FLOAT_EQ(font.advance['B'], 2.0f / 5);
  EXPECT_FLOAT_EQ(font.advance['C'], 6.0f / 5);
  EXPECT_FLOAT_EQ(font.advance['D'], font_default_advance);
  EXPECT_FLOAT_EQ(font.advance[' '], font_default_advance);
  EXPECT_FLOAT_EQ(font.rect['B'][0], 6.0f / 16);
  EXPECT_FLOAT_EQ(font.rect['B'][2], 8.0f / 16);
  EXPECT_FLOAT_EQ(font.rect['B'][1], 1.0f / 8);
  EXPECT_FLOAT_EQ(font.rect['B'][3], 6.0f / 8);
  EXPECT_EQ(p.pixels[3], 0);            // the corner separator is now clear
  EXPECT_EQ(p.pixels[5 * 4 + 3], 0);
  free_picture(p);

  Picture blank = {};
  ASSERT_TRUE(allocate_picture(blank, 8, 8, 4));
  memset(blank.pixels, 7, 8 * 8 * 4);  // every pixel equals the corner: no cell between boundaries
  blank.pixels[4] = 0;
  for (int y = 1; y < 8; ++y) blank.pixels[y * 32] = 0;
  EXPECT_FALSE(parse_font_grid(font, blank, "A"));
  free_picture(blank);
}

TEST(Fonts, EscapesSelectPaletteBoldAndReset) {
  Font font = test_font();
  struct Case {
    const char* text;
    int flags;
    float rgb[3];
  } cases[] = {
      {"\033[1;31mA", text_given_colour, {1, 0, 0}},         // bright red
      {"\033[31mA", text_given_colour, {0.75f, 0, 0}},
      {"\033[1mA", text_given_colour, {0.45f, 0.65f, 0.85f}},  // bold lifts the given colour
      {"\033[31m\033[mA", text_given_colour, {0.2f, 0.4f, 0.6f}},
      {"\033[1;31m\033[0mA", text_given_colour, {0.2f, 0.4f, 0.6f}},
      {"\033[41mA", text_given_colour, {0.2f, 0.4f, 0.6f}},  // background outside a shadow pass
      {"\033[41mA", text_given_colour | text_shadow_pass, {0.75f, 0, 0}},
      {"\033[31mA", text_given_colour | text_shadow_pass, {0.2f, 0.4f, 0.6f}},
      {"A", 2, {0, 0.75f, 0}},                                // palette green from the flags
      {"\033[1mA", 7, {1, 1, 1}},
      {"\033[1;30mA", 0, {0, 0, 0}},                          // bold black stays black
      {"\033[31mA", text_given_colour | text_no_escapes, {0.2f, 0.4f, 0.6f}},
  };
  for (const Case& c : cases) {
    std::vector<TextQuad> q = layout(font, c.text, c.flags);
    ASSERT_FALSE(q.empty()) << c.text;
    const TextQuad& last = q.back();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(last.rgba[k], c.rgb[k], 1e-6) << c.text << " channel " << k;
    EXPECT_FLOAT_EQ(last.rgba[3], 0.5f);
  }
  // Without escapes every character of the sequence takes its place.
  std::vector<TextQuad> plain = layout(font, "\033[31mA", text_given_colour | text_no_escapes);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FLOAT_EQ(plain[0].x0, 5 * font_default_advance);
}

TEST(Fonts, SpacingTabsLinesAndWidth) {
  Font font = test_font();
  float space = font.advance[' '];
  std::vector<TextQuad> q = layout(font, "  A B\tC\nA\rB", text_given_colour);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_FLOAT_EQ(q[0].x0, 0);  // leading blanks skipped
  EXPECT_FLOAT_EQ(q[1].x0, 0.8f + space);
  EXPECT_FLOAT_EQ(q[2].x0, 8 * space);  // the next multiple of 8 spaces
  EXPECT_FLOAT_EQ(q[2].y0, 0);
  EXPECT_FLOAT_EQ(q[3].y0, -1);  // line feed moves down and returns
  EXPECT_FLOAT_EQ(q[3].x0, 0);
  EXPECT_FLOAT_EQ(q[4].x0, 0);  // carriage return
  EXPECT_FLOAT_EQ(q[0].y1 - q[0].y0, 1);

  EXPECT_FLOAT_EQ(text_width(font, "A\tA"), 8 * space + 0.8f);  // a tab to the next multiple
  EXPECT_FLOAT_EQ(text_width(font, "AB\nCCC"), 3 * 1.2f);       // the wider line
  EXPECT_FLOAT_EQ(text_width(font, "\033[1;31mAB"), 1.2f);
  EXPECT_FLOAT_EQ(text_width(font, ""), 0);
  EXPECT_EQ(layout(font, "", 0).size(), 0u);
  EXPECT_EQ(layout(font, "   ", 0).size(), 0u);

  // The width is that of what is drawn, which starts at the first non-blank,
  // so centred and right-aligned texts with leading blanks land where meant.
  for (const char* text : {"  AB", "\tA", "\n\r A C", " \033[1mAB", "AB"}) {
    std::vector<TextQuad> drawn = layout(font, text, 0);
    ASSERT_FALSE(drawn.empty()) << text;
    EXPECT_FLOAT_EQ(text_width(font, text), drawn.back().x1) << text;
  }
  EXPECT_FLOAT_EQ(text_width(font, "   "), 0);
}

using StockFonts = StockData;

TEST_F(StockFonts, GeneratedFontsHaveEveryCharacter) {
  REQUIRE_GL();
  load_fonts();
  ASSERT_TRUE(g_text_font.loaded);
  EXPECT_NE(g_text_font.texture, 0u);
  EXPECT_EQ(g_text_font.pixels.pixels, nullptr);  // released after upload
  for (int c = '!'; c <= '~'; ++c) {
    EXPECT_TRUE(g_text_font.has_glyph[c]) << char(c);
    EXPECT_GT(g_text_font.advance[c], 0.05f) << char(c);
    EXPECT_LT(g_text_font.advance[c], 1.2f) << char(c);
  }
  EXPECT_GT(g_text_font.advance['W'], g_text_font.advance['i']);  // proportional
  for (const Font* f : {&g_numbers_font, &g_numbers_condensed_font}) {
    ASSERT_TRUE(f->loaded);
    EXPECT_NE(f->pixels.pixels, nullptr);  // kept for painting numbers
    for (int c = '0'; c <= '9'; ++c) EXPECT_TRUE(f->has_glyph[c]);
  }
  EXPECT_LT(g_numbers_condensed_font.advance['8'], g_numbers_font.advance['8']);

  // White text on black covers some pixels of its box and none outside.
  glViewport(0, 0, 320, 240);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 20, 0, 15, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glTranslatef(1, 7, 0);
  glScalef(2, 2, 1);
  draw_text(1, 1, 1, 1, "Hello", text_given_colour);
  std::vector<uint8_t> rgb = read_back(320, 240);
  float width = text_width("Hello") * 2;
  int x1 = int((1 + width) * 16), y_top = 240 - int(11 * 16), y_bottom = 240 - 7 * 16;
  RegionStats inside = region_stats(rgb, 320, 16, y_top, x1, y_bottom);
  RegionStats outside = region_stats(rgb, 320, x1 + 4, 0, 320, 240);
  EXPECT_GT(inside.mean[0], 20);
  EXPECT_GT(inside.deviation[0], 40);
  EXPECT_EQ(outside.mean[0], 0);
  free_fonts();
  EXPECT_FALSE(g_text_font.loaded);
}

TEST_F(StockFonts, AMissingFontDrawsNothing) {
  Font font = {};
  EXPECT_FALSE(load_font(font, "@no-such-font.png", "A", false, false));
  EXPECT_FALSE(font.loaded);
  draw_text(font, 1, 1, 1, 1, "A", text_given_colour);  // no font: nothing, no crash
}
