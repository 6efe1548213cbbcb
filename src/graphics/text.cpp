/*
 * Loads bitmap fonts from grid pictures and lays out and draws text with them through
 * fixed-function OpenGL. parse_font_grid cuts a font picture into cells along lines of separator
 * colour and records each character's texture rectangle and advance. layout_text walks a text
 * once, applying colour escapes, and hands one quad per drawn glyph to a callback. draw_text feeds
 * those quads into a static batch that is drawn as indexed triangles. The shadowed, centred and
 * right-aligned helpers move the matrix, and may measure with text_width or draw twice.
 */
#include "graphics/text.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "base/messages.h"
#include "data/image_files.h"
#include "graphics/textures.h"

Font g_text_font;
Font g_numbers_font;
Font g_numbers_condensed_font;

static void clear_font_glyphs(Font& font) {
  for (int c = 0; c < font_glyph_count; ++c) {
    font.has_glyph[c] = false;
    font.advance[c] = font_default_advance;
    for (float& v : font.rect[c]) v = 0;
  }
}

// The separator colour is the pixel at (0, 0); cell borders are the separator pixels of the top
// row and the left column, and character k goes to cell (k % per_row, k / per_row). For example,
// columns 0 and 9 with rows 0 and 11 in a 90 x 110 picture give the rect (1/90, 1/110, 9/90,
// 11/110) and an advance of 8/10 = 0.8 line heights. Characters beyond the last cell are ignored.
bool parse_font_grid(Font& font, Picture& picture, const char* characters) {
  clear_font_glyphs(font);
  int w = picture.width, h = picture.height, ch = picture.channels;
  // On failure the font keeps the cleared glyphs from the call above.
  if (!picture.pixels || w < 3 || h < 3 || ch < 3) return false;
  uint8_t separator[4];
  memcpy(separator, picture.pixels, size_t(ch));
  auto at = [&](int x, int y) { return picture.pixels + (size_t(y) * size_t(w) + size_t(x)) * size_t(ch); };
  auto is_separator = [&](int x, int y) { return memcmp(at(x, y), separator, size_t(ch)) == 0; };

  std::vector<int> columns, rows;
  for (int x = 0; x < w; ++x)
    if (is_separator(x, 0)) columns.push_back(x);
  for (int y = 0; y < h; ++y)
    if (is_separator(0, y)) rows.push_back(y);
  int per_row = int(columns.size()) - 1, row_count = int(rows.size()) - 1;
  if (per_row < 1 || row_count < 1) return false;

  int count = int(strlen(characters));
  for (int k = 0; k < count && k < per_row * row_count; ++k) {
    int c = k % per_row, r = k / per_row;
    int x0 = columns[size_t(c)], x1 = columns[size_t(c) + 1];
    int y0 = rows[size_t(r)], y1 = rows[size_t(r) + 1];
    // A cell with no interior texel is skipped, so its character keeps has_glyph false and the
    // default advance.
    if (x1 - x0 < 2 || y1 - y0 < 2) continue;
    auto code = static_cast<unsigned char>(characters[k]);
    font.has_glyph[code] = true;
    font.rect[code][0] = float(x0 + 1) / float(w);
    font.rect[code][1] = float(y0 + 1) / float(h);
    font.rect[code][2] = float(x1) / float(w);
    font.rect[code][3] = float(y1) / float(h);
    font.advance[code] = float(x1 - x0 - 1) / float(y1 - y0 - 1);
  }
  // Separator pixels become fully transparent in place, so the grid lines do not show around
  // glyphs sampled with filtering.
  if (ch == 4)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (is_separator(x, y)) at(x, y)[3] = 0;
  return true;
}

void free_font(Font& font) {
  if (font.texture) delete_uploaded_texture(font.texture);
  free_picture(font.pixels);
  // Zeroing also clears loaded and texture, which draw_text checks before drawing.
  memset(&font, 0, sizeof font);
}

