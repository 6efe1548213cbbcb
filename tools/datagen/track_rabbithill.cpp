#include "track_rabbithill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive_writer.h"
#include "data/files.h"
#include "data/image_files.h"
#include "ground_textures.h"
#include "rabbithill_gates.h"
#include "rabbithill_lines.h"
#include "rabbithill_layout.h"
#include "rabbithill_objects.h"
#include "sky_pictures.h"
#include "track/lighting.h"
#include "track/terrain.h"

namespace {

constexpr int level = 9;                         // 1025 x 1025 samples
constexpr int q = (1 << (level + 1)) + 1;
constexpr int tiles = 1 << level;                // 512 x 512 tile cells of 2 ft
constexpr float spacing = 1.0f;                  // feet: the terrain is 1024 ft square
constexpr float bank_slope = 0.35f;              // rise per foot across a berm
constexpr float berm_wall = 7.0f;                // the berm keeps rising this far beyond the edge
const float sun[3] = {0.6f / 1.0049876f, 0.7f / 1.0049876f, 0.4f / 1.0049876f};  // (0.6, 0.7, 0.4) normalised
const float sun_colour[3] = {1.0f, 0.96f, 0.88f};
const float ambient[3] = {0.5f, 0.5f, 0.56f};

float smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The ground rises into a ring of hills over this many feet inside the
// terrain's edge, so the edge never shows against the sky (set from the layout).
float border_band = 120;
constexpr float border_rise = 32;

// Rolling ground with the hill the track climbs.
float ground(float x, float z) {
  float edge = std::min(std::min(x, z), std::min(1024 - x, 1024 - z));
  float inside = std::clamp((border_band - edge) / border_band, 0.0f, 1.0f);
  float ridge = border_rise * inside * inside * (0.75f + 0.25f * sinf(x / 53 + 1.3f) * cosf(z / 67 - 0.4f));
  float rolling = 3.5f * sinf(x / 97 + 0.3f) * cosf(z / 131 - 0.7f) + 2.5f * sinf((x + z) / 173 + 1.1f) +
                  1.5f * cosf((x - 2 * z) / 61 + 0.4f);
  // The hill sits inside the off-camber turn: the double straight climbs its
  // flank and the back straight comes down it.
  float dx = x - 700, dz = z - 740;
  float hill = 26 * expf(-(dx * dx + dz * dz) / (2 * 95.0f * 95.0f));
  return rolling + hill + 0.012f * (z - 512) + ridge;
}

// Small lumps off the track.
float roughness(float x, float z) { return 0.7f * (periodic_fbm(x / 4, z / 4, 16, 3, 77) - 0.5f); }

// A moving average over +-radius points of a looped array.
std::vector<float> loop_average(const std::vector<float>& v, int radius) {
  size_t n = v.size();
  std::vector<double> prefix(n * 3 + 1, 0.0);
  for (size_t k = 0; k < n * 3; ++k) prefix[k + 1] = prefix[k] + v[k % n];
  std::vector<float> out(n);
  for (size_t k = 0; k < n; ++k) {
    size_t a = k + n - size_t(radius), b = k + n + size_t(radius) + 1;
    out[k] = float((prefix[b] - prefix[a]) / double(b - a));
  }
  return out;
}

// Piecewise-linear profile through (fraction of the span, height / h) points.
float profile(float t, const float (*points)[2], int count) {
  for (int k = 1; k < count; ++k)
    if (t <= points[k][0]) {
      float f = (t - points[k - 1][0]) / (points[k][0] - points[k - 1][0]);
      return points[k - 1][1] + (points[k][1] - points[k - 1][1]) * f;
    }
  return points[count - 1][1];
}

float feature_height(const LayoutFeature& f, float s) {
  if (s < f.start || s > f.end) return 0;
  float span = f.end - f.start, t = (s - f.start) / span;
  static const float table[][2] = {{0, 0}, {0.17f, 1}, {0.68f, 1}, {1, 0}};
  static const float twin[][2] = {{0, 0}, {0.15f, 1}, {0.27f, 0}, {0.66f, 0}, {0.76f, 1}, {1, 0}};
  switch (f.kind) {
    case FeatureKind::tabletop: return f.height * profile(t, table, 4);
    case FeatureKind::double_jump: return f.height * profile(t, twin, 6);
    case FeatureKind::whoops:
    case FeatureKind::rollers: {
      float w = sinf(3.14159265f * t * float(f.count));
      return f.height * w * w;
    }
    default: return 0;
  }
}

struct Along {
  std::vector<float> height;  // the graded track surface with its jumps
  std::vector<float> bank;    // -1 ... 1, toward the inside of the turn
};

Along track_profile(const TrackLayout& l) {
  size_t n = l.points.size();
  std::vector<float> base(n), shape(n), turn(n);
  for (size_t k = 0; k < n; ++k) {
    const CentrePoint& c = l.points[k];
    base[k] = ground(c.x, c.z);
    for (const LayoutFeature& f : l.features) shape[k] += feature_height(f, c.s);
    turn[k] = (c.curvature > 0 ? 1.0f : (c.curvature < 0 ? -1.0f : 0.0f)) * c.camber;
  }
  int per_foot = int(lroundf(1 / centre_line_step));
  Along a;
  a.height = loop_average(base, 50 * per_foot);  // graded: the ground averaged over 100 ft
  shape = loop_average(loop_average(shape, 1 * per_foot), 1 * per_foot);  // rounded lips
  for (size_t k = 0; k < n; ++k) a.height[k] += shape[k];
  a.bank = loop_average(loop_average(turn, 12 * per_foot), 12 * per_foot);
  return a;
}

struct Ground2 {
  std::vector<float> heights;  // q * q
  std::vector<float> distance;  // to the centre line, or a large value
};

Ground2 build_heights(const TrackLayout& l) {
  const float reach = l.half_width + berm_wall + l.shoulder + 1;
  std::vector<float> best(size_t(q) * q, 1e30f);
  std::vector<int> nearest(size_t(q) * q, -1);
  for (size_t k = 0; k < l.points.size(); ++k) {
    const CentrePoint& c = l.points[k];
    int i0 = std::max(0, int(floorf((c.x - reach) / spacing))), i1 = std::min(q - 1, int(ceilf((c.x + reach) / spacing)));
    int j0 = std::max(0, int(floorf((c.z - reach) / spacing))), j1 = std::min(q - 1, int(ceilf((c.z + reach) / spacing)));
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        float dx = float(i) * spacing - c.x, dz = float(j) * spacing - c.z;
        float d2 = dx * dx + dz * dz;
        size_t at = size_t(i) + size_t(j) * q;
        if (d2 < best[at]) best[at] = d2, nearest[at] = int(k);
      }
  }
  Along along = track_profile(l);
  Ground2 g;
  g.heights.resize(size_t(q) * q);
  g.distance.resize(size_t(q) * q);
  const float w = l.half_width;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) {
      size_t at = size_t(i) + size_t(j) * q;
      float x = float(i) * spacing, z = float(j) * spacing;
      float natural = ground(x, z) + roughness(x, z);
      int k = nearest[at];
      if (k < 0 || best[at] > reach * reach) {
        g.heights[at] = natural;
        g.distance[at] = 1e30f;
        continue;
      }
      const CentrePoint& c = l.points[size_t(k)];
      float v = (x - c.x) * -c.dz + (z - c.z) * c.dx;  // toward the left normal
      g.distance[at] = fabsf(v);
      float th = along.height[size_t(k)], bb = along.bank[size_t(k)], a = fabsf(bb);
      auto surface = [&](float vv) { return th + bank_slope * (a * w - bb * vv) * 0.5f; };
      if (fabsf(v) <= w) {
        g.heights[at] = surface(v);
        continue;
      }
      float side = v > 0 ? 1.0f : -1.0f, e = fabsf(v) - w;
      bool outside = bb * v < 0;
      float wall = outside ? berm_wall * a : 0;
      float edge = surface(side * w) + (outside ? 1.3f * bank_slope * a * std::min(e, wall) : 0);
      float f = smoothstep(wall, wall + l.shoulder, e);
      g.heights[at] = edge + (natural - edge) * f;
    }
  return g;
}

