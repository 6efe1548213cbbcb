/*
 * Builds the trackside props as text meshes and paints the pictures that go with them, each
 * returned as a named file for the caller to write. Each prop mesh is built from boxes and
 * cylinders into one matte mesh; its faces take their texture from one band of a shared material
 * picture that `materials` paints in `Row` order. `trackside_models` must store the gate width in
 * `g_gate_width` before `gate_frame` is built, because the builders passed to `one_mesh` take only
 * a `MeshBuilder`. `trackside_pictures` opens one glyph face, uses it for every picture that
 * carries lettering, and closes it after the last one. `start_gate_bar_model` builds a separate
 * steel mesh that samples a two-band picture instead of the shared one.
 */
#include "trackside_models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "glyphs.h"
#include "ground_textures.h"
#include "mesh_builder.h"
#include "picture_bytes.h"

namespace {

constexpr float pi = 3.14159265f;

// Rows of the shared material picture, top to bottom.
enum Row { row_straw, row_rubber, row_tuff, row_stake, row_fence, row_banner_a, row_banner_b, row_planks, row_count };
// Passes the row's index and the total row count to `band_row`, so the `Row` order must match the
// order in which `materials` stacks its 64-px rows.
Band row(Row r, float repeat = 1) { return band_row(int(r), row_count, repeat); }

// Every trackside prop starts from these settings: shininess 8 and 0.08 in each of the three
// colour components.
BuiltMesh matte() {
  BuiltMesh m;
  m.shininess = 8;
  m.colour[0] = m.colour[1] = m.colour[2] = 0.08f;
  return m;
}

// The builder writes into `mesh` through a pointer, so `mesh` must outlive the `build` call; the
// result is the text form of a one-mesh list.
std::string one_mesh(void (*build)(MeshBuilder&)) {
  BuiltMesh mesh = matte();
  MeshBuilder b{&mesh};
  build(b);
  return jm_text({mesh});
}

// Two small square bales end to end, a third on top: 8 ft along x.
void hay_bales(MeshBuilder& b) {
  // The sizes are treated as half-extents, which matches the 8 ft in the comment: centres at x =
  // -2 and 2 with half-width 1.95 cover -3.95 to 3.95, and the top bale at y 2.25 starts at 1.5,
  // where the lower ones end.
  for (int k = 0; k < 2; ++k) add_box(b, v3(-2 + 4 * float(k), 0.75f, 0), v3(1.95f, 0.75f, 0.8f), row(row_straw));
  add_box(b, v3(0, 2.25f, 0), v3(1.95f, 0.75f, 0.8f), row(row_straw));
}

// Four stacks of three tyres along x, bound together.
void tyre_wall(MeshBuilder& b) {
  for (int k = 0; k < 4; ++k)
    for (int level = 0; level < 3; ++level) {
      // Stacks sit 2.1 ft apart at x = -3.15, -1.05, 1.05 and 3.15, so radius-1 tyres leave 0.1 ft
      // between stacks; each tyre spans 0.02 to 0.68 within its 0.7 ft level, leaving a small gap
      // above and below.
      float x = -3.15f + 2.1f * float(k), y = 0.7f * float(level);
      add_cylinder(b, v3(x, y + 0.02f, 0), v3(x, y + 0.68f, 0), 1.0f, 14, row(row_rubber, 3));
    }
}

// A plastic barrier block, 4 ft along x.
void tuff_block(MeshBuilder& b) { add_box(b, v3(0, 0.55f, 0), v3(2, 0.55f, 0.55f), row(row_tuff)); }

// A marker stake with a flag-orange top.
void stake(MeshBuilder& b) { add_box(b, v3(0, 1.2f, 0), v3(0.08f, 1.2f, 0.08f), row(row_stake)); }

// A 10 ft section of orange safety fence on two posts.
void fence(MeshBuilder& b) {
  for (int side = -1; side <= 1; side += 2)
    add_box(b, v3(4.9f * float(side), 1.9f, 0), v3(0.12f, 1.9f, 0.12f), row(row_planks));
  // The mesh panel is 9.6 ft wide and runs from 0.3 to 3.5 ft high; it stops just inside the posts
  // at ±4.9.
  add_box(b, v3(0, 1.9f, 0), v3(4.8f, 1.6f, 0.03f), row(row_fence, 3));
}

// A 12 ft banner on two posts, printed on the side facing +z.
void banner(MeshBuilder& b, Row print) {
  // Posts sit at ±5.9, just past the 11.6 ft panel, and are set 0.1 ft toward -z so that they stay
  // behind the printed face.
  for (int side = -1; side <= 1; side += 2)
    add_box(b, v3(5.9f * float(side), 2.2f, -0.1f), v3(0.1f, 2.2f, 0.1f), row(row_planks));
  add_box(b, v3(0, 2.6f, 0), v3(5.8f, 1.4f, 0.03f), row(print));
}
void banner_a(MeshBuilder& b) { banner(b, row_banner_a); }
void banner_b(MeshBuilder& b) { banner(b, row_banner_b); }

// Bleachers 40 ft long: five rows of seats rising away from +z, on a frame,
// with a rail at the back.
void grandstand(MeshBuilder& b) {
  const int rows = 5;
  for (int k = 0; k < rows; ++k) {
    // For k = 0..4, seat rows sit at z = 4, 1.6, -0.8, -3.2 and -5.6 with tops at 1.6, 3.0, 4.4,
    // 5.8 and 7.2 ft. Each block runs from the ground to its top, and blocks are 2.4 ft deep, so
    // neighbouring rows touch.
    float z = 4 - 2.4f * float(k), top = 1.6f + 1.4f * float(k);
    add_box(b, v3(0, top / 2, z), v3(20, top / 2, 1.2f), row(row_planks, 8));
  }
  for (int side = -1; side <= 1; side += 2) {
    float x = 20.1f * float(side);
    // The side frames are 9 ft high and span z -6.8 to 5.2, which covers every seat row from the
    // front edge at 5.2 to the back edge at -6.8.
    add_box(b, v3(x, 4.5f, -0.8f), v3(0.15f, 4.5f, 6), row(row_planks, 2));
  }
  // Uses the last row's numbers: back = -5.6 - 1.1 = -6.7, which is just inside that row's rear
  // edge, and top = 7.2.
  float back = 4 - 2.4f * float(rows - 1) - 1.1f, top = 1.6f + 1.4f * float(rows - 1);
  add_box(b, v3(0, top + 1.6f, back), v3(20, 0.08f, 0.08f), row(row_planks, 8));
  // Nine posts, 5 ft apart from x = -20 to 20, each running from the top seat at 7.2 ft up to the
  // rail at 8.8 ft.
  for (int k = 0; k <= 8; ++k) add_box(b, v3(-20 + 5 * float(k), top + 0.8f, back), v3(0.08f, 0.8f, 0.08f), row(row_planks));
}

// The frame the gate bars hang on: a low hinge beam along x just behind the
// hinges (toward -z), end posts and the release box at one end.
float g_gate_width = 24;
void gate_frame(MeshBuilder& b) {
  // With the default width of 24, half = 12.8, so the end posts stand 0.8 ft beyond each end of
  // the gate.
  float half = g_gate_width / 2 + 0.8f;
  add_box(b, v3(0, 0.3f, -0.45f), v3(half, 0.3f, 0.4f), row(row_tuff));
  for (int side = -1; side <= 1; side += 2) add_box(b, v3(half * float(side), 1.6f, -0.45f), v3(0.25f, 1.6f, 0.25f), row(row_stake));
  // The release box spans x 13.1 to 15.1, just outside the +x post, which ends at 13.05.
  add_box(b, v3(half + 1.3f, 0.9f, -0.6f), v3(1, 0.9f, 0.7f), row(row_tuff));
}

// --- Pictures ----------------------------------------------------------------------

float noise(float x, float y, uint32_t seed) { return periodic_fbm(x, y, 64, 3, seed); }

// Writes outside the picture are dropped and channel values are clamped to 0..255; alpha is
// written only for 4-channel pictures, and is opaque unless a value is given.
void put(Pixels& p, int x, int y, float r, float g, float b, float a = 255) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  uint8_t* c = pixel_at(p, x, y);
  c[0] = uint8_t(std::clamp(r, 0.0f, 255.0f));
  c[1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
  c[2] = uint8_t(std::clamp(b, 0.0f, 255.0f));
  if (p.channels == 4) c[3] = uint8_t(std::clamp(a, 0.0f, 255.0f));
}

// Covers the half-open range [x0, x1) × [y0, y1); nothing is drawn if x1 ≤ x0 or y1 ≤ y0, and
// `put` clips the rest.
void fill_rect(Pixels& p, int x0, int y0, int x1, int y1, float r, float g, float b) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) put(p, x, y, r, g, b);
}