bool load_font(Font& font, const char* name, const char* characters, bool upload, bool keep_pixels) {
  // Freeing first means a failed load leaves an empty font rather than the previous one.
  free_font(font);
  Picture picture = {};
  char reason[picture_reason_bytes] = "";
  bool ok = read_picture_file(name, &picture, nullptr, reason) && parse_font_grid(font, picture, characters);
  if (ok && upload) {
    // Uploading needs four channels and room for the mip levels; on any failure the picture is
    // freed and the glyphs are cleared.
    ok = picture.channels == 4 && make_mip_room(picture);
    if (ok) {
      build_mips(picture, false);
      font.texture = upload_texture(picture.pixels, picture.width, picture.height, 4, 0);
      ok = font.texture != 0;
    }
  }
  if (!ok) {
    free_picture(picture);
    clear_font_glyphs(font);
    show_messagef("Can't open font '%.512s'", name);
    return false;
  }
  if (keep_pixels) {
    // The font takes ownership of the picture here, and free_font releases it later.
    font.pixels = picture;
  } else {
    free_picture(picture);
  }
  font.loaded = true;
  return true;
}

void load_fonts() {
  // Holds the 94 printable characters from '!' to '~' plus the terminator. Space has no cell, so
  // its width is the default advance.
  char text_characters[95];
  for (int c = '!'; c <= '~'; ++c) text_characters[c - '!'] = char(c);
  text_characters[94] = 0;
  load_font(g_text_font, "@font.png", text_characters, true, false);
  // These fonts are not uploaded, so their texture stays 0 and draw_text skips them; only the
  // pixels and glyph table are kept.
  load_font(g_numbers_font, "@numbers.png", "0123456789", false, true);
  load_font(g_numbers_condensed_font, "@numbers-condensed.png", "0123456789", false, true);
}

void free_fonts() {
  free_font(g_text_font);
  free_font(g_numbers_font);
  free_font(g_numbers_condensed_font);
}

// Bits 0 to 2 select red, green and blue, and bit 3 raises the level from 0.75 to 1. For example,
// index 12 (8 | 4) gives pure blue at 1.0, and index 0 gives black.
void text_palette_colour(int index, float rgba[4]) {
  int code = index & 7;
  float level = index & 8 ? 1.0f : 0.75f;
  if (code == 7) {
    rgba[0] = rgba[1] = rgba[2] = level;
  } else {
    rgba[0] = code & 1 ? level : 0;
    rgba[1] = code & 2 ? level : 0;
    rgba[2] = code & 4 ? level : 0;
  }
  rgba[3] = 1;
}

namespace {

constexpr int max_escape_parameters = 64;

// An escape after ESC: an optional "[", up to 64 numbers separated by ";",
// ended by the first character from "@" to "~". Returns the position after
// it and fills the parameters; `final` is 0 when the text ended first.
const char* read_escape(const char* p, int* parameters, int* count, char* final) {
  *count = 0;
  *final = 0;
  if (*p == '[') ++p;
  int value = 0;
  bool digits = false;
  for (; *p; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      // Once the value reaches 100000, further digits are dropped so that long numbers cannot
      // overflow.
      if (value < 100000) value = value * 10 + (c - '0');
      digits = true;
    } else if (c == ';') {
      // An empty field between semicolons counts as 0, and fields past 64 are dropped.
      if (*count < max_escape_parameters) parameters[(*count)++] = value;
      value = 0;
      digits = false;
    } else if (c >= '@' && c <= '~') {
      // A trailing number counts only if it has digits, so "[m" yields no parameters while "[1m"
      // yields one.
      if (digits && *count < max_escape_parameters) parameters[(*count)++] = value;
      *final = c;
      return p + 1;
    }
  }
  return p;
}

// The colour state while walking a text.
struct TextColour {
  int flags;
  float given[4];
  int palette;     // -1: the text's own colour (given or from the flags)
  int background;  // -1 until a background escape (shadow pass only)
  bool bold;
};

// Priority order: the background in the shadow pass, then an escape palette colour, then the given
// colour (bold adds 0.25, clamped, so 0.9 becomes 1), then the palette index in the flags. Alpha
// always comes from the given colour.
void current_colour(const TextColour& s, float rgba[4]) {
  bool shadow = s.flags & text_shadow_pass;
  if (shadow && s.background >= 0) {
    text_palette_colour(s.background + (s.bold ? 8 : 0), rgba);
  } else if (s.palette >= 0) {
    text_palette_colour(s.palette + (s.bold ? 8 : 0), rgba);
  } else if (s.flags & text_given_colour) {
    for (int c = 0; c < 3; ++c) {
      float v = s.given[c] + (s.bold ? 0.25f : 0.0f);
      rgba[c] = v > 1 ? 1 : v;
    }
  } else {
    int index = s.flags & text_palette_mask;
    if (s.bold) index |= 8;
    text_palette_colour(index, rgba);
  }
  rgba[3] = s.given[3];
}

