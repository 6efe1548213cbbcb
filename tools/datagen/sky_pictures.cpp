/*
 * Every sky picture comes from one direction-to-colour rule, sky_colour_lit, so faces that share
 * an edge get the same colours there. Face pixels become directions through sky_face_direction,
 * and the reflection picture turns its pixel's distance from the centre into an angle from
 * straight up. Near and below the horizon, distant country is drawn from noise that loops around
 * the horizon. Above it, a horizon-to-zenith gradient is overlaid with clouds projected onto a
 * flat layer, then a sun glow is added and each channel is clamped to 0 ... 1 before put rounds it
 * to a byte.
 */
#include "sky_pictures.h"

#include <cmath>
#include <cstdint>

namespace {

// Toward the sun of the default lighting.
const double default_sun[3] = {0.57735026918962573, 0.57735026918962573, 0.57735026918962573};

double mix(double a, double b, double t) { return a + (b - a) * t; }
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
double smooth(double a, double b, double v) {
  double t = clamp01((v - a) / (b - a));
  return t * t * (3 - 2 * t);
}

// Value noise on the integer lattice, smoothly interpolated.
double lattice(int x, int y) {
  // Hashes the lattice corner to a 16-bit value and scales it to 0 ... 1, so the same corner
  // always gives the same height.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

double value_noise(double x, double y) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  // The fade curve has zero slope at the lattice points, so no grid creases show between cells.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = mix(lattice(ix, iy), lattice(ix + 1, iy), fx);
  double b = mix(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), fx);
  return mix(a, b, fy);
}

// Five octaves with amplitudes 0.5 down to 0.03125 sum to 0.96875, so the result stays below about
// 0.97; the 2.03 frequency ratio and the per-octave offsets keep the octaves' lattices from lining
// up.
double clouds(double x, double y) {
  double sum = 0, amplitude = 0.5, frequency = 1;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * value_noise(x * frequency + octave * 17.3, y * frequency - octave * 9.1);
    amplitude *= 0.5;
    frequency *= 2.03;
  }
  return sum;
}

}  // namespace

// v is negated so the top row (v = -1) looks upward; on the up face v = -1 gives z = -1, toward
// north.
void sky_face_direction(int face, double u, double v, double d[3]) {
  switch (face) {
    case 0: d[0] = u, d[1] = -v, d[2] = -1; break;   // north
    case 1: d[0] = 1, d[1] = -v, d[2] = u; break;    // east
    case 2: d[0] = -u, d[1] = -v, d[2] = 1; break;   // south
    case 3: d[0] = -1, d[1] = -v, d[2] = -u; break;  // west
    default: d[0] = u, d[1] = 1, d[2] = v; break;    // up
  }
}

namespace {

// Noise along the horizon: a function of heading that closes on itself.
double around(double heading, double scale, double seed) {
  // Walking a circle in the noise plane makes headings -pi and pi give the same value; scale sets
  // how many bumps fit around the horizon.
  return clouds(std::cos(heading) * scale + seed, std::sin(heading) * scale - seed * 0.7);
}

// Distant country below and just above the horizon: a far ridge of hills
// and a nearer tree line, both faded toward the haze by distance. e is the
// elevation angle in radians.
bool country(double heading, double e, double rgb[3]) {
  const double far_hills[3] = {0.44, 0.52, 0.50}, trees[3] = {0.20, 0.30, 0.18};
  // Every direction below the horizon is handled here, from fog at the horizon to at most 60% of
  // the way toward fogged trees 0.25 rad down.
  if (e < 0) {
    // The fields below the trees, fading into the fog colour near the horizon.
    double t = smooth(0, 0.25, -e);
    for (int c = 0; c < 3; ++c) rgb[c] = mix(sky_fog_colour[c], mix(trees[c], sky_fog_colour[c], 0.35), t * 0.6);
    return true;
  }
  // Each around value lies in 0 ... 0.97, so the tree line stands between 0.006 and about 0.0255
  // rad.
  double tree_top = 0.006 + 0.010 * around(heading, 5, 3.1) + 0.006 * around(heading, 90, 8.2) +
                    0.004 * smooth(0.55, 0.8, around(heading, 300, 1.7));
  if (e < tree_top) {
    double depth = e / tree_top;
    for (int c = 0; c < 3; ++c) rgb[c] = mix(mix(trees[c], sky_fog_colour[c], 0.45), sky_fog_colour[c], 0.5 * (1 - depth));
    return true;
  }
  // Hills show only where they rise above the tree line; a false return leaves the direction to
  // the open sky.
  double hill_top = 0.012 + 0.045 * smooth(0.3, 0.75, around(heading, 2.2, 5.3)) + 0.008 * around(heading, 12, 2.4);
  if (e < hill_top) {
    for (int c = 0; c < 3; ++c) rgb[c] = mix(far_hills[c], sky_fog_colour[c], 0.55 + 0.25 * (1 - e / hill_top));
    return true;
  }
  return false;
}

}  // namespace

