#include "rabbithill_layout.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float pi = 3.14159265358979f;

// A loop on a 1024 ft square: the start straight runs east along z = 180,
// a hairpin pair makes an S through the whoops, then the course circles the
// hill in the middle and comes back down the long west straight.
const LayoutPiece pieces[] = {
    {"start straight", 400, 0, 0},
    {"first turn", 0, 50, pi},
    {"whoops straight", 300, 0, 0},
    {"hairpin", 0, 50, -pi},
    {"table straight", 350, 0, 0},
    {"east turn", 0, 60, pi / 2},
    {"double straight", 300, 0, 0},
    {"north-east turn", 0, 60, pi / 2},
    {"back straight", 450, 0, 0},
    {"north-west turn", 0, 60, pi / 2},
    {"west straight", 500, 0, 0},
    {"last turn", 0, 60, pi / 2},
};

// Arc lengths follow from the pieces: the start straight is 0 ... 400, the
// first turn 400 ... 557.1, the whoops straight 557.1 ... 857.1, the hairpin
// 857.1 ... 1014.2, the table straight 1014.2 ... 1364.2, the east turn
// 1364.2 ... 1458.5, the double straight 1458.5 ... 1758.5, the north-east
// turn 1758.5 ... 1852.8, the back straight 1852.8 ... 2302.8, the north-west
// turn 2302.8 ... 2397.0, the west straight 2397.0 ... 2897.0, the last turn
// 2897.0 ... 2991.3.
const LayoutFeature features[] = {
    {FeatureKind::start_gate, "start gate", 40, 44, 0, 0},
    {FeatureKind::whoops, "whoops", 630, 770, 1.75f, 14},
    {FeatureKind::tabletop, "first table", 1080, 1180, 6, 0},
    {FeatureKind::rollers, "rollers", 1240, 1300, 2.5f, 2},
    {FeatureKind::double_jump, "first double", 1530, 1625, 5, 0},
    {FeatureKind::tabletop, "back table", 1920, 2020, 5, 0},
    {FeatureKind::double_jump, "back double", 2120, 2205, 4, 0},
    {FeatureKind::tabletop, "big table", 2500, 2615, 7, 0},
    {FeatureKind::rollers, "west rollers", 2700, 2790, 2, 3},
};

}  // namespace

const char* feature_kind_name(FeatureKind kind) {
  switch (kind) {
    case FeatureKind::start_gate: return "start_gate";
    case FeatureKind::tabletop: return "tabletop";
    case FeatureKind::double_jump: return "double";
    case FeatureKind::whoops: return "whoops";
    case FeatureKind::rollers: return "rollers";
    case FeatureKind::berm: return "berm";
  }
  return "?";
}

TrackLayout rabbithill_layout() {
  TrackLayout l;
  l.start_x = 300;
  l.start_z = 180;
  l.start_heading = 0;
  l.half_width = 12;
  l.hardpack_width = 4;
  l.shoulder = 16;
  l.pieces.assign(std::begin(pieces), std::end(pieces));
  l.features.assign(std::begin(features), std::end(features));

  // Walk the pieces in small steps, then resample at the fixed step.
  double x = l.start_x, z = l.start_z, heading = l.start_heading, s = 0;
  float s_piece = 0;
  for (const LayoutPiece& p : l.pieces) {
    double length = p.radius > 0 ? p.radius * fabs(p.angle) : p.length;
    float curvature = p.radius > 0 ? float((p.angle > 0 ? 1 : -1) / p.radius) : 0;
    int steps = int(lround(length / centre_line_step));
    double ds = length / steps;
    if (p.radius > 0) {
      LayoutFeature berm = {FeatureKind::berm, p.name, s_piece, float(s_piece + length), 0, 0};
      l.features.push_back(berm);
    }
    for (int k = 0; k < steps; ++k) {
      CentrePoint c = {float(s), float(x), float(z), float(cos(heading)), float(sin(heading)), curvature};
      l.points.push_back(c);
      // Exact arc step: advance along the chord at the mean heading.
      double turn = curvature * ds;
      double mid = heading + turn / 2;
      double chord = fabs(turn) > 1e-12 ? 2 * sin(turn / 2) / curvature : ds;
      x += chord * cos(mid);
      z += chord * sin(mid);
      heading += turn;
      s += ds;
    }
    s_piece = float(s);
  }
  l.length = float(s);
  // The loop closes: the walk ends where it began.
  if (fabs(x - l.start_x) > 0.01 || fabs(z - l.start_z) > 0.01)
    fprintf(stderr, "zq_datagen: rabbithill layout does not close (%.3f, %.3f)\n", x, z);
  return l;
}

CentrePoint centre_point(const TrackLayout& l, float s) {
  float wrapped = fmodf(s, l.length);
  if (wrapped < 0) wrapped += l.length;
  size_t n = l.points.size();
  size_t k = size_t(wrapped / l.length * float(n));
  if (k >= n) k = n - 1;
  while (k + 1 < n && l.points[k + 1].s <= wrapped) ++k;
  while (k > 0 && l.points[k].s > wrapped) --k;
  const CentrePoint& a = l.points[k];
  const CentrePoint& b = l.points[(k + 1) % n];
  float span = (k + 1 < n ? b.s : l.length) - a.s;
  float f = span > 0 ? (wrapped - a.s) / span : 0;
  CentrePoint c = a;
  c.s = wrapped;
  c.x = a.x + (b.x - a.x) * f;
  c.z = a.z + (b.z - a.z) * f;
  float dx = a.dx + (b.dx - a.dx) * f, dz = a.dz + (b.dz - a.dz) * f;
  float len = sqrtf(dx * dx + dz * dz);
  c.dx = dx / len;
  c.dz = dz / len;
  return c;
}

std::string layout_text(const TrackLayout& l) {
  std::string out;
  char line[256];
  out += "# rabbithill: centre line and features, feet and radians\n";
  snprintf(line, sizeof line, "length %.3f\nhalf_width %.3f\nhardpack_width %.3f\nshoulder %.3f\n", l.length,
           l.half_width, l.hardpack_width, l.shoulder);
  out += line;
  for (const LayoutPiece& p : l.pieces) {
    if (p.radius > 0)
      snprintf(line, sizeof line, "turn %.3f %.6f \"%s\"\n", p.radius, p.angle, p.name);
    else
      snprintf(line, sizeof line, "straight %.3f \"%s\"\n", p.length, p.name);
    out += line;
  }
  for (const LayoutFeature& f : l.features) {
    snprintf(line, sizeof line, "feature %s %.3f %.3f %.3f %d \"%s\"\n", feature_kind_name(f.kind), f.start, f.end,
             f.height, f.count, f.name);
    out += line;
  }
  for (float s = 0; s < l.length; s += 4) {
    CentrePoint c = centre_point(l, s);
    snprintf(line, sizeof line, "point %.3f %.4f %.4f %.6f %.6f %.6f\n", c.s, c.x, c.z, c.dx, c.dz, c.curvature);
    out += line;
  }
  return out;
}