// Bilinear height between the samples (inside the grid).
float height_at(const std::vector<float>& h, float x, float z) {
  float u = x / spacing, w = z / spacing;
  int i = std::min(int(u), q - 2), j = std::min(int(w), q - 2);
  float fu = u - float(i), fw = w - float(j);
  const float* r0 = &h[size_t(i) + size_t(j) * q];
  const float* r1 = r0 + q;
  return (r0[0] + (r0[1] - r0[0]) * fu) * (1 - fw) + (r1[0] + (r1[1] - r1[0]) * fu) * fw;
}

// Light value (255 lit ... 0 shadowed) from marches toward two slightly
// different sun directions, for soft shadow edges.
std::vector<uint8_t> bake_shadows(const Terrain& t) {
  std::vector<float> h(t.heights, t.heights + size_t(q) * q);
  std::vector<uint8_t> light(size_t(q) * q);
  float horizontal = sqrtf(sun[0] * sun[0] + sun[2] * sun[2]);
  const float step = 1.5f;
  float rise = sun[1] / horizontal * step;
  const float jitter[2] = {-0.015f, 0.015f};
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) {
      float x = float(i) * spacing, z = float(j) * spacing;
      float ray0 = h[size_t(i) + size_t(j) * q] + 0.05f;
      int blocked = 0;
      for (float turn : jitter) {
        float dx = (sun[0] - turn * sun[2]) / horizontal * step, dz = (sun[2] + turn * sun[0]) / horizontal * step;
        float px = x, pz = z, ray = ray0;
        for (;;) {
          px += dx, pz += dz, ray += rise;
          if (ray > t.max_height || px < 0 || pz < 0 || px >= t.extent || pz >= t.extent) break;
          if (height_at(h, px, pz) > ray) {
            ++blocked;
            break;
          }
        }
      }
      light[size_t(i) + size_t(j) * q] = uint8_t(255 - blocked * 255 / 2);
    }
  return light;
}

