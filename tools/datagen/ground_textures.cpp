#include "ground_textures.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr int size = ground_texture_size;
constexpr int border = ground_texture_border;
constexpr int cell = size - 2 * border;  // texels of one shown period: 224 = 7 x 32

struct Colour {
  float r, g, b;
};

Colour mix(Colour a, Colour b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Colour scale(Colour a, float k) { return {a.r * k, a.g * k, a.b * k}; }

float smooth(float t) { return t * t * (3 - 2 * t); }

float smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return smooth(t);
}

// Deterministic random numbers for scattering details.
struct Random {
  uint32_t state;
  uint32_t next() { return state = hash32(state + 0x9e3779b9u); }
  float unit() { return float(next() >> 8) / 16777216.0f; }
};

// One period of content, wrapping at its edges.
struct Canvas {
  std::vector<Colour> pixels = std::vector<Colour>(cell * cell);
  Colour& at(int x, int y) { return pixels[size_t(((y % cell + cell) % cell) * cell + (x % cell + cell) % cell)]; }
};

// Value noise over one period with `lattice` cells across it (a divisor of 224).
float cell_noise(float x, float y, int lattice, uint32_t seed) {
  float step = float(cell) / float(lattice);
  float u = x / step, v = y / step;
  int i = int(floorf(u)), j = int(floorf(v));
  float fu = smooth(u - float(i)), fv = smooth(v - float(j));
  auto at = [&](int a, int b) {
    a = (a % lattice + lattice) % lattice;
    b = (b % lattice + lattice) % lattice;
    return float(hash32(uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u ^ seed * 83492791u) & 0xffff) / 65535.0f -
           0.5f;
  };
  float top = at(i, j) + (at(i + 1, j) - at(i, j)) * fu;
  float bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fu;
  return top + (bottom - top) * fv;
}

// Zero-mean grain: octaves from `lattice` cells across the period upward,
// each with its own weight (fine detail strong, coarse detail faint).
float grain(float x, float y, uint32_t seed, const float* weights, int count, int lattice) {
  float sum = 0;
  for (int k = 0; k < count; ++k, lattice *= 2) sum += weights[k] * cell_noise(x, y, lattice, seed + uint32_t(k) * 131u);
  return sum;
}

// A small stone or clod with light from the upper left and a soft shadow.
void stone(Canvas& c, float cx, float cy, float radius, Colour colour, float relief) {
  int r = int(ceilf(radius)) + 2;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      float fx = float(dx) + (cx - floorf(cx)) - 0.5f, fy = float(dy) + (cy - floorf(cy)) - 0.5f;
      float d = sqrtf(fx * fx + fy * fy) / radius;
      Colour& p = c.at(int(cx) + dx, int(cy) + dy);
      if (d <= 1) {
        float light = 1.0f + relief * (-(fx + fy) / (radius * 1.4142f));
        p = mix(p, scale(colour, light), smoothstep(1.0f, 0.6f, d));
      } else {
        // Its shadow toward the lower right.
        float sx = fx - radius * 0.35f, sy = fy - radius * 0.35f;
        float s = sqrtf(sx * sx + sy * sy) / radius;
        if (s < 1.1f) p = scale(p, 1.0f - 0.18f * relief * smoothstep(1.1f, 0.7f, s));
      }
    }
}

// A blade of grass: a short tapering stroke.
void blade(Canvas& c, float x, float y, float angle, float length, Colour colour) {
  int steps = int(length * 2);
  for (int k = 0; k <= steps; ++k) {
    float t = float(k) / float(steps);
    Colour& p = c.at(int(x + cosf(angle) * length * t), int(y + sinf(angle) * length * t));
    p = mix(p, scale(colour, 0.85f + 0.35f * t), 0.8f - 0.45f * t);
  }
}

struct Recipe {
  Colour base;
  Colour dark, light;     // what the grain moves toward
  float weights[5];       // grain octaves from 7 cells across the period (32 texels) down to 2 texels
  float speckle;          // per-texel noise
  int pebbles;
  float pebble_min, pebble_max;
  Colour pebble;
  int clods;
  int blades;
};