void fill_ellipse(Pixels& p, float cx, float cy, float rx, float ry, float r, float g, float b) {
  for (int y = int(cy - ry); y <= int(cy + ry); ++y)
    for (int x = int(cx - rx); x <= int(cx + rx); ++x) {
      // Each pixel centre is tested in coordinates scaled by the radii, so the shape fills exactly
      // the pixels whose centres lie inside the ellipse.
      float dx = (float(x) + 0.5f - cx) / rx, dy = (float(y) + 0.5f - cy) / ry;
      if (dx * dx + dy * dy <= 1) put(p, x, y, r, g, b);
    }
}

void text(Pixels& p, GlyphFace* face, const std::string& s, int cx, int cy, float r, float g, float b) {
  // Centres the string on cx using its total advance width, and places the baseline from cy by
  // half of ascent minus descent.
  int x = cx - text_advance(face, s) / 2;
  int baseline = cy + (face_ascent(face) - face_descent(face)) / 2;
  for (unsigned char ch : s) {
    Glyph gl = render_glyph(face, ch);
    for (int j = 0; j < gl.height; ++j)
      for (int i = 0; i < gl.width; ++i) {
        // Coverage is used as a 0..1 blend weight; pixels with no coverage and pixels off the
        // picture are skipped before `pixel_at` is read.
        float a = gl.coverage[size_t(j) * size_t(gl.width) + size_t(i)] / 255.0f;
        int px = x + gl.left + i, py = baseline - gl.top + j;
        if (a <= 0 || px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
        uint8_t* c = pixel_at(p, px, py);
        // The old colour is read before it is overwritten, and the text colour is blended in by
        // coverage; alpha becomes the larger of the old alpha and the coverage, so text drawn on
        // transparent areas becomes visible.
        put(p, px, py, c[0] + (r - c[0]) * a, c[1] + (g - c[1]) * a, c[2] + (b - c[2]) * a,
            p.channels == 4 ? std::max<float>(c[3], 255 * a) : 255);
      }
    x += gl.advance;
  }
}

// A conifer: stacked ragged tiers narrowing upward on a short trunk.
Pixels pine(uint32_t seed) {
  Pixels p = make_pixels(128, 256, 4);
  fill_rect(p, 58, 215, 70, 256, 70, 50, 34);
  for (int y = 8; y < 236; ++y) {
    float t = float(y - 8) / 228.0f;  // 0 top ... 1 bottom
    // t·7 splits the crown into seven tiers. Each tier is 0.55 of the full width at its top and
    // widens to the full width at its bottom. For example, at t = 0.5, tier = 0.5, so half = (6 +
    // 26) × 0.775 = 24.8 px.
    float tier = fmodf(t * 7, 1.0f);
    float half = (6 + 52 * t) * (0.55f + 0.45f * tier);
    for (int x = 0; x < 128; ++x) {
      float n = noise(float(x) * 0.7f, float(y) * 0.7f, seed);
      float d = fabsf(float(x) + 0.5f - 64) / half;
      // The noise moves the edge between 0.75 and 1.25 of the half-width, which makes the tiers
      // ragged; each tier is lit most brightly at its top and darkens toward its sides.
      if (d > 0.75f + 0.5f * n) continue;
      float light = 0.65f + 0.5f * (1 - tier) - 0.25f * d + 0.3f * (n - 0.5f);
      put(p, x, y, 30 * light, 78 * light, 40 * light);
    }
  }
  return p;
}

// A broad-leaved tree: a crown of overlapping leafy clumps.
Pixels broadleaf(uint32_t seed) {
  Pixels p = make_pixels(256, 256, 4);
  fill_rect(p, 118, 150, 138, 256, 84, 64, 44);
  for (int k = 0; k < 26; ++k) {
    uint32_t h = hash32(seed * 131 + uint32_t(k));
    // The hash gives an angle in 0..6.27 radians, a distance of 0 to 69 px from (128, 95) squashed
    // to 0.75 vertically, and a clump radius of 28 to 45 px. Later clumps overwrite earlier ones,
    // and all of them cover the top of the trunk.
    float a = float(h % 628) / 100, r = float((h >> 10) % 70);
    float cx = 128 + cosf(a) * r, cy = 95 + sinf(a) * r * 0.75f, rad = 28 + float((h >> 20) % 18);
    for (int y = int(cy - rad); y <= int(cy + rad); ++y)
      for (int x = int(cx - rad); x <= int(cx + rad); ++x) {
        float dx = float(x) - cx, dy = float(y) - cy;
        float n = noise(float(x), float(y), seed + 7);
        // Noise scales the squared radius from 0.6 to 1.2, which gives each clump a leafy edge;
        // light falls off from the top of the clump toward its bottom.
        if (dx * dx + dy * dy > rad * rad * (0.6f + 0.6f * n)) continue;
        float light = 0.55f + 0.45f * (-(dy) / rad * 0.5f + 0.5f) + 0.35f * (n - 0.5f);
        put(p, x, y, 52 * light, 96 * light, 38 * light);
      }
  }
  return p;
}

Pixels bush(uint32_t seed) {
  Pixels p = make_pixels(128, 64, 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      // The dome is centred on the bottom edge with radii of 62 and 60 px, so only its upper half
      // lies inside the picture.
      float dx = (float(x) - 64) / 62, dy = (float(y) - 64) / 60;
      float n = noise(float(x) * 1.5f, float(y) * 1.5f, seed);
      if (dx * dx + dy * dy > 0.7f + 0.5f * n) continue;
      float light = 0.6f + 0.5f * (1 - float(y) / 64) * 0.6f + 0.4f * (n - 0.5f);
      put(p, x, y, 60 * light, 92 * light, 40 * light);
    }
  return p;
}

// A standing person: legs, body in a shirt colour, arms, head.
void person(Pixels& p, float cx, float base, float h, const float shirt[3], uint32_t seed) {
  // Parts are stacked from `base` upward. For h = 110, the legs are 49.5 px, the body 36.3 px and
  // the head ellipse 22 px tall; the head's centre sits one head radius above the body, so the
  // head rests on it.
  float legs = h * 0.45f, body = h * 0.33f, head = h * 0.1f;
  float trousers = 40 + float(seed % 40);
  fill_rect(p, int(cx - h * 0.09f), int(base - legs), int(cx - h * 0.01f), int(base), trousers, trousers, trousers + 20);
  fill_rect(p, int(cx + h * 0.01f), int(base - legs), int(cx + h * 0.09f), int(base), trousers, trousers, trousers + 20);
  fill_rect(p, int(cx - h * 0.12f), int(base - legs - body), int(cx + h * 0.12f), int(base - legs), shirt[0], shirt[1],
            shirt[2]);
  float skin = 190 + float(seed % 50);
  // The seed shifts the skin tone to 190..239 and the trouser grey to 40..79 with extra blue, so
  // that people drawn next to each other differ.
  fill_ellipse(p, cx, base - legs - body - head, h * 0.07f, head, skin, skin * 0.78f, skin * 0.62f);
}

Pixels crowd(uint32_t seed) {
  Pixels p = make_pixels(256, 128, 4);
  for (int rank = 0; rank < 3; ++rank)
    for (int k = 0; k < 14; ++k) {
      uint32_t h = hash32(seed + uint32_t(rank * 100 + k));
      float shirt[3] = {float(h % 200 + 40), float((h >> 8) % 200 + 40), float((h >> 16) % 200 + 40)};
      // People are 18 px apart, odd ranks are shifted 9 px, and up to 5 px of jitter is added.
      // Rank r stands 14r px higher and is 6r px shorter; someone near the right end of rank 1 can
      // reach x 258, and `put` clips them.
      float cx = 10 + float(k) * 18 + float(rank % 2) * 9 + float((h >> 24) % 6);
      person(p, cx, 128 - float(2 - rank) * 0 - float(rank) * 14, 82 - float(rank) * 6, shirt, h);
    }
  return p;
}

// A flag marshal in an orange vest: flag lowered, or a yellow flag waving.
Pixels marshal(bool alert) {
  Pixels p = make_pixels(64, 128, 4);
  const float vest[3] = {240, 110, 20};
  person(p, 32, 127, 110, vest, 3);
  if (alert) {
    fill_rect(p, 38, 8, 41, 60, 60, 60, 60);  // pole up
    for (int y = 8; y < 30; ++y)
      for (int x = 41; x < 63; ++x) put(p, x, y, 250, 220, 20);
    fill_rect(p, 36, 40, 44, 46, vest[0], vest[1], vest[2]);  // arm raised
  } else {
    fill_rect(p, 40, 70, 43, 120, 60, 60, 60);  // pole down
    for (int y = 100; y < 118; ++y)
      for (int x = 43; x < 58; ++x) put(p, x, y, 250, 220, 20);
  }
  return p;
}

// The starter: a board held up, or none.
Pixels starter(GlyphFace* face, const char* board, bool sideways, bool flag) {
  Pixels p = make_pixels(128, 128, 4);
  const float shirt[3] = {30, 30, 160};
  person(p, 64, 127, 104, shirt, 11);
  if (board) {
    // The sideways board is drawn as a narrow blank strip with no lettering. The front-on board is
    // 52×48 px with a dark top strip and the text centred on it; either way an arm in the shirt
    // colour is drawn under it.
    if (sideways) {
      fill_rect(p, 84, 20, 94, 70, 245, 245, 245);
    } else {
      fill_rect(p, 72, 14, 124, 62, 245, 245, 245);
      fill_rect(p, 72, 14, 124, 17, 20, 20, 20);
      text(p, face, board, 98, 38, 200, 20, 20);
    }
    fill_rect(p, 76, 55, 82, 70, shirt[0], shirt[1], shirt[2]);
  }
  if (flag) {
    fill_rect(p, 20, 16, 23, 70, 60, 60, 60);
    for (int y = 16; y < 36; ++y)
      for (int x = 23; x < 48; ++x) put(p, x, y, 20, 170, 40);
  }
  return p;
}

// The lap board: a post with a board showing what lap it is.
Pixels lap_board(GlyphFace* face, int kind) {
  Pixels p = make_pixels(128, 256, 4);
  fill_rect(p, 60, 120, 68, 256, 90, 90, 96);
  fill_rect(p, 4, 4, 124, 124, 30, 30, 34);
  fill_rect(p, 10, 10, 118, 118, 245, 245, 240);
  switch (kind) {
    case 0: text(p, face, "LAP", 64, 64, 20, 20, 20); break;
    case 1: text(p, face, "1/2", 64, 64, 20, 60, 180); break;
    case 2:
      fill_rect(p, 10, 10, 118, 118, 255, 255, 255);
      fill_rect(p, 10, 10, 118, 16, 0, 0, 0);
      text(p, face, "LAST", 64, 64, 20, 20, 20);
      break;
    default:
      for (int y = 10; y < 118; ++y)
        for (int x = 10; x < 118; ++x) {
          // Checks of 18 px starting at (10, 10) fit 6 times into the 108 px face, giving a 6×6
          // chequer.
          bool black = ((x - 10) / 18 + (y - 10) / 18) % 2 == 0;
          put(p, x, y, black ? 15 : 245, black ? 15 : 245, black ? 15 : 245);
        }
      break;
  }
  return p;
}

// The material rows of every trackside model, 64 px each.
Pixels materials(GlyphFace* face) {
  Pixels p = make_pixels(256, 64 * row_count, 4);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // r picks the material band and v is the row within that band (0..63), so every band's
      // pattern starts fresh at its top.
      int r = y / 64, v = y % 64;
      float n = noise(float(x), float(y), 99);
      switch (Row(r)) {
        case row_straw: {
          // The noise changes quickly along x and slowly along v, so the streaks run along v;
          // darker twine lines are drawn at v = 20 and 44.
          float streak = 0.75f + 0.35f * noise(float(x) * 4, float(v) * 0.25f, 5);
          put(p, x, y, 214 * streak, 180 * streak, 98 * streak);
          if (v == 20 || v == 44) put(p, x, y, 120, 90, 50);
          break;
        }
        case row_rubber: put(p, x, y, 28 + 14 * n, 28 + 14 * n, 30 + 14 * n); break;
        case row_tuff: {
          bool white = (x / 32) % 2 == 1;
          float l = 0.9f + 0.15f * n;
          put(p, x, y, (white ? 235 : 20) * l, (white ? 235 : 70) * l, (white ? 235 : 190) * l);
          break;
        }
        case row_stake: {
          // The rightmost 55 px of this band are orange and the rest are white.
          bool top = x > 200;
          put(p, x, y, top ? 250 : 230, top ? 110 : 230, top ? 20 : 225);
          break;
        }
        case row_fence: {
          // A 16-px mesh with strands 4 px wide; everything else in each cell has alpha 0, so the
          // fence can be seen through.
          int cx = x % 16, cy = v % 16;
          bool strand = cx < 4 || cy < 4;
          put(p, x, y, 245, 100 + 20 * n, 20, strand ? 255 : 0);
          break;
        }
        case row_banner_a: put(p, x, y, 200, 30, 30); break;
        case row_banner_b: put(p, x, y, 25, 50, 150); break;
        case row_planks: {
          float l = 0.8f + 0.3f * noise(float(x) * 0.2f, float(v) * 3, 17);
          put(p, x, y, 150 * l, 150 * l, 156 * l);
          // A darker line every 16 px splits the band into four boards.
          if (v % 16 == 0) put(p, x, y, 90, 90, 96);
          break;
        }
        default: break;
      }
    }
  // The lettering is drawn after the fill loop, which writes every pixel and would otherwise paint
  // over it; each text line is centred in the middle of its band.
  text(p, face, "RABBIT HILL", 128, 64 * row_banner_a + 32, 250, 250, 250);
  text(p, face, "ZQ RACING", 128, 64 * row_banner_b + 32, 250, 220, 30);
  return p;
}

}  // namespace