enum Class { dirt_class = 0, hardpack_class = 1, grass_class = 2 };

// The plain grounds' pictures: surfaces 0 ... 2 are variant 0 at tone 1; the
// rest follow the blends (31 on). Dirt is darker where it is packed along
// the middle of the track and lighter where it lies loose at the edges.
struct GroundVariant {
  Ground ground;
  int band;  // dirt: 0 packed, 1 middle, 2 loose
  int variant;
  float tone;
};

constexpr float dirt_tones[3] = {0.9f, 1.0f, 1.07f};

// Variants per ground: enough that a cell rarely shows the same picture as
// the one beside it.
constexpr int variants_of[3] = {8, 4, 6};

std::vector<GroundVariant> make_variant_table() {
  std::vector<GroundVariant> table = {{Ground::dirt, 1, 0, 1}, {Ground::hardpack, 0, 0, 1}, {Ground::grass, 0, 0, 1}};
  for (int band : {1, 0, 2})
    for (int v = band == 1 ? 1 : 0; v < variants_of[0]; ++v) table.push_back({Ground::dirt, band, v, dirt_tones[band]});
  for (int v = 1; v < variants_of[1]; ++v) table.push_back({Ground::hardpack, 0, v, 1});
  for (int v = 1; v < variants_of[2]; ++v) table.push_back({Ground::grass, 0, v, 1});
  return table;
}

const std::vector<GroundVariant> ground_variant_table = make_variant_table();
constexpr int first_variant_surface = 31;
const int variant_surfaces = int(ground_variant_table.size()) - 3;
// Then the blends from the middle dirt to packed dirt (masks 1 ... 14) and to
// loose dirt, so the racing line darkens gradually with a ragged edge.
const int first_band_blend = first_variant_surface + variant_surfaces;

// Which band of the dirt a corner lies in: 0 packed, 1 middle, 2 loose.
int dirt_band(float distance, float half_width, float x, float z) {
  float wander = 0.10f * sinf(x / 7.3f + 0.4f) * cosf(z / 5.9f - 1.1f) + 0.08f * sinf((x - z) / 3.7f);
  float across = distance / half_width + wander;
  return across < 0.42f ? 0 : across < 0.8f ? 1 : 2;
}

std::string variant_file(const GroundVariant& v) {
  static const char* const grounds[3] = {"dirt", "hardpack", "grass"};
  static const char* const bands[3] = {"packed-", "", "loose-"};
  return std::string(grounds[int(v.ground)]) + "-" + (v.ground == Ground::dirt ? bands[v.band] : "") +
         std::to_string(v.variant);
}

// The surface of a plain cell of a ground (and dirt band): its variant from the cell's hash.
int plain_surface(int ground_class, int u, int v, int band) {
  uint32_t h = hash32(uint32_t(u) * 92821u ^ uint32_t(v) * 68917u ^ 0x5bd1e995u);
  int variant = int(h % uint32_t(variants_of[ground_class]));
  int next = first_variant_surface;
  for (const GroundVariant& g : ground_variant_table) {
    bool plain = &g - ground_variant_table.data() < 3;
    bool match = int(g.ground) == ground_class && g.variant == variant && (ground_class != dirt_class || g.band == band);
    if (match) return plain ? ground_class : next;
    if (!plain) ++next;
  }
  return ground_class;
}

