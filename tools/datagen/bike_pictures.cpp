/*
 * Draws the 256-pixel-square PNG textures for bikes and riders. Each picture is eight horizontal
 * bands of 32 rows, filled pixel by pixel by a lambda that sets a colour and returns a shade plus
 * small deterministic noise. The band order matches the PaintRow and WheelRow enums the models
 * sample. paint_scheme turns a model stem and class into team colours and a hashed pattern, and
 * paint_picture_bytes paints them. Per team, gear and helmet pictures are written by
 * add_rider_pictures along with a soft dirt-clump sprite.
 */
#include "bike_pictures.h"

#include <cmath>
#include <cstring>

#include "picture_bytes.h"

namespace {

// 8 bands of 32 rows exactly fill a 256-pixel picture.
constexpr int side = 256;
constexpr int row_height = 32;

struct Team {
  const char* name;
  float primary[3], secondary[3], accent[3];
};

// Each name here is also the suffix of a gear and helmet file, and the link members name the file
// by this same text.
constexpr Team teams[] = {
    {"red", {0.86f, 0.07f, 0.07f}, {0.95f, 0.95f, 0.95f}, {0.08f, 0.08f, 0.1f}},
    {"green", {0.4f, 0.82f, 0.1f}, {0.4f, 0.82f, 0.1f}, {0.05f, 0.05f, 0.05f}},
    {"yellow", {0.98f, 0.84f, 0.05f}, {0.98f, 0.84f, 0.05f}, {0.1f, 0.25f, 0.75f}},
    {"blue", {0.06f, 0.24f, 0.78f}, {0.95f, 0.95f, 0.97f}, {0.05f, 0.05f, 0.08f}},
    {"orange", {1.0f, 0.44f, 0.0f}, {0.96f, 0.96f, 0.96f}, {0.08f, 0.08f, 0.08f}},
    {"white", {0.95f, 0.95f, 0.95f}, {0.95f, 0.95f, 0.95f}, {0.1f, 0.2f, 0.6f}},
};

// An unknown name falls back to the first entry, "red".
const Team& team_named(const char* name) {
  for (const Team& t : teams)
    if (strcmp(t.name, name) == 0) return t;
  return teams[0];
}

// A 32-bit multiply-xor hash, so the same stem always gives the same pattern bits across runs.
unsigned hash_text(const std::string& s) {
  unsigned h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Small deterministic texture noise in -1 ... 1.
float noise(int x, int y, unsigned seed) {
  // Integer hashing of the pixel position and seed gives the same value for the same inputs across
  // runs. The low 16 bits mapped over 32767.5 minus 1 run from -1 at 0 to 1 at 65535.
  unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float(h & 0xffff) / 32767.5f - 1;
}

void set3(float* out, const float* in) { memcpy(out, in, sizeof(float) * 3); }
void set3(float* out, float r, float g, float b) { out[0] = r, out[1] = g, out[2] = b; }

// Clamps to 0 to 1 and rounds, so shades above 1 saturate at 255 and, for example, 0.5 becomes
// 128.
uint8_t byte_of(float v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : lroundf(v * 255)); }

void put(Pixels& p, int x, int y, const float* c, float shade) {
  uint8_t* px = pixel_at(p, x, y);
  for (int k = 0; k < 3; ++k) px[k] = byte_of(c[k] * shade);
  // Pictures with four channels are written fully opaque.
  if (p.channels == 4) px[3] = 255;
}

void mix(const float* a, const float* b, float t, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
}

// Fills one row band with a function of (u, v) in 0 ... 1.
template <typename F>
void fill_row(Pixels& p, int row, F colour) {
  // The callback must write all three entries of c; the array is not initialised before it runs.
  for (int y = row * row_height; y < (row + 1) * row_height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // u and v are sampled at pixel centres, so on a 256-pixel picture u runs from 0.5/256 to
      // 255.5/256 and never reaches exactly 0 or 1.
      float u = (float(x) + 0.5f) / float(p.width);
      float v = (float(y - row * row_height) + 0.5f) / float(row_height);
      float c[3];
      float shade = colour(u, v, x, y, c);
      put(p, x, y, c, shade);
    }
}

// Racing graphics: diagonal bands and a pin stripe, by pattern.
float graphic(float u, float v, unsigned pattern) {
  float slant = 0.6f + float(pattern % 3) * 0.4f;
  float t = u * (2 + float((pattern >> 2) % 3)) + v * slant;
  float f = t - floorf(t);
  if (pattern & 32) return f < 0.22f ? 1.0f : (f > 0.3f && f < 0.34f) ? 2.0f : 0.0f;
  return f < 0.35f ? 1.0f : (f > 0.42f && f < 0.47f) ? 2.0f : 0.0f;
}

}  // namespace

