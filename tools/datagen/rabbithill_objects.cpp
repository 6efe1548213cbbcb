#include "rabbithill_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ground_textures.h"
#include "rabbithill_gates.h"

namespace {

constexpr float pi = 3.14159265f;
constexpr float berm_reach = 7;        // the berm wall beyond the dirt's edge
constexpr float straight_curvature = 1.0f / 1000;
constexpr float turn_curvature = 1.0f / 400;
constexpr float fast_turn_radius = 55;  // hay bales outside faster turns, tyres inside tighter ones

// Centre-line points by 16 ft cells, for distance queries.
struct LineIndex {
  const TrackLayout* layout;
  float cell = 16;
  int side = 0;
  std::vector<std::vector<int>> cells;
};

LineIndex make_index(const TrackLayout& l, float extent) {
  LineIndex index;
  index.layout = &l;
  index.side = int(ceilf(extent / index.cell)) + 1;
  index.cells.resize(size_t(index.side) * size_t(index.side));
  for (size_t k = 0; k < l.points.size(); ++k) {
    int i = std::clamp(int(l.points[k].x / index.cell), 0, index.side - 1);
    int j = std::clamp(int(l.points[k].z / index.cell), 0, index.side - 1);
    index.cells[size_t(j) * size_t(index.side) + size_t(i)].push_back(int(k));
  }
  return index;
}

// The distance to the centre line, or `limit` when it is at least that far.
float line_distance(const LineIndex& index, float x, float z, float limit) {
  int reach = int(ceilf(limit / index.cell));
  int ci = int(floorf(x / index.cell)), cj = int(floorf(z / index.cell));
  float best = limit * limit;
  for (int j = cj - reach; j <= cj + reach; ++j)
    for (int i = ci - reach; i <= ci + reach; ++i) {
      if (i < 0 || j < 0 || i >= index.side || j >= index.side) continue;
      for (int k : index.cells[size_t(j) * size_t(index.side) + size_t(i)]) {
        const CentrePoint& p = index.layout->points[size_t(k)];
        best = std::min(best, (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z));
      }
    }
  return sqrtf(best);
}

float wrap(float a) {
  while (a > pi) a -= 2 * pi;
  while (a < -pi) a += 2 * pi;
  return a;
}

// A point beside the centre line: side +1 is the left (toward (-dz, dx)).
struct Place {
  float x, z;
  float turn;  // the model's +z toward the track, its x along it
};

Place beside(const CentrePoint& c, int side, float offset) {
  Place p;
  p.x = c.x - c.dz * offset * float(side);
  p.z = c.z + c.dx * offset * float(side);
  float a = atan2f(-c.dz, c.dx);
  p.turn = wrap(side > 0 ? a + pi : a);
  return p;
}

// Stands plumb instead of leaning with the ground.
float upright(float turn) { return turn - 4 * pi; }

float unit(uint32_t h) { return float(h & 0xFFFFFF) / float(0x1000000); }

struct Writer {
  std::string dir;  // "@<track>/objects/"
  std::string statues, billboards;
  std::vector<std::pair<float, float>> taken;  // centres of placed solids with radii squared in second

  void statue(float x, float z, float offset, float turn, const char* model) {
    char line[512];
    snprintf(line, sizeof line, "[%f %f %f] %f %s%s %strackside.png null\n", double(x), double(offset), double(z),
             double(turn), dir.c_str(), model, dir.c_str());
    statues += line;
  }
  void billboard(float x, float z, float offset, float size, float aspect, const char* picture,
                 const char* tint = nullptr) {
    char line[512];
    snprintf(line, sizeof line, "[%f %f %f] %f %f %s%s%s\n", double(x), double(offset), double(z), double(size),
             double(aspect), tint ? tint : "", dir.c_str(), picture);
    billboards += line;
  }
};

// Arc positions of the checkpoints in the gates text, in file order.
std::vector<float> checkpoint_arcs(const TrackLayout& l, const std::string& gates) {
  std::vector<float> arcs;
  size_t at = gates.find("checkpoints:");
  if (at == std::string::npos) return arcs;
  std::istringstream in(gates.substr(at + 12));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    float r, x, y, z;
    if (sscanf(line.c_str(), "%f [%f %f %f]", &r, &x, &y, &z) != 4) break;
    float best = 1e30f, s = 0;
    for (const CentrePoint& p : l.points) {
      float d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
      if (d < best) best = d, s = p.s;
    }
    arcs.push_back(s);
  }
  return arcs;
}

// The checkpoint a rider at arc s rides toward.
int next_checkpoint(const std::vector<float>& arcs, float s, float length) {
  int best = -1;
  float gap = 1e30f;
  for (size_t k = 0; k < arcs.size(); ++k) {
    float d = fmodf(arcs[k] - s + 2 * length, length);
    if (d > 0 && d < gap) gap = d, best = int(k);
  }
  return best;
}

