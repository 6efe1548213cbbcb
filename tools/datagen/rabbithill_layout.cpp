#include "rabbithill_layout.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr float pi = 3.14159265358979f;

// A loop on a 1024 ft square, run counter-clockwise: the start straight
// runs east along z = 180 into a long left turn, the whoops cut back across
// the infield to a hairpin, the table straight sweeps out east and climbs
// the hill's flank to the off-camber turn at the far end, then the back
// straight, a right kink and the long west straight with the big table and
// the rhythm section lead home. Turns differ in radius and angle and ease in
// and out of the straights. The back stretch and the west straight take
// whatever lengths close the loop.
constexpr float deg = pi / 180;
const LayoutPiece pieces[] = {
    {"start straight", 400, 0, 0, 0, 0},
    {"first turn", 0, 52, 170 * deg, 30, 1},
    {"whoops straight", 290, 0, 0, 0, 0},
    {"hairpin", 0, 48, -160 * deg, 24, 1},
    {"table straight", 270, 0, 0, 0, 0},
    {"east sweeper", 0, 110, 70 * deg, 40, 0.6f},
    {"double straight", 170, 0, 0, 0, 0},
    {"off-camber turn", 0, 62, 120 * deg, 30, -0.45f},
    {"back straight", 200, 0, 0, 0, 0},
    {"kink", 0, 140, -25 * deg, 30, 0.4f},
    {"back stretch", 140, 0, 0, 0, 0},
    {"north-west turn", 0, 70, 95 * deg, 35, 1},
    {"west straight", 440, 0, 0, 0, 0},
    {"last turn", 0, 58, 90 * deg, 30, 1},
};
const char* const closing[2] = {"back stretch", "west straight"};

// Features sit on straights, placed from the start of their piece.
struct PlacedFeature {
  FeatureKind kind;
  const char* name;
  const char* piece;
  float from, to;
  float height;
  int count;
};
const PlacedFeature features[] = {
    {FeatureKind::start_gate, "start gate", "start straight", 40, 44, 0, 0},
    {FeatureKind::whoops, "whoops", "whoops straight", 60, 200, 1.75f, 14},
    {FeatureKind::tabletop, "first table", "table straight", 40, 140, 6, 0},
    {FeatureKind::rollers, "rollers", "table straight", 185, 245, 2.5f, 2},
    {FeatureKind::double_jump, "first double", "double straight", 40, 135, 5, 0},
    {FeatureKind::tabletop, "back table", "back straight", 50, 150, 5, 0},
    {FeatureKind::double_jump, "back double", "back stretch", 25, 110, 4, 0},
    {FeatureKind::tabletop, "big table", "west straight", 60, 175, 7, 0},
    {FeatureKind::rollers, "rhythm section", "west straight", 235, 365, 2.2f, 4},
};

double piece_length(const LayoutPiece& p) { return p.radius > 0 ? p.radius * fabs(p.angle) + p.ease : p.length; }

// Walks the pieces in steps of about centre_line_step from the start point;
// with `points` null only the end point is wanted.
void walk(const TrackLayout& l, std::vector<CentrePoint>* points, double& x, double& z, double& s) {
  x = l.start_x, z = l.start_z, s = 0;
  double heading = l.start_heading;
  for (const LayoutPiece& p : l.pieces) {
    double length = piece_length(p);
    double full = p.radius > 0 ? (p.angle > 0 ? 1 : -1) / p.radius : 0;
    double ease = p.radius > 0 ? std::min<double>(p.ease, length / 2) : 0;
    int steps = std::max(1, int(lround(length / centre_line_step)));
    double ds = length / steps;
    for (int k = 0; k < steps; ++k) {
      // Curvature at the step's middle: it ramps over the ease at each end.
      double at = (k + 0.5) * ds, curvature = full;
      if (ease > 0 && at < ease) curvature = full * at / ease;
      if (ease > 0 && at > length - ease) curvature = full * (length - at) / ease;
      if (points)
        points->push_back({float(s), float(x), float(z), float(cos(heading)), float(sin(heading)), float(curvature),
                           p.radius > 0 ? p.camber : 1.0f});
      // Advance along the chord at the mean heading.
      double turn = curvature * ds;
      double mid = heading + turn / 2;
      double chord = fabs(turn) > 1e-12 ? 2 * sin(turn / 2) / curvature : ds;
      x += chord * cos(mid);
      z += chord * sin(mid);
      heading += turn;
      s += ds;
    }
  }
}

// Sets the two closing straights so the walk ends where it began: the end
// point is linear in a straight's length along its own heading.
void close_loop(TrackLayout& l) {
  int index[2] = {-1, -1};
  double dir[2][2] = {};
  double heading = l.start_heading;
  for (size_t k = 0; k < l.pieces.size(); ++k) {
    for (int c = 0; c < 2; ++c)
      if (strcmp(l.pieces[k].name, closing[c]) == 0) index[c] = int(k), dir[c][0] = cos(heading), dir[c][1] = sin(heading);
    if (l.pieces[k].radius > 0) heading += l.pieces[k].angle;
  }
  if (index[0] < 0 || index[1] < 0) return;
  double x, z, s;
  walk(l, nullptr, x, z, s);
  double ex = l.start_x - x, ez = l.start_z - z;
  double det = dir[0][0] * dir[1][1] - dir[0][1] * dir[1][0];
  if (fabs(det) < 1e-6) return;
  l.pieces[size_t(index[0])].length += float((ex * dir[1][1] - ez * dir[1][0]) / det);
  l.pieces[size_t(index[1])].length += float((dir[0][0] * ez - dir[0][1] * ex) / det);
}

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
  close_loop(l);
  double x, z, s;
  walk(l, &l.points, x, z, s);
  l.length = float(s);
  // The loop closes: the walk ends where it began.
  if (fabs(x - l.start_x) > 0.01 || fabs(z - l.start_z) > 0.01)
    fprintf(stderr, "zq_datagen: rabbithill layout does not close (%.3f, %.3f)\n", x, z);

  // Features from their pieces' starts, then a berm feature for every turn.
  std::vector<double> starts;
  double at = 0;
  for (const LayoutPiece& p : l.pieces) starts.push_back(at), at += piece_length(p);
  for (const PlacedFeature& f : features)
    for (size_t k = 0; k < l.pieces.size(); ++k)
      if (strcmp(l.pieces[k].name, f.piece) == 0)
        l.features.push_back({f.kind, f.name, float(starts[k] + f.from), float(starts[k] + f.to), f.height, f.count});
  for (size_t k = 0; k < l.pieces.size(); ++k)
    if (l.pieces[k].radius > 0)
      l.features.push_back(
          {FeatureKind::berm, l.pieces[k].name, float(starts[k]), float(starts[k] + piece_length(l.pieces[k])), 0, 0});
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
