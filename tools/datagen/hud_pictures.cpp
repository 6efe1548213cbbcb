#include "hud_pictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "glyphs.h"
#include "picture_bytes.h"

namespace {

constexpr double pi = 3.14159265358979;

void blend(Pixels& p, int x, int y, const uint8_t rgb[3], double alpha) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height || alpha <= 0) return;
  uint8_t* c = pixel_at(p, x, y);
  alpha = std::min(alpha, 1.0);
  for (int k = 0; k < 3; ++k) c[k] = uint8_t(c[k] + (rgb[k] - c[k]) * alpha);
  if (p.channels == 4) c[3] = uint8_t(std::max<double>(c[3], 255 * alpha));
}

// Text centred on (cx, cy) (the middle of the line), in one colour.
void draw_label(Pixels& p, GlyphFace* face, const std::string& text, int cx, int cy, const uint8_t rgb[3]) {
  int x = cx - text_advance(face, text) / 2;
  int baseline = cy + (face_ascent(face) - face_descent(face)) / 2;
  for (unsigned char ch : text) {
    Glyph g = render_glyph(face, ch);
    for (int j = 0; j < g.height; ++j)
      for (int i = 0; i < g.width; ++i)
        blend(p, x + g.left + i, baseline - g.top + j, rgb, g.coverage[size_t(j) * size_t(g.width) + size_t(i)] / 255.0);
    x += g.advance;
  }
}

// The dial: a dark face, ticks every 1000 rpm from -135 deg (0) to +135 deg
// (16000), numbers every 2000, and a red band from 13000.
Pixels tach(GlyphFace* face) {
  const int n = 256;
  Pixels p = make_pixels(n, n, 4);
  const uint8_t rim[3] = {200, 200, 205}, dial[3] = {22, 22, 26}, white[3] = {240, 240, 240}, red[3] = {220, 30, 20};
  double c = (n - 1) / 2.0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double r = std::hypot(x - c, y - c) / c;
      if (r <= 1.0) blend(*&p, x, y, r > 0.94 ? rim : dial, std::min(1.0, (1.0 - r) * c + 0.5));
      double a = std::atan2(x - c, c - y);  // clockwise from straight up
      double rpm = (a / (2 * pi) + 0.375) / 0.000046875;
      if (r > 0.72 && r < 0.9 && rpm >= 13000 && rpm <= 16000) blend(p, x, y, red, 0.85);
    }
  for (int k = 0; k <= 16; ++k) {
    double a = (k * 1000 * 0.000046875 - 0.375) * 2 * pi;
    double inner = k % 2 == 0 ? 0.72 : 0.8;
    for (double r = inner; r < 0.92; r += 0.004)
      for (double w = -0.012; w <= 0.012; w += 0.004) {
        double aa = a + w / r;
        blend(p, int(std::lround(c + std::sin(aa) * r * c)), int(std::lround(c - std::cos(aa) * r * c)), white, 1);
      }
    if (k % 2 == 0)
      draw_label(p, face, std::to_string(k), int(c + std::sin(a) * 0.56 * c), int(c - std::cos(a) * 0.56 * c), white);
  }
  draw_label(p, face, "x1000", int(c), int(c + 0.45 * c), white);
  return p;
}

// Gear g sits in the cell (g mod 3, g / 3). The gearbox counts from 0 for
// first gear (there is no neutral), so cell g reads g + 1.
Pixels shifter(GlyphFace* face) {
  // Cells of a third of a 256-texel square, so the picture's sides stay powers of two.
  const int side = 256;
  const float cell = side / 3.0f;
  Pixels p = make_pixels(side, side, 4);
  const uint8_t box[3] = {20, 20, 24}, yellow[3] = {250, 210, 40};
  const char* labels[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int g = 0; g < 9; ++g) {
    int x0 = int((g % 3) * cell), y0 = int((g / 3) * cell), n = int(cell);
    for (int y = 5; y < n - 5; ++y)
      for (int x = 5; x < n - 5; ++x) blend(p, x0 + x, y0 + y, box, 0.8);
    draw_label(p, face, labels[g], x0 + n / 2, y0 + n / 2, yellow);
  }
  return p;
}

// A white board with a black frame in the rows the HUD shows (0.1875 ... 0.875).
Pixels pitboard() {
  const int w = 256, h = 256;
  Pixels p = make_pixels(w, h, 4);
  const uint8_t white[3] = {245, 245, 240}, black[3] = {15, 15, 15};
  int top = int(0.1875 * h), bottom = int(0.875 * h);
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < w; ++x) {
      bool edge = y < top + 5 || y >= bottom - 5 || x < 5 || x >= w - 5;
      blend(p, x, y, edge ? black : white, 0.92);
    }
  return p;
}

}  // namespace

bool add_hud_pictures(ArchiveBuilder& archive) {
  GlyphFace* face = open_glyph_face(dejavu_font_file("DejaVuSans-Bold.ttf"), 26, 1.0);
  if (!face) return false;
  add_member(archive, "tach.png", png_bytes(tach(face)));
  close_glyph_face(face);
  face = open_glyph_face(dejavu_font_file("DejaVuSans-Bold.ttf"), 56, 1.0);
  if (!face) return false;
  add_member(archive, "shifter.png", png_bytes(shifter(face)));
  close_glyph_face(face);
  add_member(archive, "pitboard.png", png_bytes(pitboard()));
  return true;
}