// Runs of centre-line points: straight (|curvature| small) or turning one way.
struct Run {
  size_t first, count;
  float curvature;  // mean, signed
};

std::vector<Run> runs(const TrackLayout& l, bool straight) {
  std::vector<Run> out;
  size_t n = l.points.size();
  auto in_run = [&](size_t k, float sign) {
    float c = l.points[k % n].curvature;
    return straight ? fabsf(c) < straight_curvature : c * sign > turn_curvature;
  };
  // Start where no run continues across the loop's seam.
  size_t start = 0;
  while (start < n && in_run(start, 1) | in_run(start, -1)) ++start;
  if (start == n) start = 0;
  for (size_t k = 0; k < n;) {
    size_t at = (start + k) % n;
    float sign = l.points[at].curvature >= 0 ? 1.0f : -1.0f;
    if (!in_run(at, sign)) {
      ++k;
      continue;
    }
    Run r{at, 0, 0};
    while (k < n && in_run((start + k) % n, sign)) {
      r.curvature += l.points[(start + k) % n].curvature;
      ++r.count, ++k;
    }
    r.curvature /= float(r.count);
    out.push_back(r);
  }
  return out;
}

const CentrePoint& point_of(const TrackLayout& l, const Run& r, size_t k) { return l.points[(r.first + k) % l.points.size()]; }

}  // namespace

float centre_line_distance(const TrackLayout& l, float x, float z) {
  float best = 1e30f;
  for (const CentrePoint& p : l.points) best = std::min(best, hypotf(p.x - x, p.z - z));
  return best;
}