PaintScheme paint_scheme(const std::string& stem, const char* bike_class) {
  PaintScheme s{};
  const char* team = "white";
  auto starts = [&](const char* prefix) { return stem.compare(0, strlen(prefix), prefix) == 0; };
  // Checks are made in order and the first match wins; "sx" anywhere in the stem counts only when
  // no prefix matched, and anything else stays white.
  if (starts("crf") || starts("cr"))
    team = "red";
  else if (starts("kx"))
    team = "green";
  else if (starts("rm"))
    team = "yellow";
  else if (starts("yz"))
    team = "blue";
  else if (starts("fc"))
    team = "white";
  else if (stem.find("sx") != std::string::npos)
    team = "orange";
  const Team& t = team_named(team);
  s.team = t.name;
  set3(s.primary, t.primary);
  set3(s.secondary, t.secondary);
  set3(s.accent, t.accent);
  // Every later choice of frame, fork, shade and graphics reads bits of this one hash, so a stem
  // always gets the same look.
  s.pattern = hash_text(stem);
  // Frames: red for the four-stroke reds, green or black for greens, blue
  // for blues, orange for oranges, white for whites, bare aluminium otherwise.
  if (starts("crf"))
    set3(s.frame, 0.72f, 0.1f, 0.08f);
  else if (strcmp(team, "green") == 0)
    set3(s.frame, (s.pattern & 1) ? 0.1f : 0.3f, (s.pattern & 1) ? 0.1f : 0.62f, 0.1f);
  else if (strcmp(team, "blue") == 0)
    set3(s.frame, 0.12f, 0.2f, 0.55f);
  else if (strcmp(team, "orange") == 0)
    set3(s.frame, 0.95f, 0.42f, 0.02f);
  else if (strcmp(team, "white") == 0)
    set3(s.frame, 0.9f, 0.9f, 0.92f);
  else
    set3(s.frame, 0.72f, 0.73f, 0.75f);
  // Bit 1 picks a gold or a dark fork.
  if (s.pattern & 2)
    set3(s.fork, 0.85f, 0.64f, 0.18f);
  else
    set3(s.fork, 0.14f, 0.14f, 0.16f);
  // Model years differ in shade and graphics.
  float shade = 0.9f + float((s.pattern >> 8) % 5) * 0.025f;
  for (float& c : s.primary) c *= shade;
  std::string cls = bike_class;
  if (cls == "450f") {
    set3(s.plate_background, 1, 1, 1), set3(s.plate_foreground, 0, 0, 0);
  } else if (cls == "250f") {
    set3(s.plate_background, 0.05f, 0.05f, 0.05f), set3(s.plate_foreground, 1, 1, 1);
  } else if (cls == "50") {
    set3(s.plate_background, 1, 1, 1), set3(s.plate_foreground, 0.8f, 0.05f, 0.05f);
  } else {
    set3(s.plate_background, 1, 0.9f, 0.1f), set3(s.plate_foreground, 0, 0, 0);
  }
  return s;
}