std::vector<NamedFile> trackside_models(float gate_width) {
  // This must come before the list is built, because `gate_frame` reads the width from this
  // global.
  g_gate_width = gate_width;
  return {{"haybales.jm", one_mesh(hay_bales)},    {"tyres.jm", one_mesh(tyre_wall)},
          {"tuffblock.jm", one_mesh(tuff_block)},  {"stake.jm", one_mesh(stake)},
          {"fence.jm", one_mesh(fence)},           {"banner_a.jm", one_mesh(banner_a)},
          {"banner_b.jm", one_mesh(banner_b)},     {"grandstand.jm", one_mesh(grandstand)},
          {"gate_frame.jm", one_mesh(gate_frame)}};
}

bool trackside_pictures(std::vector<NamedFile>& files) {
  // If the font cannot be opened, this returns false without adding any file; otherwise it appends
  // 19 pictures.
  GlyphFace* face = open_glyph_face(dejavu_font_file("DejaVuSans-Bold.ttf"), 30, 1.0);
  if (!face) return false;
  files.push_back({"trackside.png", png_bytes(materials(face))});
  files.push_back({"pine.png", png_bytes(pine(1))});
  files.push_back({"pine2.png", png_bytes(pine(2))});
  files.push_back({"tree.png", png_bytes(broadleaf(3))});
  files.push_back({"tree2.png", png_bytes(broadleaf(4))});
  files.push_back({"bush.png", png_bytes(bush(5))});
  files.push_back({"crowd.png", png_bytes(crowd(6))});
  files.push_back({"crowd2.png", png_bytes(crowd(7))});
  files.push_back({"marshal.png", png_bytes(marshal(false))});
  files.push_back({"marshal_alert.png", png_bytes(marshal(true))});
  files.push_back({"starter_30.png", png_bytes(starter(face, "30", false, false))});
  files.push_back({"starter_5.png", png_bytes(starter(face, "5", false, false))});
  files.push_back({"starter_side.png", png_bytes(starter(face, "5", true, false))});
  files.push_back({"starter_go.png", png_bytes(starter(face, nullptr, false, true))});
  files.push_back({"starter_after.png", png_bytes(starter(face, nullptr, false, false))});
  const char* laps[4] = {"lap_normal.png", "lap_half.png", "lap_last.png", "lap_finished.png"};
  // Board kinds 0 to 3 map to these names in order; kind 3 gives the chequered board.
  for (int k = 0; k < 4; ++k) files.push_back({laps[k], png_bytes(lap_board(face, k))});
  close_glyph_face(face);
  return true;
}

