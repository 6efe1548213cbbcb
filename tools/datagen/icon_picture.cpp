/*
 * Draws the desktop icon as an RGBA picture and writes it as a PNG file. icon_picture shades each
 * pixel inside a circle as dirt below a wavy crest line or as sky above it, darkens a thin rim,
 * and composites the result with paint so that the badge's edge fades to transparent. It then
 * draws the two letters twice with the same glyph face: first a faint offset shadow, then the
 * orange text on top. If the font cannot be opened it returns an empty picture, which write_icon
 * treats as a failure, just like a failed file write.
 */
#include "icon_picture.h"

#include <cmath>
#include <cstdio>

#include "archive_writer.h"
#include "glyphs.h"
#include "sky_pictures.h"

namespace {

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Over-blends a colour with the given coverage onto an RGBA pixel.
void paint(Pixels& p, int x, int y, const double rgb[3], double alpha) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height || alpha <= 0) return;
  uint8_t* px = pixel_at(p, x, y);
  // Standard "over" compositing on straight (not premultiplied) colour. Painting at a = 0.5 onto a
  // fully transparent pixel gives out = 0.5 and a mixed colour equal to the full new colour, so
  // the badge's edge pixels keep their hue and only their alpha falls.
  double a = clamp01(alpha), below = px[3] / 255.0;
  double out = a + below * (1 - a);
  for (int c = 0; c < 3; ++c) {
    double mixed = out > 0 ? (rgb[c] * 255 * a + px[c] * below * (1 - a)) / out : 0;
    px[c] = uint8_t(std::lround(mixed));
  }
  px[3] = uint8_t(std::lround(out * 255));
}

}  // namespace

Pixels icon_picture(int size) {
  Pixels p = make_pixels(size, size, 4);
  double r = size * 0.47, cx = size / 2.0, cy = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double edge = r - std::sqrt(dx * dx + dy * dy);  // > 0 inside the badge
      if (edge <= -1) continue;
      // Gives a one-pixel anti-aliased edge: a pixel centre exactly on the circle (edge 0) gets
      // 0.5, and one half a pixel inside gets 1. Pixels with edge at or below -1 were already
      // skipped.
      double coverage = clamp01(edge + 0.5);
      double u = dx / r, v = dy / r;
      double rgb[3];
      // Sky above a hill whose crest rises to the right, like a jump's face.
      double crest = 0.25 - 0.35 * u + 0.08 * std::sin(u * 5.0);
      if (v > crest) {
        double depth = clamp01((v - crest) * 1.5);
        const double dirt[3] = {0.55, 0.40, 0.26};
        for (int c = 0; c < 3; ++c) rgb[c] = dirt[c] * (1.05 - 0.4 * depth);
      } else {
        double d[3] = {0.6 * u + 0.6, 0.45 - 0.5 * v, -0.6 + 0.6 * u};
        sky_colour(d, rgb);
      }
      // A dark rim.
      if (edge < size * 0.035) {
        for (double& c : rgb) c *= 0.35;
      }
      paint(p, x, y, rgb, coverage);
    }
  GlyphFace* face = open_glyph_face(dejavu_font_file("DejaVuSans-Bold.ttf"), size * 42 / 100, 1.0);
  // An empty Pixels value here is the signal write_icon checks for.
  if (!face) return Pixels();
  const double shadow[3] = {0.05, 0.05, 0.08}, orange[3] = {1.0, 0.55, 0.08};
  std::string text = "ZQ";
  int baseline = int(cy + size * 0.12);
  // The shadow pass shifts right and down by this many pixels: 3 at the 128 size used by
  // write_icon.
  int offset = size / 64 + 1;
  // Pass 0 lays the 60%-opacity shadow and pass 1 the orange letters over it; the order matters
  // because paint composites over what is already there.
  for (int pass = 0; pass < 2; ++pass) {
    int pen = int(cx) - text_advance(face, text) / 2 + (pass ? 0 : offset);
    for (unsigned char c : text) {
      Glyph g = render_glyph(face, c);
      for (int row = 0; row < g.height; ++row)
        for (int k = 0; k < g.width; ++k)
          paint(p, pen + g.left + k, baseline + (pass ? 0 : offset) - g.top + row, pass ? orange : shadow,
                (pass ? 1.0 : 0.6) * g.coverage[size_t(row) * size_t(g.width) + size_t(k)] / 255.0);
      pen += g.advance;
    }
  }
  close_glyph_face(face);
  return p;
}

bool write_icon(const std::string& path) {
  Pixels p = icon_picture(128);
  if (p.data.empty() || !write_file_atomically(path, png_bytes(p))) {
    fprintf(stderr, "zq_datagen: can't write %s\n", path.c_str());
    return false;
  }
  return true;
}
