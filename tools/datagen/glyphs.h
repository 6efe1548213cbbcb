// Text rendered with FreeType from the fonts of a Debian font package
// (fonts-dejavu-core), for the font grids and the title picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One face at one pixel size, optionally squeezed horizontally.
struct GlyphFace;

// Null (with a message on stderr) when the font file can't be opened.
GlyphFace* open_glyph_face(const std::string& file, int pixel_size, double x_scale);
void close_glyph_face(GlyphFace* face);

// Line metrics in pixels.
int face_ascent(const GlyphFace* face);
int face_descent(const GlyphFace* face);  // positive, below the baseline

// A rendered character: coverage bytes (rows top to bottom) placed relative
// to the pen on the baseline, and the pen advance.
struct Glyph {
  int width = 0, height = 0;
  int left = 0, top = 0;  // bitmap origin: pen.x + left, baseline - top
  int advance = 0;
  std::vector<uint8_t> coverage;
};

Glyph render_glyph(GlyphFace* face, unsigned character);

// The pen advance of a text.
int text_advance(GlyphFace* face, const std::string& text);

std::string dejavu_font_file(const char* name);