std::string start_gate_bar_model() {
  // Matches the collision shape: 2.6 ft across, 1.8 ft toward the riders,
  // 0.2 ft thick; the warning stripe along the edge that stands on top.
  BuiltMesh steel;
  steel.shininess = 40;
  steel.colour[0] = steel.colour[1] = steel.colour[2] = 0.45f;
  MeshBuilder b{&steel};
  const float half = 1.3f, length = 1.8f, thick = 0.2f;
  // These band indices are out of 2, so they address a two-band picture rather than the shared
  // trackside one.
  Band plate = band_row(1, 2), stripe = band_row(0, 2, 2);
  // The plate runs from the hinge at z = 0 to z = 1.6. The stripe cap covers z 1.6 to 1.8 and
  // stands 0.01 ft proud on both faces; the thin top stripe lies just above the plate at z 1.3 to
  // 1.6.
  add_box(b, v3(0, thick / 2, length / 2 - 0.1f), v3(half, thick / 2, length / 2 - 0.1f), plate);
  add_box(b, v3(0, thick / 2, length - 0.1f), v3(half, thick / 2 + 0.01f, 0.1f), stripe);
  add_box(b, v3(0, thick + 0.005f, length - 0.35f), v3(half, 0.005f, 0.15f), stripe);
  // The face the riders see while the bar is up: striped all over.
  add_box(b, v3(0, -0.01f, length / 2), v3(half - 0.02f, 0.01f, length / 2 - 0.02f), band_row(0, 2, 3));
  // The hinge rod lies along x at z = 0, the edge the bar turns about; the ribs below at x = ±0.9
  // reach 0.03 ft past both faces of the plate.
  add_cylinder(b, v3(-half, 0.1f, 0), v3(half, 0.1f, 0), 0.1f, 10, plate);
  // Stiffening ribs underneath.
  for (int side = -1; side <= 1; side += 2)
    add_box(b, v3(0.9f * float(side), thick / 2, length / 2), v3(0.05f, thick / 2 + 0.03f, length / 2 - 0.1f), plate);
  (void)pi;
  return jm_text({steel});
}