int ground_class(const TrackLayout& l, float distance) {
  if (distance <= l.half_width) return dirt_class;
  if (distance <= l.half_width + l.hardpack_width) return hardpack_class;
  return grass_class;
}

// Surfaces: 0 dirt, 1 hard-pack, 2 grass, then the hard-pack/dirt blends
// (masks 1 ... 14 at 3 ... 16) and the grass/hard-pack blends (17 ... 30).
int cell_surface(int c8, int c4, int c2, int c1) {
  if (c8 == c4 && c4 == c2 && c2 == c1) return c8;
  int corners[4] = {c8, c4, c2, c1};
  bool has_dirt = false;
  for (int c : corners) has_dirt |= c == dirt_class;
  int mask = 0;
  if (has_dirt) {
    // Hard-pack base, dirt where the corner is dirt (grass counts as hard-pack).
    for (int c : corners) mask = mask * 2 + (c == dirt_class ? 1 : 0);
    return mask == 15 ? dirt_class : 2 + mask;
  }
  for (int c : corners) mask = mask * 2 + (c == hardpack_class ? 1 : 0);
  return 16 + mask;
}

std::string mask_text(int mask) {
  std::string bits;
  for (int b = 3; b >= 0; --b) bits += (mask >> b) & 1 ? '1' : '0';
  return bits;
}

const char* const surface_blocks[3] = {
    // dirt: the racing surface
    "friction 1.05 1\nfriction 0.95 40\nfriction 0.85 100\nroll_resist 6 18 1\n"
    "roost count=12 r=126 g=96 b=66 size=0.3\n"
    "roost count=4 r=96 g=72 b=50 size=0.5 grow=2 slip_threshold=8\n",
    // hard-pack beside it
    "friction 1.15 1\nfriction 1.05 60\nroll_resist 5 14 1\n"
    "roost count=6 r=176 g=152 b=120 size=0.2\n",
    // grass: the turf holds, no roost
    "friction 0.8 1\nfriction 0.65 40\nroll_resist 8 22 1\n",
};

// How each ground gives way under the wheels. An event digs an outer crater
// of amount x factor x rate / 2048 x erode_depth and an inner one of factor x
// rate / 2048 x erode_inner_depth, and spreads the same soil over the outer
// radius where the wheel threw it. The outer crater and the deposit have the
// same shape, so they mostly move soil along; the narrow inner crater is what
// leaves a groove with soft shoulders. A wheel makes an event about every foot.
const char* const erosion_blocks[3] = {
    // Loose dirt ruts readily: forces from 30 lbf along the ground count
    // (driving, braking and turning a 125 gives 50 ... 300), from 6 ft/s on,
    // twice as hard while the tyre spins. The 1.25 ft inner crater, about a
    // tyre track on the 1 ft grid, takes some 0.015 ft per event at
    // "--erode 10", so each lap wears about an inch into the line the bikes
    // take; soil lands up to 2 ft behind the push, spread over 3 ft, so
    // berms grow where riders brake and turn. At most 1.5 ft below the loaded
    // ground, the last half foot at half strength.
    "erode_depth 1\nerode_lower 30\nerode_upper 150\nerode_displacement 2\n"
    "erode_radius 3\nerode_inner_depth 3\nerode_inner_radius 1.25\n"
    "erode_off_speed 6\nerode_on_speed 12\nerode_slip_lower 1\nerode_slip_upper 8\n"
    "erode_slip_base_scale 1\nerode_slip_scale 2\n"
    "erode_limit 0 1 1\nerode_limit 1 0.5 0.5\nerode_limit 1.5 0 0\n",
    // Hard-pack wears slowly: only strong forces (80 lbf on) from 10 ft/s,
    // a tenth of the dirt's groove, never deeper than 3 inches, thrown 1 ft.
    "erode_depth 0.2\nerode_lower 80\nerode_upper 300\nerode_displacement 1\n"
    "erode_radius 3\nerode_inner_depth 0.3\nerode_inner_radius 1.25\n"
    "erode_off_speed 10\nerode_on_speed 20\nerode_slip_scale 1.25\n"
    "erode_limit 0 1 1\nerode_limit 0.25 0 0\n",
    // Grass barely gives: roots hold it. Only a wheel pushing hard (200 lbf
    // on) scuffs it, by a hundredth of the dirt's groove and an inch at most.
    "erode_depth 0.01\nerode_lower 200\nerode_upper 500\nerode_displacement 0.5\n"
    "erode_radius 2\nerode_inner_depth 0.03\nerode_inner_radius 1\n"
    "erode_off_speed 12\nerode_on_speed 25\nerode_slip_base_scale 0.25\nerode_slip_scale 1\n"
    "erode_limit 0 1 1\nerode_limit 0.08 0 0\n",
};

