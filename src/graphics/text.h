// Bitmap fonts and the text routine every menu and overlay uses: colour
// escapes, tabs, several lines, shadowed, centred and right-aligned forms.
// Text is drawn at the current origin, one unit per line height; the first
// line spans y = 0 ... 1 and further lines go downward.
#pragma once
#include <cstdint>

#include "data/pixels.h"

constexpr int font_glyph_count = 256;
constexpr float font_default_advance = 0.6666667f;  // characters without a glyph

struct Font {
  bool loaded;
  unsigned texture;  // 0 for fonts kept only as pixels
  Picture pixels;    // the number fonts keep theirs (rider numbers on bikes)
  bool has_glyph[font_glyph_count];
  float rect[font_glyph_count][4];  // left, top, right, bottom, fractions of the picture
  float advance[font_glyph_count];  // glyph width / glyph height
};

extern Font g_text_font;               // "@font.png": "!" ... "~"
extern Font g_numbers_font;            // "@numbers.png": "0" ... "9"
extern Font g_numbers_condensed_font;  // "@numbers-condensed.png"

// Reads the cell grid of a font picture (RGBA or RGB, level 0): the top-left
// pixel is the separator colour, separators in the top row bound columns and
// in the left column bound rows; glyphs take the cells in order. Separator
// pixels become transparent (RGBA pictures). False when no cell is found.
bool parse_font_grid(Font& font, Picture& picture, const char* characters);

// Loads a font picture; the text font is uploaded and its pixels released,
// number fonts keep their pixels. Shows "Can't open font '%.512s'" on failure.
bool load_font(Font& font, const char* name, const char* characters, bool upload, bool keep_pixels);
void free_font(Font& font);

void load_fonts();
void free_fonts();

// Flags of draw_text.
constexpr int text_palette_mask = 15;   // palette colour unless text_given_colour
constexpr int text_given_colour = 16;
constexpr int text_shadow_pass = 32;
constexpr int text_no_escapes = 64;

// One glyph quad as laid out: corners in text units, texture rectangle, colour.
struct TextQuad {
  float x0, y0, x1, y1;
  float s0, t0, s1, t1;
  float rgba[4];
};

// The 16 escape colours: codes 0-7 at 0.75, their bold forms (+8) at 1.0.
void text_palette_colour(int index, float rgba[4]);

// Lays out the text as draw_text would, calling emit per quad; returns the
// number of quads.
int layout_text(const Font& font, float r, float g, float b, float a, const char* text, int flags,
                void (*emit)(const TextQuad& quad, void* context), void* context);

void draw_text(const Font& font, float r, float g, float b, float a, const char* text, int flags);
void draw_text(float r, float g, float b, float a, const char* text, int flags);

// Width in line heights: escapes skipped, tabs to multiples of 8 spaces, the
// widest line.
float text_width(const Font& font, const char* text);
float text_width(const char* text);

// Shadowed forms: a black shadow at half alpha offset by (0.0625, -0.0625),
// then the text in the given colour.
void draw_shadowed_text(float r, float g, float b, float a, const char* text);
void draw_grey_text(float a, const char* text);  // shadowed, 0.75 grey
// Centred between x0 and x1 (of the current origin), with or without shadow.
void draw_centred_text(float x0, float x1, float r, float g, float b, float a, const char* text, bool shadow);
// Right-aligned at x, shadowed.
void draw_right_text(float x, float r, float g, float b, float a, const char* text);