const Recipe recipes[3] = {
    // dirt: brown with fine clods and small pebbles
    {{122, 92, 64}, {80, 56, 38}, {166, 132, 94}, {0.05f, 0.12f, 0.2f, 0.2f, 0.12f}, 0.07f, 320, 0.7f, 3.0f,
     {132, 118, 102}, 340, 0},
    // hard-pack: light, smooth, a few pebbles
    {{172, 148, 112}, {140, 116, 86}, {200, 178, 140}, {0.03f, 0.06f, 0.10f, 0.10f, 0.08f}, 0.04f, 140, 0.6f, 1.6f,
     {160, 150, 136}, 60, 0},
    // grass: turf of fine blades over dark soil
    {{62, 98, 38}, {40, 70, 26}, {104, 150, 58}, {0.04f, 0.10f, 0.14f, 0.14f, 0.10f}, 0.05f, 0, 0, 0, {}, 0, 14000},
};

Canvas paint(Ground ground, uint32_t seed) {
  const Recipe& r = recipes[int(ground)];
  Canvas c;
  Random random{seed * 7919u + 17};
  for (int y = 0; y < cell; ++y)
    for (int x = 0; x < cell; ++x) {
      float g = grain(float(x), float(y), seed, r.weights, 5, 7);
      g += r.speckle * (random.unit() - 0.5f);
      c.at(x, y) = g < 0 ? mix(r.base, r.dark, std::min(1.0f, -g * 2.5f)) : mix(r.base, r.light, std::min(1.0f, g * 2.5f));
    }
  for (int k = 0; k < r.clods; ++k) {
    float shade = 0.8f + 0.35f * random.unit();
    stone(c, random.unit() * cell, random.unit() * cell, 1.0f + 2.5f * random.unit() * random.unit(),
          scale(r.base, shade), 0.3f);
  }
  for (int k = 0; k < r.pebbles; ++k) {
    float grey = 0.8f + 0.4f * random.unit();
    float radius = r.pebble_min + (r.pebble_max - r.pebble_min) * random.unit() * random.unit();
    stone(c, random.unit() * cell, random.unit() * cell, radius, scale(r.pebble, grey), 0.45f);
  }
  for (int k = 0; k < r.blades; ++k) {
    float x = random.unit() * cell, y = random.unit() * cell, tone = random.unit();
    Colour colour = tone < 0.08f ? Colour{140, 140, 72} : mix(Colour{42, 80, 28}, Colour{112, 160, 60}, tone);
    float angle = -1.5708f + (random.unit() - 0.5f) * 2.2f;
    blade(c, x, y, angle, 4.0f + 9.0f * random.unit(), colour);
  }
  return c;
}

const Canvas& painted(Ground ground, int variant) {
  static std::map<std::pair<int, int>, Canvas> cache;
  auto key = std::make_pair(int(ground), variant);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  return cache.emplace(key, paint(ground, uint32_t(int(ground) * 100 + variant + 1))).first->second;
}

// 0 at the shown part's edges, 1 from a twentieth of the way in: the
// content all variants share is a thin frame.
float interior(float t) { return smoothstep(0.0f, 0.05f, std::min(t, 1 - t)); }