int corner_count(int mask) {
  int n = 0;
  for (int b = 0; b < 4; ++b) n += (mask >> b) & 1;
  return n;
}

std::string tileinfo_text(std::vector<std::string>& files) {
  const char* names[3] = {"dirt", "hardpack", "grass"};
  std::string out;
  auto block = [&](const std::string& name, int physics, int erosion) {
    files.push_back(name);
    out += "name " + name + "\ntexture @rabbithill/textures/" + name + ".png\n" + surface_blocks[physics] +
           erosion_blocks[erosion] + "addtile\n";
  };
  for (int k = 0; k < 3; ++k) block(names[k], k, k);
  // A blend cell wears like the ground of most of its corners.
  for (int mask = 1; mask < 15; ++mask)
    block("hardpack-dirt-" + mask_text(mask), hardpack_class, corner_count(mask) >= 2 ? dirt_class : hardpack_class);
  for (int mask = 1; mask < 15; ++mask)
    block("grass-hardpack-" + mask_text(mask), grass_class, corner_count(mask) >= 2 ? hardpack_class : grass_class);
  // Variants of the plain grounds: the same ground under another name and picture.
  auto variant = [&](const std::string& file, int k) {
    files.push_back(file);
    out += std::string("name ") + names[k] + "\ntexture @rabbithill/textures/" + file + ".png\n" + surface_blocks[k] +
           erosion_blocks[k] + "addtile\n";
  };
  for (const GroundVariant& v : ground_variant_table)
    if (&v - ground_variant_table.data() >= 3) variant(variant_file(v), int(v.ground));
  for (const char* band : {"dirt-packed-", "dirt-loose-"})
    for (int mask = 1; mask < 15; ++mask) variant(band + mask_text(mask), dirt_class);
  return out;
}

bool fail(const std::string& what) {
  fprintf(stderr, "zq_datagen: can't write %s\n", what.c_str());
  return false;
}

}  // namespace

namespace {

// Room between the track's outer reach and the terrain's edge.
float border_room(const TrackLayout& l) {
  float room = 1e9f;
  for (const CentrePoint& c : l.points)
    room = std::min({room, c.x, c.z, 1024 - c.x, 1024 - c.z});
  return room - (l.half_width + berm_wall + l.shoulder + 12);
}

// A soft round glow for the sun's flare, black at the rim (added to the view).
Pixels flare_picture() {
  const int size = 64;
  Pixels p = make_pixels(size, size, 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (float(x) + 0.5f) / size * 2 - 1, dy = (float(y) + 0.5f) / size * 2 - 1;
      float r = sqrtf(dx * dx + dy * dy);
      float glow = std::clamp(1 - r, 0.0f, 1.0f);
      glow = glow * glow * (0.6f + 0.4f * smoothstep(0.8f, 0.9f, r) * (1 - smoothstep(0.9f, 1.0f, r)) * 4);
      uint8_t* px = pixel_at(p, x, y);
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::clamp(glow * 255, 0.0f, 255.0f));
    }
  return p;
}

// Camera sites: one per two checkpoints, beside the middle of the stretch
// the rider covers after the first of them (clear of the finish), on the
// side with more room.
struct CameraSite {
  float x, z, above, auto_size;
  int gates[2];
};

