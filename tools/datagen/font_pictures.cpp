/*
 * Renders bitmap-font grids. font_grid tries the requested pixel size and then smaller ones until
 * one row of glyph cells fits max_width. It then paints white texels, whose alpha is the glyph
 * coverage, into a picture with power-of-two sides and marks the cell edges with the separator
 * colour. add_font_pictures makes the three grids and adds them as PNGs only when all three
 * succeed.
 */
#include "font_pictures.h"

#include <cstdio>

#include "glyphs.h"

static int power_of_two_at_least(int n) {
  // Smallest power of two not below n; an n of 1 or less gives 1.
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

static const uint8_t separator[4] = {255, 0, 255, 255};

Pixels font_grid(const std::string& font_file, int pixel_size, double x_scale, const std::string& characters,
                 int max_width) {
  // Shrink the size until one row of cells fits the width.
  for (int size = pixel_size; size >= 8; size -= 2) {
    GlyphFace* face = open_glyph_face(font_file, size, x_scale);
    // A font that cannot be opened ends the search at once rather than trying smaller sizes.
    if (!face) return Pixels();
    int ascent = face_ascent(face), descent = face_descent(face);
    int cell_height = ascent + descent + 2;  // a pixel of room above and below
    std::vector<Glyph> glyphs;
    // Starts at 1 for the left separator column; each cell then adds its width plus one boundary
    // column.
    int total = 1;
    for (unsigned char c : characters) {
      glyphs.push_back(render_glyph(face, c));
      int ink = glyphs.back().left + glyphs.back().width;
      // The cell width is the larger of advance and ink extent, plus two pixels of room.
      int cell = (glyphs.back().advance > ink ? glyphs.back().advance : ink) + 2;
      total += cell + 1;
    }
    close_glyph_face(face);
    if (total > max_width) continue;

    Pixels p = make_pixels(power_of_two_at_least(total), power_of_two_at_least(cell_height + 2), 4);
    for (size_t i = 0; i < p.data.size(); i += 4) p.data[i] = p.data[i + 1] = p.data[i + 2] = 255;
    auto mark = [&](int x, int y) {
      for (int k = 0; k < 4; ++k) pixel_at(p, x, y)[k] = separator[k];
    };
    mark(0, 0);
    mark(0, cell_height + 1);
    int x0 = 0;
    // Row 0 holds separators and row 1 is padding, so the baseline sits ascent rows below them.
    int baseline = 1 + 1 + ascent;
    for (const Glyph& g : glyphs) {
      int ink = g.left + g.width;
      int cell = (g.advance > ink ? g.advance : ink) + 2;
      int x1 = x0 + cell + 1;
      mark(x1, 0);
      int pen = x0 + 2;
      for (int r = 0; r < g.height; ++r)
        for (int k = 0; k < g.width; ++k) {
          int x = pen + g.left + k, y = baseline - g.top + r;
          // Clips ink to the cell interior so it never overwrites a separator or the next cell.
          if (x <= x0 || x >= x1 || y < 1 || y > cell_height) continue;
          uint8_t* px = pixel_at(p, x, y);
          uint8_t a = g.coverage[size_t(r) * size_t(g.width) + size_t(k)];
          if (a > px[3]) px[3] = a;
        }
      x0 = x1;
    }
    return p;
  }
  fprintf(stderr, "zq_datagen: the characters don't fit %d pixels\n", max_width);
  return Pixels();
}

static std::string text_characters() {
  std::string s;
  for (char c = '!'; c <= '~'; ++c) s += c;
  return s;
}

bool add_font_pictures(ArchiveBuilder& archive) {
  Pixels text = font_grid(dejavu_font_file("DejaVuSans.ttf"), 32, 1.0, text_characters(), 2048);
  Pixels numbers = font_grid(dejavu_font_file("DejaVuSans-Bold.ttf"), 80, 1.0, "0123456789", 1024);
  Pixels condensed = font_grid(dejavu_font_file("DejaVuSans-Bold.ttf"), 80, 0.7, "0123456789", 1024);
  if (text.data.empty() || numbers.data.empty() || condensed.data.empty()) return false;
  add_member(archive, "font.png", png_bytes(text));
  add_member(archive, "numbers.png", png_bytes(numbers));
  add_member(archive, "numbers-condensed.png", png_bytes(condensed));
  return true;
}