// An escape with no parameters resets the state just as 0 does. Foreground codes 30 to 37 act only
// in the normal pass and background codes 40 to 47 only in the shadow pass, so a shadow keeps its
// given colour unless a background is set.
void apply_escape(TextColour& s, const int* parameters, int count) {
  if (count == 0) {
    s.palette = s.background = -1;
    s.bold = false;
    return;
  }
  bool shadow = s.flags & text_shadow_pass;
  for (int i = 0; i < count; ++i) {
    int v = parameters[i];
    if (v == 0) {
      s.palette = s.background = -1;
      s.bold = false;
    } else if (v == 1) {
      s.bold = true;
    } else if (v == 22) {
      s.bold = false;
    } else if (v >= 30 && v <= 37) {
      if (!shadow) s.palette = v - 30;
    } else if (v >= 40 && v <= 47) {
      if (shadow) s.background = v - 40;
    }
  }
}

// Walks the text: calls glyph(x, y, code) per drawn character; returns the
// widest line's width.
template <typename Glyph>
float walk_text(const Font& font, const char* text, int flags, TextColour* colour, Glyph glyph) {
  const float space = font.advance[' '];
  float x = 0, y = 0, widest = 0;
  for (const char* p = text; *p;) {
    auto c = static_cast<unsigned char>(*p++);
    if (c == 27 && !(flags & text_no_escapes)) {
      int parameters[max_escape_parameters], count;
      char final;
      p = read_escape(p, parameters, &count, &final);
      // Escapes ending in anything but 'm' are consumed and ignored, as are all escapes when no
      // colour state is given (text_width).
      if (final == 'm' && colour) apply_escape(*colour, parameters, count);
      continue;
    }
    if (c == ' ') {
      x += space;
    } else if (c == '\r') {
      x = 0;
    } else if (c == '\n') {
      // Lines step down by one unit, the height of every glyph quad.
      y -= 1;
      x = 0;
    } else if (c == '\t') {
      float tab = 8 * space;
      // Moves to the next multiple of eight spaces. With a space of 0.5 the tab is 4, so x = 3.9
      // goes to 4 and x = 4 goes to 8. The 1e-4 treats an x a hair below a stop as on it.
      x = tab > 0 ? (float(int(x / tab + 1e-4f)) + 1) * tab : x;
    } else {
      glyph(x, y, c);
      x += font.advance[c];
    }
    // The width counts trailing spaces and tab advances as well as glyphs.
    if (x > widest) widest = x;
  }
  return widest;
}

const char* skip_leading_space(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  return text;
}

}  // namespace

int layout_text(const Font& font, float r, float g, float b, float a, const char* text, int flags,
                void (*emit)(const TextQuad& quad, void* context), void* context) {
  if (!text) return 0;
  // Leading blanks, newlines included, are skipped so that drawing matches what text_width
  // measures.
  text = skip_leading_space(text);
  TextColour colour = {flags, {r, g, b, a}, -1, -1, false};
  int quads = 0;
  walk_text(font, text, flags, &colour, [&](float x, float y, unsigned char c) {
    // A character with no glyph still advances the pen inside walk_text but produces no quad.
    if (!font.has_glyph[c]) return;
    TextQuad q;
    q.x0 = x;
    q.y0 = y;
    q.x1 = x + font.advance[c];
    q.y1 = y + 1;
    q.s0 = font.rect[c][0];
    q.s1 = font.rect[c][2];
    q.t0 = font.rect[c][3];  // the bottom edge of the glyph at y0
    q.t1 = font.rect[c][1];
    current_colour(colour, q.rgba);
    ++quads;
    if (emit) emit(q, context);
  });
  // Quads are counted even without an emit callback, so a call can just count them.
  return quads;
}

float text_width(const Font& font, const char* text) {
  if (!text) return 0;
  // Measures what draw_text draws, which starts at the first non-blank.
  text = skip_leading_space(text);
  // With flags 0 escapes are parsed and skipped, and with no colour state they change nothing.
  return walk_text(font, text, 0, nullptr, [](float, float, unsigned char) {});
}

