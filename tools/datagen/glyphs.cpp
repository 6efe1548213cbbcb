/*
 * Wraps FreeType: each GlyphFace owns its own library and face, created by open_glyph_face and
 * released by close_glyph_face. Metrics and advances arrive in 1/64-pixel units and are converted
 * to whole pixels. render_glyph copies the 8-bit coverage bitmap into a Glyph.
 */
#include "glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>

#ifndef ZQ_FONT_DIR
#define ZQ_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

struct GlyphFace {
  FT_Library library;
  FT_Face face;
};

std::string dejavu_font_file(const char* name) { return std::string(ZQ_FONT_DIR) + "/" + name; }

GlyphFace* open_glyph_face(const std::string& file, int pixel_size, double x_scale) {
  auto* g = new GlyphFace();
  if (FT_Init_FreeType(&g->library) != 0) {
    fprintf(stderr, "zq_datagen: can't start FreeType\n");
    delete g;
    return nullptr;
  }
  if (FT_New_Face(g->library, file.c_str(), 0, &g->face) != 0) {
    fprintf(stderr, "zq_datagen: can't open font %s\n", file.c_str());
    FT_Done_FreeType(g->library);
    delete g;
    return nullptr;
  }
  FT_Set_Pixel_Sizes(g->face, 0, FT_UInt(pixel_size));
  if (x_scale != 1.0) {
    // A 16.16 fixed-point matrix that scales x only: 0.7 becomes 45875, while y stays at 0x10000,
    // which is 1.
    FT_Matrix squeeze = {FT_Fixed(x_scale * 65536.0), 0, 0, 0x10000};
    FT_Set_Transform(g->face, &squeeze, nullptr);
  }
  return g;
}

void close_glyph_face(GlyphFace* g) {
  if (!g) return;
  FT_Done_Face(g->face);
  FT_Done_FreeType(g->library);
  delete g;
}

// Both round up, so a descender of -300 (in 64ths) gives 5 pixels.
int face_ascent(const GlyphFace* g) { return int(std::ceil(double(g->face->size->metrics.ascender) / 64.0)); }
int face_descent(const GlyphFace* g) { return int(std::ceil(-double(g->face->size->metrics.descender) / 64.0)); }

Glyph render_glyph(GlyphFace* g, unsigned character) {
  Glyph out;
  // A character that fails to load yields an empty glyph with zero advance.
  if (FT_Load_Char(g->face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return out;
  FT_GlyphSlot slot = g->face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  out.width = int(bitmap.width);
  out.height = int(bitmap.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.advance = int(std::lround(double(slot->advance.x) / 64.0));
  out.coverage.resize(size_t(out.width) * size_t(out.height));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.coverage[size_t(y) * size_t(out.width) + size_t(x)] = bitmap.buffer[y * bitmap.pitch + x];
  return out;
}

int text_advance(GlyphFace* g, const std::string& text) {
  int pen = 0;
  // Renders every glyph just to read its advance.
  for (unsigned char c : text) pen += render_glyph(g, c).advance;
  return pen;
}