std::vector<CameraSite> camera_sites(const TrackLayout& l, const std::string& gates) {
  std::vector<float> arcs;
  size_t at = gates.find("checkpoints:");
  size_t end = gates.find("firstlap:");
  if (at == std::string::npos || end == std::string::npos) return {};
  for (size_t line = gates.find('\n', at) + 1; line < end; line = gates.find('\n', line) + 1) {
    float r, x, y, z;
    if (sscanf(gates.c_str() + line, "%f [%f %f %f]", &r, &x, &y, &z) != 4) break;
    float best = 1e30f, s = 0;
    for (const CentrePoint& c : l.points) {
      float d = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
      if (d < best) best = d, s = c.s;
    }
    arcs.push_back(s);
  }
  std::vector<CameraSite> sites;
  for (size_t k = 0; k < arcs.size(); k += 2) {
    float next = k + 2 < arcs.size() ? arcs[k + 2] : arcs[0] + l.length;
    float mid = (arcs[k] + next) / 2;
    // The lap board stands beside the finish (the second checkpoint): a
    // camera there would look at its back, so it moves down the stretch.
    if (arcs.size() > 1 && fabsf(mid - arcs[1]) < 40) mid = std::min(arcs[1] + 40, next - 10);
    CentrePoint c = centre_point(l, mid);
    // Clearance from the other stretches on each side, at a few distances out.
    CameraSite best = {};
    float best_room = -1;
    for (float side : {1.0f, -1.0f})
      for (float out : {34.0f, 44.0f, 28.0f}) {
        float x = c.x - c.dz * out * side, z = c.z + c.dx * out * side;
        float room = 1e9f;
        for (const CentrePoint& p : l.points) room = std::min(room, hypotf(p.x - x, p.z - z));
        room = std::min({room, x - 20, z - 20, 1004 - x, 1004 - z});
        if (room > best_room) best_room = room, best = {x, z, 10, 24, {int(k), -1}};
      }
    if (k + 1 < arcs.size()) best.gates[1] = int(k + 1);
    sites.push_back(best);
  }
  return sites;
}

}  // namespace

std::string rabbithill_lighting_text() {
  TrackLighting l = {};
  lighting_defaults(l);
  for (int c = 0; c < 3; ++c) {
    l.sun[c] = sun[c];
    l.sun_colour[c] = sun_colour[c];
    l.ambient[c] = ambient[c];
    l.global_ambient[c] = 0.32f;
    l.fog_colour[c] = float(sky_fog_colour[c]);
  }
  // Half the light gone at 300 ft, the terrain's far side lost in the haze.
  l.fog_density = 0.0023f;
  l.far_plane = 3000;
  // Lit per pixel where the settings draw the ground with shaders.
  l.dynamic_lighting = true;
  const char* const faces[sky_face_count] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
  for (int face = 0; face < sky_face_count; ++face)
    snprintf(l.sky_names[face], sizeof l.sky_names[face], "@rabbithill/%s", faces[face]);
  // The sun's flare: a glow on the sun and rings along the line through the centre.
  LensFlare flare = {};
  flare.direction = true;
  for (int c = 0; c < 3; ++c) flare.point[c] = sun[c];
  const float elements[][6] = {{0, 1, 1.0f, 0.95f, 0.85f, 0.12f},  {0, 0.5f, 0.5f, 0.4f, 0.3f, 0.05f},
                               {0, -0.3f, 0.3f, 0.4f, 0.5f, 0.08f}, {0, -0.7f, 0.4f, 0.3f, 0.2f, 0.04f},
                               {0, -1.2f, 0.25f, 0.3f, 0.4f, 0.14f}};
  for (const float* e : elements) {
    FlareElement& el = flare.elements[flare.element_count++];
    el = {e[0], e[1], {e[2], e[3], e[4]}, e[5], 0, "@rabbithill/flare.png"};
  }
  vector_init(l.flares);
  vector_append(l.flares, flare);
  std::string text = lighting_text(l);
  vector_free(l.flares);
  return text;
}

std::string rabbithill_cameras_text(const TrackLayout& layout, const std::string& gates) {
  TrackCameras cameras = {};
  clear_cameras(cameras);
  vector_init(cameras.list);
  for (const CameraSite& site : camera_sites(layout, gates)) {
    for (int gate : site.gates)
      if (gate >= 0 && gate < gate_camera_entries) cameras.gate_camera[gate] = int16_t(cameras.list.count);
    TrackCamera c = {{site.x, site.above, site.z}, 0, 0, 0, 0, default_camera_fov, site.auto_size};
    vector_append(cameras.list, c);
  }
  // Heights are written as they are: above the ground.
  std::string text = cameras_text(cameras, nullptr);
  clear_cameras(cameras);
  return text;
}

std::string rabbithill_cameras_text() {
  TrackLayout layout = rabbithill_layout();
  return rabbithill_cameras_text(layout, rabbithill_timing_gates(layout, [](float, float) { return 0.0f; }));
}

std::string rabbithill_tileinfo() {
  std::vector<std::string> files;
  return tileinfo_text(files);
}

