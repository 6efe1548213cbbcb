/*
 * Paints the title picture in three passes: a sky strip from sky_colour, with directions turning
 * from north toward east across the width, then three hill bands painted far to near so each
 * nearer ridge overwrites the one behind, then the name and subtitle over soft shadows. Text goes
 * through two glyph faces; if either cannot be opened, an empty picture comes back and
 * add_title_picture returns false.
 */
#include "title_picture.h"

#include <cmath>
#include <string>

#include "glyphs.h"
#include "sky_pictures.h"

namespace {

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A ridge line: height (fraction of the picture, from the top) at x.
double ridge(double x, double base, double a1, double f1, double a2, double f2, double phase) {
  // The second sine's phase is scaled by 2.7 so the two waves do not repeat together.
  return base + a1 * std::sin(x * f1 + phase) + a2 * std::sin(x * f2 + phase * 2.7);
}

void blend(Pixels& p, int x, int y, const double rgb[3], double alpha) {
  // Off-picture pixels and non-positive alpha are skipped, which clips glyphs that reach past the
  // edges.
  if (x < 0 || y < 0 || x >= p.width || y >= p.height || alpha <= 0) return;
  uint8_t* px = pixel_at(p, x, y);
  for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(px[c] + (rgb[c] * 255 - px[c]) * clamp01(alpha)));
}

// Draws a text with its baseline centred at (cx, baseline).
void draw_text(Pixels& p, GlyphFace* face, const std::string& text, int cx, int baseline, const double rgb[3],
               double alpha) {
  // Starting the pen half the total advance left of cx centres the whole string; a glyph's rows
  // begin top pixels above the baseline.
  int pen = cx - text_advance(face, text) / 2;
  for (unsigned char c : text) {
    Glyph g = render_glyph(face, c);
    for (int r = 0; r < g.height; ++r)
      for (int k = 0; k < g.width; ++k)
        blend(p, pen + g.left + k, baseline - g.top + r, rgb,
              alpha * g.coverage[size_t(r) * size_t(g.width) + size_t(k)] / 255.0);
    pen += g.advance;
  }
}

}  // namespace

Pixels title_picture(int width, int height) {
  Pixels p = make_pixels(width, height, 3);
  // Sky as seen looking north-east, slightly upward.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double u = (x + 0.5) / width * 2 - 1, v = (y + 0.5) / height * 2 - 1;
      double d[3] = {0.7 * u + 0.7, 0.35 - 0.5 * v, -0.7 + 0.7 * u}, rgb[3];
      sky_colour(d, rgb);
      blend(p, x, y, rgb, 1);
    }
  // Three layers of hills, far to near, then the dirt track with its ruts.
  const double layers[3][3] = {{0.52, 0.58, 0.50}, {0.45, 0.50, 0.30}, {0.55, 0.40, 0.26}};
  for (int layer = 0; layer < 3; ++layer)
    for (int x = 0; x < width; ++x) {
      double fx = double(x) / width;
      double top = ridge(fx, 0.62 + 0.07 * layer, 0.035, 7 + 3 * layer, 0.015, 23 + 5 * layer, layer * 1.9);
      // The near layer gets its own lower, steeper ridge instead of the shared formula.
      if (layer == 2) top = ridge(fx, 0.80, 0.06, 9.5, 0.01, 41, 0.4);
      for (int y = int(top * height); y < height; ++y) {
        // Depth is 0 at the ridge and 1 a quarter of the picture's height below it, darkening the
        // colour from 1.05 to 0.70 of the layer's tone.
        double depth = (double(y) / height - top) * 4;
        double rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = layers[layer][c] * (1.05 - 0.35 * clamp01(depth));
        // Thin diagonal stripes, 2 in every 23 units along x * 0.37 + y * 1.3, darken to look like
        // ruts.
        if (layer == 2 && std::fmod(x * 0.37 + y * 1.3, 23.0) < 2.0) {
          for (double& v : rgb) v *= 0.82;  // tyre ruts
        }
        blend(p, x, y, rgb, 1);
      }
    }

  // At 512 pixels high the faces are 153 and 46 pixels.
  GlyphFace* big = open_glyph_face(dejavu_font_file("DejaVuSans-Bold.ttf"), height * 30 / 100, 1.0);
  GlyphFace* small = open_glyph_face(dejavu_font_file("DejaVuSans-Bold.ttf"), height * 9 / 100, 1.0);
  if (!big || !small) {
    close_glyph_face(big);
    close_glyph_face(small);
    return Pixels();
  }
  const double shadow[3] = {0.05, 0.05, 0.08}, white[3] = {1, 1, 1}, orange[3] = {1.0, 0.55, 0.08};
  int cx = width / 2;
  int title_base = height * 44 / 100, sub_base = height * 57 / 100;
  // At 512 pixels high the offset is 6; nine copies at 0.3 alpha in a 3 x 3 grid, centred down and
  // right by the offset, build up a blurred shadow.
  int offset = height / 100 + 1;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      draw_text(p, big, "ZQ", cx + offset + dx * offset, title_base + offset + dy * offset, shadow, 0.3);
  draw_text(p, big, "ZQ", cx, title_base, orange, 1);
  draw_text(p, small, "SIMULATOR", cx + offset, sub_base + offset, shadow, 0.6);
  draw_text(p, small, "SIMULATOR", cx, sub_base, white, 1);
  close_glyph_face(big);
  close_glyph_face(small);
  return p;
}

bool add_title_picture(ArchiveBuilder& archive) {
  Pixels p = title_picture(1024, 512);
  if (p.data.empty()) return false;
  add_member(archive, "title.png", png_bytes(p));
  return true;
}