bool rabbithill_objects(const TrackLayout& l, const std::string& gates, float extent, const char* track,
                        TracksideFiles& out) {
  LineIndex index = make_index(l, extent);
  Writer w;
  w.dir = std::string("@") + track + "/objects/";
  const float edge = l.half_width;
  auto clear = [&](float x, float z, float need) {
    return x > 2 && z > 2 && x < extent - 2 && z < extent - 2 && line_distance(index, x, z, need) >= need;
  };
  std::vector<std::pair<Place, float>> keep_out;  // areas trees and bushes avoid
  auto free_of_areas = [&](float x, float z) {
    for (const auto& a : keep_out)
      if (hypotf(a.first.x - x, a.first.z - z) < a.second) return false;
    return true;
  };

  // The start gate: its frame on the hinge line 3 ft ahead of the pieces'
  // reference points, the starter beside it.
  float gate_s = 44;
  for (const LayoutFeature& f : l.features)
    if (f.kind == FeatureKind::start_gate) gate_s = f.end;
  CentrePoint g = centre_point(l, gate_s + 3);
  float heading = atan2f(-g.dx, -g.dz);
  w.statue(g.x, g.z, 0, heading, "gate_frame.jm");
  keep_out.push_back({beside(g, 1, 0), 30});
  float gate_width = float(rabbithill_gate_pieces) * rabbithill_gate_spacing;

  // A grandstand by the start straight on the side with room, spectators on
  // its rows and along the fence before it.
  float stand_s = gate_s + 90;
  CentrePoint sc = centre_point(l, stand_s);
  const float stand_offset = edge + 24;
  int stand_side = 0;
  for (int side : {-1, 1}) {
    bool room = true;
    for (float along = -22; along <= 22 && room; along += 11) {
      CentrePoint c = centre_point(l, stand_s + along);
      for (float depth = -8; depth <= 8 && room; depth += 8) {
        Place p = beside(c, side, stand_offset + depth);
        room = clear(p.x, p.z, stand_offset + depth - 2);
      }
    }
    if (room) {
      stand_side = side;
      break;
    }
  }
  if (stand_side != 0) {
    Place p = beside(sc, stand_side, stand_offset);
    w.statue(p.x, p.z, 0, upright(p.turn), "grandstand.jm");
    keep_out.push_back({p, 32});
    // Rows rise away from the track: row k's seat top is 1.6 + 1.4 k ft up,
    // 4 - 2.4 k ft toward the track from the stand's centre.
    for (int rank = 0; rank < 5; ++rank)
      for (int k = -3; k <= 3; ++k) {
        float toward = 4 - 2.4f * float(rank) - 0.6f;
        CentrePoint c = centre_point(l, stand_s + float(k) * 5.5f);
        Place q = beside(c, stand_side, stand_offset - toward);
        w.billboard(q.x, q.z, 1.6f + 1.4f * float(rank), 4.2f, 2, (rank + k) % 2 ? "crowd.png" : "crowd2.png");
      }
    for (float along = -60; along <= -30; along += 7) {
      Place q = beside(centre_point(l, stand_s + along), stand_side, edge + 14);
      if (clear(q.x, q.z, edge + 12)) w.billboard(q.x, q.z, 0, 4.4f, 2, "crowd.png");
    }
  }

  // Fencing along each straight on its open side, banners on the other.
  for (const Run& r : runs(l, true)) {
    float length = float(r.count) * centre_line_step;
    if (length < 80) continue;
    const CentrePoint& mid = point_of(l, r, r.count / 2);
    float room[2];
    for (int k = 0; k < 2; ++k) {
      Place p = beside(mid, k ? 1 : -1, 60);
      room[k] = line_distance(index, p.x, p.z, 60);
    }
    int fence_side = room[1] >= room[0] ? 1 : -1;
    const float fence_offset = edge + 12, banner_offset = edge + 12;
    int made = 0;
    for (float along = 15; along + 15 < length; along += 10, ++made) {
      const CentrePoint& c = point_of(l, r, size_t(along / centre_line_step));
      if (fabsf(c.s - gate_s) < 30 || fabsf(c.s - stand_s) < 36) continue;
      Place p = beside(c, fence_side, fence_offset);
      if (clear(p.x, p.z, fence_offset - 1)) w.statue(p.x, p.z, 0, upright(p.turn), "fence.jm");
      if (made % 8 == 4) {
        Place b = beside(c, -fence_side, banner_offset);
        if (clear(b.x, b.z, banner_offset - 1))
          w.statue(b.x, b.z, 0, upright(b.turn), made % 16 == 4 ? "banner_a.jm" : "banner_b.jm");
      }
    }
  }

  // Outside each turn: hay bales where it is fast, tyre walls where it is
  // tight; inside it tuff blocks on the edge.
  for (const Run& r : runs(l, false)) {
    int outside = r.curvature > 0 ? -1 : 1;
    bool fast = 1 / fabsf(r.curvature) >= fast_turn_radius;
    const float barrier = edge + berm_reach + 6;
    float last_x = 1e9f, last_z = 1e9f, block_x = 1e9f, block_z = 1e9f;
    for (size_t k = 0; k < r.count; k += 2) {
      const CentrePoint& c = point_of(l, r, k);
      Place p = beside(c, outside, barrier);
      if (hypotf(p.x - last_x, p.z - last_z) >= 8.6f && clear(p.x, p.z, barrier - 1)) {
        w.statue(p.x, p.z, 0, p.turn, fast ? "haybales.jm" : "tyres.jm");
        last_x = p.x, last_z = p.z;
      }
      Place q = beside(c, -outside, edge + 2.5f);
      if (hypotf(q.x - block_x, q.z - block_z) >= 6 && clear(q.x, q.z, edge + 2)) {
        w.statue(q.x, q.z, 0, q.turn, "tuffblock.jm");
        block_x = q.x, block_z = q.z;
      }
    }
  }

  // Stakes on both edges wherever the track runs straight or gently.
  for (float s = 0; s < l.length; s += 20) {
    CentrePoint c = centre_point(l, s);
    if (fabsf(c.curvature) > turn_curvature) continue;
    if (s > gate_s - 40 && s < gate_s + 12) continue;
    for (int side : {-1, 1}) {
      Place p = beside(c, side, edge + 2.5f);
      if (clear(p.x, p.z, edge + 2)) w.statue(p.x, p.z, 0, upright(p.turn), "stake.jm");
    }
  }

  // Flaggers: a marshal beside each jump, watching the checkpoints a rider
  // down on it would be riding toward. The starter and the lap board first.
  std::vector<float> arcs = checkpoint_arcs(l, gates);
  std::string flaggers;
  char line[512];
  {
    CentrePoint c = centre_point(l, gate_s + 10);
    Place from = beside(c, 1, edge + 4), to = beside(c, 1, edge + 9);
    snprintf(line, sizeof line, "[ %f 0 %f ] [ %f 0 %f ] 7 1 0.5\n", double(from.x), double(from.z), double(to.x),
             double(to.z));
    flaggers += line;
    keep_out.push_back({to, 6});
    for (const char* picture : {"starter_30.png", "starter_5.png", "starter_side.png", "starter_go.png", "starter_after.png"})
      flaggers += w.dir + picture + " ";
    flaggers += "\n";
    float finish_s = arcs.size() > 1 ? arcs[1] : gate_s + 100;
    CentrePoint f = centre_point(l, finish_s);
    int side = stand_side != 0 ? -stand_side : -1;
    Place board = beside(f, side, edge + 6);
    if (!clear(board.x, board.z, edge + 5)) board = beside(f, -side, edge + 6);
    snprintf(line, sizeof line, "[ %f 0 %f ] 10 0.5\n", double(board.x), double(board.z));
    flaggers += line;
    keep_out.push_back({board, 6});
    for (const char* picture : {"lap_normal.png", "lap_half.png", "lap_last.png", "lap_finished.png"})
      flaggers += w.dir + picture + " ";
    flaggers += "\n";
  }
  for (const LayoutFeature& f : l.features) {
    if (f.kind != FeatureKind::tabletop && f.kind != FeatureKind::double_jump) continue;
    int watched[4] = {-1, -1, -1, -1}, count = 0;
    for (float s = f.start - 20; s <= f.end + 40 && count < 4; s += 5) {
      int k = next_checkpoint(arcs, s, l.length);
      bool seen = false;
      for (int e = 0; e < count; ++e) seen |= watched[e] == k;
      if (k >= 0 && !seen) watched[count++] = k;
    }
    CentrePoint c = centre_point(l, (f.start + f.end) / 2);
    Place p = beside(c, 1, edge + 6);
    if (!clear(p.x, p.z, edge + 5)) p = beside(c, -1, edge + 6);
    keep_out.push_back({p, 5});
    snprintf(line, sizeof line, "[ %f 0 %f ] 6 0.5 %d %d %d %d %smarshal.png %smarshal_alert.png\n", double(p.x),
             double(p.z), watched[0], watched[1], watched[2], watched[3], w.dir.c_str(), w.dir.c_str());
    flaggers += line;
  }

  // Tree lines round the edge of the ground, clumps of trees in the open and
  // bushes nearer the track.
  auto tree = [&](float x, float z, uint32_t h) {
    if (!clear(x, z, 45) || !free_of_areas(x, z)) return;
    bool conifer = unit(hash32(h + 1)) < 0.55f;
    float size = conifer ? 32 + 16 * unit(hash32(h + 2)) : 26 + 12 * unit(hash32(h + 2));
    const char* picture = conifer ? (h & 1 ? "pine.png" : "pine2.png") : (h & 1 ? "tree.png" : "tree2.png");
    // A slight tint keeps neighbours from looking cloned.
    char tint[16];
    int shade = 205 + int(50 * unit(hash32(h + 3)));
    snprintf(tint, sizeof tint, "#%02x%02x%02x#", shade, std::min(255, shade + 10), shade);
    w.billboard(x, z, -0.5f, size, conifer ? 0.5f : 1.0f, picture, tint);
  };
  for (int band = 0; band < 2; ++band) {
    float inset = 14 + 22 * float(band);
    for (float t = 0; t < extent; t += 13) {
      for (int edge_k = 0; edge_k < 4; ++edge_k) {
        uint32_t h = hash32(uint32_t(t * 7) + uint32_t(edge_k) * 100003u + uint32_t(band) * 7919u);
        float jitter = (unit(h) - 0.5f) * 10, along = t + (unit(hash32(h)) - 0.5f) * 8;
        float x = edge_k == 0 ? inset + jitter : edge_k == 1 ? extent - inset - jitter : along;
        float z = edge_k == 2 ? inset + jitter : edge_k == 3 ? extent - inset - jitter : along;
        tree(x, z, h);
      }
    }
  }
  for (float z = 60; z < extent - 60; z += 48)
    for (float x = 60; x < extent - 60; x += 48) {
      uint32_t h = hash32(uint32_t(x) * 2654435761u ^ uint32_t(z) * 40503u);
      if (unit(h) > 0.3f) continue;
      int n = 3 + int(h % 4);
      for (int k = 0; k < n; ++k) {
        uint32_t hk = hash32(h + uint32_t(k) * 31u);
        float a = unit(hk) * 2 * pi, d = 4 + 14 * unit(hash32(hk));
        tree(x + cosf(a) * d, z + sinf(a) * d, hk);
      }
    }
  for (float z = 10; z < extent - 10; z += 17)
    for (float x = 10; x < extent - 10; x += 17) {
      uint32_t h = hash32(uint32_t(x) * 73856093u ^ uint32_t(z) * 19349663u);
      if (unit(h) > 0.35f) continue;
      float bx = x + (unit(hash32(h + 1)) - 0.5f) * 12, bz = z + (unit(hash32(h + 2)) - 0.5f) * 12;
      float d = line_distance(index, bx, bz, 60);
      if (d < edge + berm_reach + 12 || d > 55 || !free_of_areas(bx, bz)) continue;
      w.billboard(bx, bz, -0.3f, 3 + 2.5f * unit(hash32(h + 3)), 2, "bush.png");
    }

  out.statues = w.statues;
  out.billboards = w.billboards;
  out.flaggers = flaggers;
  out.objects = trackside_models(gate_width);
  return trackside_pictures(out.objects);
}