std::string paint_picture_bytes(const PaintScheme& s) {
  Pixels p = make_pixels(side, side, 3);
  unsigned seed = s.pattern;
  fill_row(p, 0, [&](float u, float v, int x, int y, float* c) {
    float g = graphic(u, v, s.pattern);
    set3(c, g == 1 ? s.secondary : g == 2 ? s.accent : s.primary);
    // Teams whose primary and secondary colours are equal would hide the bands, so those bands use
    // the accent colour instead.
    if (g == 1 && memcmp(s.primary, s.secondary, sizeof s.primary) == 0) set3(c, s.accent);
    return 1 + 0.04f * noise(x, y, seed);
  });
  fill_row(p, 1, [&](float u, float v, int x, int y, float* c) {
    set3(c, s.secondary);
    // The outer 12% of the band at each edge is the primary colour; pattern bit 2 adds a narrow
    // primary stripe down the middle.
    if (fabsf(v - 0.5f) > 0.38f || (s.pattern & 4 && fabsf(u - 0.5f) < 0.05f)) set3(c, s.primary);
    return 1 + 0.03f * noise(x, y, seed);
  });
  fill_row(p, 2, [&](float, float v, int x, int y, float* c) {
    float base[3] = {0.08f, 0.08f, 0.09f};
    set3(c, base);
    if (fabsf(v - 0.5f) < 0.08f) set3(c, s.primary);
    // Halving x and y makes each noise value cover a 2-by-2 block, giving the coarser grain this
    // row uses.
    return 1 + 0.25f * noise(x / 2, y / 2, seed);
  });
  fill_row(p, 3, [&](float, float v, int x, int y, float* c) {
    set3(c, s.frame);
    return 0.9f + 0.15f * (1 - fabsf(v - 0.5f) * 2) + 0.02f * noise(x, y, seed);
  });
  fill_row(p, 4, [&](float u, float, int x, int y, float* c) {
    set3(c, 0.55f, 0.56f, 0.58f);
    float fins = fmodf(u * 24, 1.0f) < 0.2f ? 0.7f : 1.0f;
    return fins + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 5, [&](float, float, int x, int y, float* c) {
    set3(c, 0.07f, 0.07f, 0.08f);
    return 1 + 0.3f * noise(x, y, seed);
  });
  fill_row(p, 6, [&](float u, float, int x, int y, float* c) {
    float steel[3] = {0.62f, 0.62f, 0.64f}, heat[3] = {0.45f, 0.32f, 0.5f};
    mix(steel, heat, 0.5f + 0.5f * sinf(u * 6.283f), c);
    return 1 + 0.04f * noise(x, y, seed);
  });
  fill_row(p, 7, [&](float, float v, int x, int y, float* c) {
    set3(c, s.fork);
    return 0.85f + 0.3f * (1 - fabsf(v - 0.35f) * 1.5f) + 0.02f * noise(x, y, seed);
  });
  return png_bytes(p);
}

std::string wheel_picture_bytes() {
  Pixels p = make_pixels(side, side, 3);
  // A fixed seed, since the wheel picture is the same for every bike.
  unsigned seed = 7;
  const float rubber[3] = {0.11f, 0.11f, 0.12f};
  fill_row(p, 0, [&](float u, float v, int x, int y, float* c) {
    set3(c, rubber);
    if (fabsf(v - 0.5f) < 0.06f && fmodf(u * 12, 1.0f) < 0.6f) set3(c, 0.6f, 0.6f, 0.6f);
    return 1 + 0.2f * noise(x, y, seed);
  });
  fill_row(p, 1, [&](float u, float v, int x, int y, float* c) {
    set3(c, rubber);
    // Two staggered rows of blocks: the lower half is offset by half a block, and a smooth strip
    // 0.1 either side of the centre is left out.
    bool block = fmodf(u * 16 + (v > 0.5f ? 0.5f : 0), 1.0f) < 0.45f && fabsf(v - 0.5f) > 0.1f;
    return (block ? 1.35f : 0.8f) + 0.2f * noise(x, y, seed);
  });
  fill_row(p, 2, [&](float, float v, int x, int y, float* c) {
    set3(c, 0.1f, 0.1f, 0.11f);
    if (fabsf(v - 0.5f) > 0.35f) set3(c, 0.75f, 0.75f, 0.78f);
    return 1 + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 3, [&](float, float, int x, int y, float* c) {
    set3(c, 0.78f, 0.78f, 0.8f);
    return 1 + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 4, [&](float, float, int x, int y, float* c) {
    set3(c, 0.68f, 0.69f, 0.72f);
    return 1 + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 5, [&](float u, float v, int x, int y, float* c) {
    set3(c, 0.5f, 0.5f, 0.52f);
    bool hole = fabsf(fmodf(u * 24, 1.0f) - 0.5f) < 0.15f && fabsf(v - 0.5f) < 0.12f;
    return (hole ? 0.3f : 1.0f) + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 6, [&](float u, float, int x, int y, float* c) {
    set3(c, 0.9f, 0.55f, 0.1f);
    return (fmodf(u * 48, 1.0f) < 0.5f ? 1.0f : 0.75f) + 0.03f * noise(x, y, seed);
  });
  fill_row(p, 7, [&](float, float, int x, int y, float* c) {
    set3(c, rubber);
    return 1.1f + 0.25f * noise(x, y, seed);
  });
  return png_bytes(p);
}

namespace {

// Gear: jersey, its sleeves and stripes, pants, pants panels, boots, gloves,
// knee guards, body armour.
std::string gear_bytes(const Team& t) {
  Pixels p = make_pixels(side, side, 3);
  unsigned seed = hash_text(t.name);
  const float black[3] = {0.07f, 0.07f, 0.08f}, white[3] = {0.95f, 0.95f, 0.95f};
  // White passes this brightness test (sum 2.85) but yellow does not (1.87). Light teams use their
  // accent as the second colour, teams with equal primary and secondary colours use black, and the
  // rest use their secondary.
  bool light = t.primary[0] + t.primary[1] + t.primary[2] > 2.4f;
  const float* second = light ? t.accent : (memcmp(t.primary, t.secondary, sizeof t.primary) == 0 ? black : t.secondary);
  fill_row(p, 0, [&](float u, float v, int x, int y, float* c) {
    set3(c, t.primary);
    // Halving v stretches the graphics vertically across the jersey band.
    float g = graphic(u, v * 0.5f, seed);
    if (g == 1 && fabsf(v - 0.5f) > 0.2f) set3(c, second);
    if (g == 2) set3(c, black);
    return 1 + 0.05f * noise(x / 2, y / 2, seed);
  });
  fill_row(p, 1, [&](float u, float, int x, int y, float* c) {
    set3(c, second);
    if (fmodf(u * 6, 1.0f) < 0.2f) set3(c, t.primary);
    return 1 + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 2, [&](float u, float v, int x, int y, float* c) {
    set3(c, light ? t.accent : t.primary);
    if (fabsf(v - 0.25f) < 0.1f || graphic(u, v, seed + 1) == 2) set3(c, black);
    return 0.95f + 0.06f * noise(x / 2, y / 2, seed);
  });
  fill_row(p, 3, [&](float, float v, int x, int y, float* c) {
    set3(c, v < 0.5f ? white : black);
    return 1 + 0.04f * noise(x, y, seed);
  });
  fill_row(p, 4, [&](float u, float v, int x, int y, float* c) {
    // Boots: white with black buckles and a coloured top band.
    set3(c, white);
    if (fmodf(u * 4, 1.0f) < 0.12f) set3(c, black);
    if (v < 0.15f) set3(c, t.primary);
    return 0.95f + 0.04f * noise(x, y, seed);
  });
  fill_row(p, 5, [&](float u, float, int x, int y, float* c) {
    set3(c, u < 0.5f ? t.primary : black);
    return 1 + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 6, [&](float, float, int x, int y, float* c) {
    set3(c, black);
    return 1 + 0.2f * noise(x, y, seed);
  });
  fill_row(p, 7, [&](float, float v, int x, int y, float* c) {
    set3(c, black);
    if (fabsf(v - 0.5f) < 0.08f) set3(c, t.primary);
    return 1 + 0.1f * noise(x, y, seed);
  });
  return png_bytes(p);
}

// Helmet: shell, second shell colour, peak, goggle lens, goggle strap,
// vents and chin bar, face, black.
std::string helmet_bytes(const Team& t) {
  Pixels p = make_pixels(side, side, 3);
  // The offset of 11 keeps the helmet's noise and graphics different from the same team's gear.
  unsigned seed = hash_text(t.name) + 11;
  const float black[3] = {0.06f, 0.06f, 0.07f}, white[3] = {0.96f, 0.96f, 0.96f};
  fill_row(p, 0, [&](float u, float v, int x, int y, float* c) {
    set3(c, t.primary);
    float g = graphic(u * 2, v, seed);
    if (g == 1) set3(c, memcmp(t.primary, t.secondary, sizeof t.primary) == 0 ? white : t.secondary);
    if (g == 2) set3(c, t.accent);
    return 1 + 0.03f * noise(x, y, seed);
  });
  fill_row(p, 1, [&](float u, float, int x, int y, float* c) {
    set3(c, t.secondary);
    if (fmodf(u * 3, 1.0f) < 0.3f) set3(c, t.primary);
    return 1 + 0.03f * noise(x, y, seed);
  });
  fill_row(p, 2, [&](float, float v, int x, int y, float* c) {
    set3(c, v < 0.3f ? t.accent : t.primary);
    return 1 + 0.03f * noise(x, y, seed);
  });
  fill_row(p, 3, [&](float u, float v, int x, int y, float* c) {
    // Mirrored goggle lens: a bright gradient over dark glass.
    float dark[3] = {0.1f, 0.12f, 0.18f}, bright[3] = {0.9f, 0.6f, 0.2f};
    mix(dark, bright, 0.6f * (1 - v) * (0.6f + 0.4f * sinf(u * 3.14f)), c);
    return 1 + 0.02f * noise(x, y, seed);
  });
  fill_row(p, 4, [&](float u, float, int x, int y, float* c) {
    set3(c, fmodf(u * 5, 1.0f) < 0.5f ? t.primary : white);
    return 1 + 0.04f * noise(x, y, seed);
  });
  fill_row(p, 5, [&](float u, float, int x, int y, float* c) {
    set3(c, black);
    return (fmodf(u * 10, 1.0f) < 0.4f ? 0.6f : 1.0f) + 0.05f * noise(x, y, seed);
  });
  fill_row(p, 6, [&](float, float, int x, int y, float* c) {
    set3(c, 0.8f, 0.62f, 0.5f);
    return 1 + 0.03f * noise(x, y, seed);
  });
  fill_row(p, 7, [&](float, float, int x, int y, float* c) {
    set3(c, black);
    return 1 + 0.05f * noise(x, y, seed);
  });
  return png_bytes(p);
}

// A soft clump of dirt (white, the roost type tints it).
std::string roost_bytes() {
  Pixels p = make_pixels(32, 32, 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      float dx = (float(x) - 15.5f) / 15.5f, dy = (float(y) - 15.5f) / 15.5f;
      // The radius is roughened with noise that changes only every 3 pixels, so the edge is lumpy
      // rather than a clean circle.
      float r = sqrtf(dx * dx + dy * dy) + 0.25f * noise(x / 3, y / 3, 5);
      // Opaque inside 0.55, transparent beyond 0.95, and linear between them; for example, r =
      // 0.75 gives an alpha of 0.5.
      float a = r < 0.55f ? 1.0f : r > 0.95f ? 0.0f : (0.95f - r) / 0.4f;
      float shade = 0.8f + 0.2f * noise(x, y, 9);
      uint8_t* px = pixel_at(p, x, y);
      px[0] = px[1] = px[2] = byte_of(shade);
      px[3] = byte_of(a);
    }
  return png_bytes(p);
}

}  // namespace

void add_rider_pictures(ArchiveBuilder& archive) {
  // Writes a gear and a helmet picture per team, matching the "gear_" and "helmet_" names the bike
  // paint links point to.
  for (const Team& t : teams) {
    add_member(archive, std::string("gear_") + t.name + ".png", gear_bytes(t));
    add_member(archive, std::string("helmet_") + t.name + ".png", helmet_bytes(t));
  }
  // The blue team's pictures are also written under the generic rider names.
  add_member(archive, "rider_body.png", gear_bytes(team_named("blue")));
  add_member(archive, "rider_head.png", helmet_bytes(team_named("blue")));
  add_member(archive, "roost.png", roost_bytes());
}