float text_width(const char* text) { return text_width(g_text_font, text); }

namespace {

constexpr int batch_quads = 256;

struct TextBatch {
  float vertices[batch_quads * 4][2];
  float coords[batch_quads * 4][2];
  float colours[batch_quads * 4][4];
  int count;
};

// Built once: each quad's four corners form triangles 0-1-2 and 0-2-3. 256 quads use 1024
// vertices, which fits in 16-bit indices.
uint16_t* batch_indices() {
  static uint16_t indices[batch_quads * 6];
  static bool made = false;
  if (!made) {
    for (int q = 0; q < batch_quads; ++q) {
      const int corner[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < 6; ++k) indices[q * 6 + k] = uint16_t(q * 4 + corner[k]);
    }
    made = true;
  }
  return indices;
}

void flush(TextBatch& batch) {
  if (batch.count == 0) return;
  // Uses the client arrays that draw_text points at this batch, so it only works inside that
  // setup.
  glDrawElements(GL_TRIANGLES, batch.count * 6, GL_UNSIGNED_SHORT, batch_indices());
  batch.count = 0;
}

void add_quad(const TextQuad& q, void* context) {
  auto& batch = *static_cast<TextBatch*>(context);
  int base = batch.count * 4;
  const float xs[4] = {q.x0, q.x1, q.x1, q.x0}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
  const float ss[4] = {q.s0, q.s1, q.s1, q.s0}, ts[4] = {q.t0, q.t0, q.t1, q.t1};
  for (int k = 0; k < 4; ++k) {
    batch.vertices[base + k][0] = xs[k];
    batch.vertices[base + k][1] = ys[k];
    batch.coords[base + k][0] = ss[k];
    batch.coords[base + k][1] = ts[k];
    memcpy(batch.colours[base + k], q.rgba, sizeof q.rgba);
  }
  // A full batch is drawn at once and reset, so later quads refill it from the start.
  if (++batch.count == batch_quads) flush(batch);
}

}  // namespace

void draw_text(const Font& font, float r, float g, float b, float a, const char* text, int flags) {
  if (!text || !font.loaded || !font.texture) return;
  text = skip_leading_space(text);
  if (!*text) return;
  // Being static, the arrays keep the addresses passed to the gl*Pointer calls below.
  static TextBatch batch;
  batch.count = 0;
  // Every state change below is undone by the matching pops at the end.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, font.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, batch.vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, batch.coords);
  glColorPointer(4, GL_FLOAT, 0, batch.colours);
  layout_text(font, r, g, b, a, text, flags, add_quad, &batch);
  flush(batch);
  glPopClientAttrib();
  glPopAttrib();
}

void draw_text(float r, float g, float b, float a, const char* text, int flags) {
  draw_text(g_text_font, r, g, b, a, text, flags);
}

void draw_shadowed_text(float r, float g, float b, float a, const char* text) {
  glPushMatrix();
  // The shadow is drawn first, a sixteenth of a line right and down, at half alpha, so the text
  // covers it.
  glTranslatef(0.0625f, -0.0625f, 0);
  draw_text(0, 0, 0, a * 0.5f, text, text_given_colour | text_shadow_pass);
  glPopMatrix();
  draw_text(r, g, b, a, text, text_given_colour);
}

void draw_grey_text(float a, const char* text) { draw_shadowed_text(0.75f, 0.75f, 0.75f, a, text); }

void draw_centred_text(float x0, float x1, float r, float g, float b, float a, const char* text, bool shadow) {
  glPushMatrix();
  // The left edge is (x1 - x0 - width) / 2 + x0; for example x0 = 0, x1 = 10 and a width of 4 give
  // 3.
  glTranslatef((x1 - x0 - text_width(text)) / 2 + x0, 0, 0);
  if (shadow) {
    draw_shadowed_text(r, g, b, a, text);
  } else {
    draw_text(r, g, b, a, text, text_given_colour);
  }
  glPopMatrix();
}

void draw_right_text(float x, float r, float g, float b, float a, const char* text) {
  glPushMatrix();
  // Shifts the text left by its width so that it ends at x.
  glTranslatef(x - text_width(text), 0, 0);
  draw_shadowed_text(r, g, b, a, text);
  glPopMatrix();
}