bool write_rabbithill(const std::string& folder) {
  const std::string dir = folder + "rabbithill/";
  if (!make_directories((dir + "textures").c_str())) return fail(dir);
  TrackLayout layout = rabbithill_layout();
  border_band = std::min(120.0f, border_room(layout));
  Ground2 g = build_heights(layout);

  // Heights as stored: 16-bit samples over the range, with a margin.
  float low = *std::min_element(g.heights.begin(), g.heights.end());
  float high = *std::max_element(g.heights.begin(), g.heights.end());
  low = floorf(low) - 1;
  high = ceilf(high) + 1;
  Terrain t = {};
  if (!allocate_terrain(t, level, spacing, low, high)) return fail(dir + "terrain.hf");
  std::string hf = std::to_string(level) + " " + std::to_string(spacing) + " " + std::to_string(low) + " " +
                   std::to_string(high) + "\n:";
  hf.reserve(hf.size() + size_t(q) * q * 2);
  const float scale = (high - low) / 65535.0f;
  for (size_t k = 0; k < g.heights.size(); ++k) {
    float v = roundf((g.heights[k] - low) / (high - low) * 65535.0f);
    uint16_t sample = uint16_t(std::clamp(v, 0.0f, 65535.0f));
    hf += char(sample & 255);
    hf += char(sample >> 8);
    t.heights[k] = low + float(sample) * scale;  // what the loader will read
  }
  remember_loaded_heights(t);
  if (!write_file_atomically(dir + "terrain.hf", hf)) return fail(dir + "terrain.hf");

  // Shadows and shading baked with the program's own shading rule.
  std::vector<uint8_t> light = bake_shadows(t);
  for (size_t k = 0; k < light.size(); ++k) t.shadows[k] = uint8_t(255 - light[k]);
  mark_all_samples_dirty(t);
  refresh_terrain_samples(t, sun, sun_colour, ambient);
  bool ok = write_pgm_file((dir + "shadows.pgm").c_str(), q, q, light.data()) &&
            write_ppm_file((dir + "shadingx2.ppm").c_str(), q, q, t.shading);
  release_terrain(t);
  if (!ok) return fail(dir + "shading");

  // Surfaces, their pictures and the tile map.
  std::vector<std::string> files;
  std::string tileinfo = tileinfo_text(files);
  std::vector<uint8_t> ground_pictures[3] = {ground_texture(Ground::dirt), ground_texture(Ground::hardpack),
                                             ground_texture(Ground::grass)};
  // The dirt beside the hard-pack is the loose dirt of the track's edges.
  std::vector<uint8_t> loose_dirt = ground_variant(Ground::dirt, 0, dirt_tones[2]);
  size_t next_variant = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    std::vector<uint8_t> pixels;
    if (k < 3) {
      pixels = ground_pictures[k];
    } else if (k < 17) {
      pixels = blend_texture(ground_pictures[hardpack_class], loose_dirt, int(k) - 2, 4242);
    } else if (k < first_variant_surface) {
      pixels = blend_texture(ground_pictures[grass_class], ground_pictures[hardpack_class], int(k) - 16, 4343);
    } else if (int(k) < first_band_blend) {
      const GroundVariant& v = ground_variant_table[3 + next_variant++];
      pixels = ground_variant(v.ground, v.variant, v.tone);
    } else if (int(k) < first_band_blend + 14) {
      pixels = blend_texture(ground_pictures[dirt_class], ground_variant(Ground::dirt, 0, dirt_tones[0]),
                             int(k) - first_band_blend + 1, 4444);
    } else {
      pixels = blend_texture(ground_pictures[dirt_class], loose_dirt, int(k) - first_band_blend - 13, 4545);
    }
    std::string name = dir + "textures/" + files[k] + ".png";
    if (!write_png_rgb(name.c_str(), ground_texture_size, ground_texture_size, pixels.data())) return fail(name);
  }
  std::string tilemap(size_t(tiles) * tiles, '\0');
  auto corner = [&](int u, int v) { return ground_class(layout, g.distance[size_t(2 * u) + size_t(2 * v) * q]); };
  auto band = [&](int u, int v) {
    return dirt_band(g.distance[size_t(2 * u) + size_t(2 * v) * q], layout.half_width, float(2 * u), float(2 * v));
  };
  for (int v = 0; v < tiles; ++v)
    for (int u = 0; u < tiles; ++u) {
      int surface = cell_surface(corner(u, v), corner(u + 1, v), corner(u, v + 1), corner(u + 1, v + 1));
      if (surface == dirt_class) {
        int bands[4] = {band(u, v), band(u + 1, v), band(u, v + 1), band(u + 1, v + 1)};
        bool packed = false, loose = false;
        for (int b : bands) packed |= b == 0, loose |= b == 2;
        int mask = 0;
        for (int b : bands) mask = mask * 2 + (packed ? b == 0 : b == 2);
        if (mask == 0 || mask == 15) {
          surface = plain_surface(dirt_class, u, v, mask == 0 ? 1 : packed ? 0 : 2);
        } else {
          surface = first_band_blend + (packed ? 0 : 14) + mask - 1;
        }
      } else if (surface <= grass_class) {
        surface = plain_surface(surface, u, v, 0);
      }
      tilemap[size_t(u) + size_t(v) * tiles] = char(surface);
    }

  // The HUD map: the track as a light ribbon with a dark rim, clear elsewhere.
  const int map_size = 256;
  std::vector<uint8_t> map(size_t(map_size) * map_size * 4, 0);
  for (int y = 0; y < map_size; ++y)
    for (int x = 0; x < map_size; ++x) {
      int i = std::min(q - 1, int((float(x) + 0.5f) * float(q - 1) / map_size));
      int j = std::min(q - 1, int((float(y) + 0.5f) * float(q - 1) / map_size));
      float d = g.distance[size_t(i) + size_t(j) * q];
      uint8_t* p = &map[(size_t(y) * map_size + size_t(x)) * 4];
      if (d <= layout.half_width + 2) {
        p[0] = 214, p[1] = 184, p[2] = 140, p[3] = 255;
      } else if (d <= layout.half_width + 8) {
        p[0] = 36, p[1] = 28, p[2] = 20, p[3] = 200;
      }
    }

  // The sky drawn with the track's own sun, and the sun's flare.
  const double sky_sun[3] = {sun[0], sun[1], sun[2]};
  const char* const sky_files[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
  for (int face = 0; face < 5; ++face)
    if (!write_file_atomically(dir + sky_files[face], ppm_bytes(sky_face_lit(face, 256, sky_sun))))
      return fail(dir + sky_files[face]);
  if (!write_file_atomically(dir + "flare.png", png_bytes(flare_picture()))) return fail(dir + "flare.png");

  struct TextFile {
    const char* name;
    const std::string& bytes;
  };
  const std::string desc = "Rabbit Hill\n", light_text = rabbithill_lighting_text(), layout_file = layout_text(layout);
  const std::string gates =
      rabbithill_timing_gates(layout, [&](float x, float z) { return height_at(g.heights, x, z); });
  if (gates.empty()) return fail(dir + "timing_gates");
  // The robots' lines share the gates' segments, so they are made from the same text.
  std::string lines[3];
  if (!rabbithill_lines(layout, gates, [&](float x, float z) { return height_at(g.heights, x, z); }, lines))
    return fail(dir + "lines");
  for (int k = 0; k < 3; ++k)
    if (!write_file_atomically(dir + line_skills[k].file, lines[k])) return fail(dir + line_skills[k].file);
  const std::string cameras = rabbithill_cameras_text(layout, gates);
  TracksideFiles objects;
  if (!rabbithill_objects(layout, gates, float(q - 1) * spacing, "rabbithill", objects)) return fail(dir + "objects");
  for (const NamedFile& f : objects.objects)
    if (!write_file_atomically(dir + "objects/" + f.name, f.bytes)) return fail(dir + "objects/" + f.name);
  for (const TextFile& f : {TextFile{"tileinfo", tileinfo}, TextFile{"tilemap", tilemap}, TextFile{"desc", desc},
                            TextFile{"lighting", light_text}, TextFile{"layout", layout_file},
                            TextFile{"timing_gates", gates}, TextFile{"cameras", cameras},
                            TextFile{"statues", objects.statues}, TextFile{"billboards", objects.billboards},
                            TextFile{"flaggers", objects.flaggers}})
    if (!write_file_atomically(dir + f.name, f.bytes)) return fail(dir + f.name);
  if (!write_png_file((dir + "map.png").c_str(), map_size, map_size, 4, 8, map.data(), nullptr))
    return fail(dir + "map.png");
  printf("rabbithill: a %.0f ft loop, heights %.0f ... %.0f ft\n", double(layout.length), double(low), double(high));
  return true;
}