std::vector<uint8_t> picture(Ground ground, int variant, float tone) {
  const Canvas& common = painted(ground, 0);
  const Canvas* own = variant > 0 ? &painted(ground, variant) : nullptr;
  Colour mean = {0, 0, 0};
  for (const Colour& p : common.pixels) mean = {mean.r + p.r, mean.g + p.g, mean.b + p.b};
  mean = scale(mean, 1.0f / float(common.pixels.size()));
  std::vector<uint8_t> out(size_t(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int cx = ((x - border) % cell + cell) % cell, cy = ((y - border) % cell + cell) % cell;
      Colour p = common.pixels[size_t(cy * cell + cx)];
      if (own) {
        // Variance-keeping blend: cos^2 + sin^2 = 1, so the grain's strength
        // is the same at the edge, inside and between.
        float w = interior((float(cx) + 0.5f) / cell) * interior((float(cy) + 0.5f) / cell);
        float a = cosf(w * 1.5707963f), b = sinf(w * 1.5707963f);
        Colour q = own->pixels[size_t(cy * cell + cx)];
        p = {mean.r + a * (p.r - mean.r) + b * (q.r - mean.r), mean.g + a * (p.g - mean.g) + b * (q.g - mean.g),
             mean.b + a * (p.b - mean.b) + b * (q.b - mean.b)};
      }
      p = scale(p, tone);
      uint8_t* o = &out[(size_t(y) * size + size_t(x)) * 3];
      o[0] = uint8_t(std::clamp(p.r + 0.5f, 0.0f, 255.0f));
      o[1] = uint8_t(std::clamp(p.g + 0.5f, 0.0f, 255.0f));
      o[2] = uint8_t(std::clamp(p.b + 0.5f, 0.0f, 255.0f));
    }
  return out;
}

}  // namespace

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

float periodic_noise(float x, float y, int period, uint32_t seed) {
  float step = float(size) / float(period);
  float u = x / step, v = y / step;
  int i = int(floorf(u)), j = int(floorf(v));
  float fu = smooth(u - float(i)), fv = smooth(v - float(j));
  auto lattice = [&](int a, int b) {
    a = (a % period + period) % period;
    b = (b % period + period) % period;
    return float(hash32(uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u ^ seed * 83492791u) & 0xffff) / 65535.0f;
  };
  float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * fu;
  float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * fu;
  return top + (bottom - top) * fv;
}

float periodic_fbm(float x, float y, int period, int octaves, uint32_t seed) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int k = 0; k < octaves && period <= size; ++k) {
    sum += amplitude * periodic_noise(x, y, period, seed + uint32_t(k) * 977u);
    total += amplitude;
    amplitude *= 0.5f;
    period *= 2;
  }
  return sum / total;
}

std::vector<uint8_t> ground_texture(Ground ground) { return picture(ground, 0, 1); }

std::vector<uint8_t> ground_variant(Ground ground, int variant, float tone) { return picture(ground, variant, tone); }

std::vector<uint8_t> blend_texture(const std::vector<uint8_t>& base, const std::vector<uint8_t>& other, int mask,
                                   uint32_t seed) {
  // The ragged edge is the same for every mask of a seed, so neighbouring
  // tiles meet; it is laid out over the shown part like the pictures.
  static uint32_t ragged_seed = 0;
  static std::vector<float> ragged_edge;
  if (ragged_edge.empty() || ragged_seed != seed) {
    ragged_edge.resize(size_t(size) * size);
    const float weights[4] = {0.5f, 0.3f, 0.15f, 0.08f};
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        int cx = ((x - border) % cell + cell) % cell, cy = ((y - border) % cell + cell) % cell;
        ragged_edge[size_t(y) * size + size_t(x)] = grain(float(cx), float(cy), seed, weights, 4, 7);
      }
    ragged_seed = seed;
  }
  std::vector<uint8_t> out(base.size());
  float c8 = mask & 8 ? 1.0f : 0.0f, c4 = mask & 4 ? 1.0f : 0.0f;
  float c2 = mask & 2 ? 1.0f : 0.0f, c1 = mask & 1 ? 1.0f : 0.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Corners at the corners of the shown part.
      float u = std::clamp((float(x) + 0.5f - border) / cell, 0.0f, 1.0f);
      float v = std::clamp((float(y) + 0.5f - border) / cell, 0.0f, 1.0f);
      float w = (c8 * (1 - u) + c4 * u) * (1 - v) + (c2 * (1 - u) + c1 * u) * v;
      float ragged = ragged_edge[size_t(y) * size + size_t(x)];
      float t = smoothstep(0.42f, 0.58f, w + 0.5f * ragged);
      for (int ch = 0; ch < 3; ++ch) {
        size_t k = (size_t(y) * size + size_t(x)) * 3 + size_t(ch);
        out[k] = uint8_t(float(base[k]) + (float(other[k]) - float(base[k])) * t + 0.5f);
      }
    }
  return out;
}