void sky_colour(const double direction[3], double rgb[3]) { sky_colour_lit(direction, default_sun, rgb); }

void sky_colour_lit(const double direction[3], const double sun[3], double rgb[3]) {
  double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  double d[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
  const double zenith[3] = {0.22, 0.45, 0.82}, horizon[3] = {0.74, 0.84, 0.94}, haze[3] = {0.66, 0.70, 0.72},
               ground[3] = {0.42, 0.40, 0.36};
  // The clamp keeps asin's argument inside -1 ... 1 when normalising rounds d[1] just past it.
  double elevation = std::asin(d[1] < -1 ? -1 : d[1] > 1 ? 1 : d[1]);
  // Country colours return before the sun is added, so no glow shows over the ground.
  if (country(std::atan2(d[0], d[2]), elevation, rgb)) {
    for (int c = 0; c < 3; ++c) rgb[c] = clamp01(rgb[c]);
    return;
  }
  if (d[1] >= 0) {
    // The 0.45 power leaves the horizon colour quickly: at d[1] = 0.1, t is already about 0.36.
    double t = std::pow(d[1], 0.45);
    for (int c = 0; c < 3; ++c) rgb[c] = mix(horizon[c], zenith[c], t);
    // Clouds on a flat layer, thinning toward the horizon.
    double h = d[1] > 0.02 ? d[1] : 0.02;
    double cx = d[0] / h * 1.6, cz = d[2] / h * 1.6;
    double cover = smooth(0.52, 0.78, clouds(cx, cz)) * smooth(0.02, 0.25, d[1]);
    double shade = 0.82 + 0.18 * clouds(cx * 2.1 + 5, cz * 2.1 - 3);
    for (int c = 0; c < 3; ++c) rgb[c] = mix(rgb[c], shade * (c == 2 ? 0.98 : 0.95), cover * 0.85);
  } else {
    double t = smooth(0, 0.3, -d[1]);
    for (int c = 0; c < 3; ++c) rgb[c] = mix(haze[c], ground[c], t);
  }
  // The sun: a white disk in a warm glow.
  double s = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
  double glow = std::pow(clamp01(s), 64) * 0.35 + std::pow(clamp01(s), 8) * 0.12;
  const double warm[3] = {1.0, 0.93, 0.78};
  for (int c = 0; c < 3; ++c) rgb[c] += warm[c] * glow;
  if (s > 0.99965) rgb[0] = rgb[1] = rgb[2] = 1;
  for (int c = 0; c < 3; ++c) rgb[c] = clamp01(rgb[c]);
}

static void put(Pixels& p, int x, int y, const double rgb[3]) {
  uint8_t* px = pixel_at(p, x, y);
  for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(rgb[c] * 255));
}

Pixels sky_face(int face, int size) { return sky_face_lit(face, size, default_sun); }

Pixels sky_face_lit(int face, int size, const double sun[3]) {
  Pixels p = make_pixels(size, size, 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double d[3], rgb[3];
      // Pixel centres keep u and v inside ±(1 - 1 / size), so two faces sample mirrored positions
      // along their shared edge.
      sky_face_direction(face, (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1, d);
      sky_colour_lit(d, sun, rgb);
      put(p, x, y, rgb);
    }
  return p;
}

Pixels sky_reflection(int size) {
  Pixels p = make_pixels(size, size, 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // s and t run -0.5 ... 0.5; r = 0.5 reaches straight down, and the corners, with r up to
      // about 0.71, are clamped there.
      double s = (x + 0.5) / size - 0.5, t = (y + 0.5) / size - 0.5;
      double r = std::sqrt(s * s + t * t);
      double angle = r * 2 * M_PI;  // polar angle from straight up
      if (angle > M_PI) angle = M_PI;
      // At the centre pixel r is 0, so the heading is set to zero instead of dividing by r.
      double hx = r > 0 ? s / r : 0, hz = r > 0 ? t / r : 0;
      double d[3] = {std::sin(angle) * hx, std::cos(angle), std::sin(angle) * hz}, rgb[3];
      sky_colour(d, rgb);
      put(p, x, y, rgb);
    }
  return p;
}

void add_sky_pictures(ArchiveBuilder& archive) {
  const char* names[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
  for (int face = 0; face < 5; ++face) add_member(archive, names[face], ppm_bytes(sky_face(face, 256)));
  add_member(archive, "sky-env.ppm", ppm_bytes(sky_reflection(256)));
}
