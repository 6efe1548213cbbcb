#include "ground_textures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int size = ground_texture_size;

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

struct Canvas {
  std::vector<Colour> pixels = std::vector<Colour>(size * size);
  Colour& at(int x, int y) { return pixels[((y % size + size) % size) * size + (x % size + size) % size]; }
};

// A small round stone with light from the upper left; wraps at the edges.
void stone(Canvas& c, float cx, float cy, float radius, Colour colour) {
  int r = int(ceilf(radius)) + 1;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      float d = sqrtf(float(dx * dx + dy * dy)) / radius;
      if (d > 1) continue;
      float light = 1.0f + 0.35f * (-(float(dx) + float(dy)) / (radius * 1.4142f));
      float edge = smoothstep(1.0f, 0.7f, d);
      Colour& p = c.at(int(cx) + dx, int(cy) + dy);
      p = mix(p, scale(colour, light), edge);
    }
  // Its shadow on the lower right.
  for (int k = 1; k <= 2; ++k) {
    Colour& p = c.at(int(cx + radius) + k - 1, int(cy + radius) + k - 1);
    p = scale(p, 0.85f);
  }
}

// A blade of grass: a short tapering stroke.
void blade(Canvas& c, float x, float y, float angle, float length, Colour colour) {
  int steps = int(length * 2);
  for (int k = 0; k <= steps; ++k) {
    float t = float(k) / float(steps);
    Colour& p = c.at(int(x + cosf(angle) * length * t), int(y + sinf(angle) * length * t));
    p = mix(p, scale(colour, 0.8f + 0.4f * t), 0.85f - 0.4f * t);
  }
}

std::vector<uint8_t> to_bytes(const Canvas& c) {
  std::vector<uint8_t> out(size * size * 3);
  for (int k = 0; k < size * size; ++k) {
    out[k * 3 + 0] = uint8_t(std::clamp(c.pixels[k].r, 0.0f, 255.0f));
    out[k * 3 + 1] = uint8_t(std::clamp(c.pixels[k].g, 0.0f, 255.0f));
    out[k * 3 + 2] = uint8_t(std::clamp(c.pixels[k].b, 0.0f, 255.0f));
  }
  return out;
}

std::vector<uint8_t> dirt() {
  Canvas c;
  const Colour dark = {92, 66, 44}, light = {152, 116, 80}, damp = {74, 54, 38};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float n = periodic_fbm(float(x), float(y), 8, 5, 11);
      float clumps = periodic_fbm(float(x), float(y), 4, 3, 12);
      float grain = periodic_noise(float(x), float(y), 128, 13);
      Colour p = mix(dark, light, smoothstep(0.25f, 0.75f, n));
      p = mix(p, damp, smoothstep(0.55f, 0.75f, clumps) * 0.6f);
      c.at(x, y) = scale(p, 0.9f + 0.2f * grain);
    }
  Random r{101};
  for (int k = 0; k < 420; ++k) {
    float grey = 0.75f + 0.5f * r.unit();
    Colour pebble = {128 * grey, 112 * grey, 96 * grey};
    stone(c, r.unit() * size, r.unit() * size, 0.8f + 2.2f * r.unit() * r.unit(), pebble);
  }
  return to_bytes(c);
}

std::vector<uint8_t> hardpack() {
  Canvas c;
  const Colour low = {160, 134, 100}, high = {198, 174, 136};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float n = periodic_fbm(float(x), float(y), 4, 5, 21);
      float grain = periodic_noise(float(x), float(y), 128, 22);
      Colour p = mix(low, high, smoothstep(0.3f, 0.7f, n));
      // Cracks where a second noise crosses its middle.
      float crack = fabsf(periodic_fbm(float(x), float(y), 8, 3, 23) - 0.5f);
      p = scale(p, 1.0f - 0.28f * smoothstep(0.025f, 0.0f, crack));
      c.at(x, y) = scale(p, 0.94f + 0.12f * grain);
    }
  Random r{202};
  for (int k = 0; k < 260; ++k) {
    float grey = 0.8f + 0.4f * r.unit();
    stone(c, r.unit() * size, r.unit() * size, 0.6f + 1.2f * r.unit(), {150 * grey, 140 * grey, 128 * grey});
  }
  return to_bytes(c);
}

std::vector<uint8_t> grass() {
  Canvas c;
  const Colour soil = {88, 72, 48}, deep = {52, 92, 34}, lush = {96, 146, 52};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float n = periodic_fbm(float(x), float(y), 8, 5, 31);
      float bare = periodic_fbm(float(x), float(y), 4, 3, 32);
      Colour p = mix(deep, lush, smoothstep(0.3f, 0.7f, n));
      c.at(x, y) = mix(p, soil, smoothstep(0.62f, 0.8f, bare) * 0.7f);
    }
  Random r{303};
  for (int k = 0; k < 9000; ++k) {
    float x = r.unit() * size, y = r.unit() * size;
    float tone = r.unit();
    Colour colour = tone < 0.1f ? Colour{150, 150, 70} : mix(Colour{46, 88, 30}, Colour{120, 170, 64}, tone);
    float angle = -1.5708f + (r.unit() - 0.5f) * 1.6f;
    blade(c, x, y, angle, 2.5f + 5.0f * r.unit(), colour);
  }
  return to_bytes(c);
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
  float cell = float(size) / float(period);
  float u = x / cell, v = y / cell;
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

std::vector<uint8_t> ground_texture(Ground ground) {
  switch (ground) {
    case Ground::dirt: return dirt();
    case Ground::hardpack: return hardpack();
    case Ground::grass: return grass();
  }
  return {};
}

std::vector<uint8_t> blend_texture(const std::vector<uint8_t>& base, const std::vector<uint8_t>& other, int mask,
                                   uint32_t seed) {
  // The ragged edge is the same for every mask of a seed, so neighbouring tiles meet.
  static uint32_t ragged_seed = 0;
  static std::vector<float> ragged_edge;
  if (ragged_edge.empty() || ragged_seed != seed) {
    ragged_edge.resize(size * size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) ragged_edge[size_t(y) * size + size_t(x)] = periodic_fbm(float(x), float(y), 8, 4, seed) - 0.5f;
    ragged_seed = seed;
  }
  std::vector<uint8_t> out(base.size());
  float c8 = mask & 8 ? 1.0f : 0.0f, c4 = mask & 4 ? 1.0f : 0.0f;
  float c2 = mask & 2 ? 1.0f : 0.0f, c1 = mask & 1 ? 1.0f : 0.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float u = (float(x) + 0.5f) / size, v = (float(y) + 0.5f) / size;
      float w = (c8 * (1 - u) + c4 * u) * (1 - v) + (c2 * (1 - u) + c1 * u) * v;
      float ragged = ragged_edge[size_t(y) * size + size_t(x)];
      float t = smoothstep(0.42f, 0.58f, w + 0.35f * ragged);
      for (int ch = 0; ch < 3; ++ch) {
        size_t k = (size_t(y) * size + size_t(x)) * 3 + size_t(ch);
        out[k] = uint8_t(float(base[k]) + (float(other[k]) - float(base[k])) * t + 0.5f);
      }
    }
  return out;
}
