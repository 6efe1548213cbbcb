/*
 * Builds plain robot lines for tests from the track's layout file. It reads the centre points and
 * takes each point's curvature over a span of four spacings. Each point gets a speed from the
 * bends and from braking passes. For each lap segment between real checkpoints it then plans one
 * line per lateral choice, starting from every grid place in the first segment and from the
 * previous checkpoint after that. plan_test_lines needs checkpoints and allocated line tables, and
 * it clears the existing lines only after the layout has been read.
 */
#include "robot_test_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "data/files.h"
#include "race/robot_lines.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

struct Centre {
  // spacing is the distance in feet that the curvature and speed maths assume between layout
  // points; nothing here changes it.
  std::vector<float> x, z, fx, fz, curvature;  // curvature positive turning left
  float spacing = 4;
  int n() const { return int(x.size()); }
};

bool read_centre(Centre& c) {
  char name[600];
  snprintf(name, sizeof name, "@%s/layout", g_track.dir);
  char* text = file_to_string(name);
  if (!text) return false;
  for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
    float at, x, z, dx, dz;
    // Only lines of the form "point" followed by five numbers are used; all other lines are
    // skipped.
    if (sscanf(line, "point %f %f %f %f %f", &at, &x, &z, &dx, &dz) != 5) continue;
    float l = std::hypot(dx, dz);
    c.x.push_back(x), c.z.push_back(z), c.fx.push_back(dx / l), c.fz.push_back(dz / l);
  }
  release(text);
  int n = c.n();
  // Needs at least 8 points because curvature looks two points back and two ahead, wrapping round
  // the loop.
  if (n < 8) return false;
  c.curvature.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    int a = (i + n - 2) % n, b = (i + 2) % n;
    // Left of forward (fx, fz) is (fz, -fx).
    float turn = (c.fx[b] - c.fx[a]) * c.fz[i] - (c.fz[b] - c.fz[a]) * c.fx[i];
    c.curvature[size_t(i)] = turn / (4 * c.spacing);
  }
  return true;
}

int nearest(const Centre& c, float x, float z) {
  int best = 0;
  for (int i = 1; i < c.n(); ++i)
    if (std::hypot(c.x[i] - x, c.z[i] - z) < std::hypot(c.x[best] - x, c.z[best] - z)) best = i;
  return best;
}

// Speeds around the loop: the bends' limit, braking and accelerating passes.
std::vector<float> loop_speeds(const Centre& c, float top) {
  int n = c.n();
  std::vector<float> v(static_cast<size_t>(n));
  // Bend limit sqrt(14/|k|); for example k = 0.01 gives about 37 ft/s, and a straight is floored
  // at 1e-4 and then capped by top.
  for (int i = 0; i < n; ++i) v[size_t(i)] = std::fmin(top, std::sqrt(14 / std::fmax(std::fabs(c.curvature[i]), 1e-4f)));
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 2 * n - 1; i >= 0; --i) {
      float& a = v[size_t(i % n)];
      // Braking at 10 ft/s² over one spacing: a next speed of 20 allows sqrt(400 + 80) ≈ 21.9
      // here; two passes over the doubled range carry limits across the wrap.
      a = std::fmin(a, std::sqrt(v[size_t((i + 1) % n)] * v[size_t((i + 1) % n)] + 2 * 10 * c.spacing));
    }
  return v;
}

// One line from centre index a to b (forward round the loop), starting at
// rest when asked, with its lateral offset easing from `from` to `to`.
std::vector<LinePoint> plan(const Centre& c, const std::vector<float>& speeds, int a, int b, float from, float to,
                            bool from_rest) {
  int n = c.n();
  int steps = (b - a + n) % n;
  // Equal ends mean a whole loop.
  if (steps == 0) steps = n;
  std::vector<LinePoint> out;
  float s = 0, v = from_rest ? 0 : speeds[size_t(a)];
  float total = float(steps) * c.spacing;
  while (s < total) {
    float f = s / c.spacing;
    int i = (a + int(f)) % n;
    // The offset moves linearly over the first 60% of the length and then holds; the floor of 1
    // keeps very short lines from dividing by zero.
    float ease = std::fmin(1, s / std::fmax(total * 0.6f, 1));
    float lateral = from + (to - from) * ease;
    float x = c.x[i] - c.fz[i] * lateral, z = c.z[i] + c.fx[i] * lateral;
    // The floor of 3 ft/s keeps s advancing when starting from rest.
    float speed = std::fmax(v, 3);
    // Lean for the turn at 32 ft/s²: v = 30 and k = 0.02 give atan(0.5625) ≈ 0.51.
    float lean = std::atan(speed * speed * c.curvature[i] / 32);
    out.push_back({x, terrain_height(g_terrain, x, z) + 1.5f, z, speed, lean});
    // Points are a quarter second apart; speed rises by 8 ft/s² per step, capped by the loop
    // speed.
    for (int k = 0; k < 8; ++k) {  // a quarter second in eighths
      int j = (a + int(s / c.spacing)) % n;
      v = std::fmin(speeds[size_t(j)], v + 8 * 0.25f / 8);
      s += std::fmax(v, 3) * 0.25f / 8;
    }
  }
  return out;
}

}  // namespace

bool plan_test_lines(float top_speed, const float* lateral, int lateral_count) {
  const TimingGates& g = g_timing;
  if (g.checkpoint_count == 0 || !g_lines.lines) return false;
  Centre c;
  if (!read_centre(c)) return false;
  std::vector<float> speeds = loop_speeds(c, top_speed);
  clear_robot_lines();
  auto at_checkpoint = [&](int entry) {
    // Lap entries may carry pass_through_mark, so the modulo recovers the checkpoint index.
    const Checkpoint& k = g.checkpoints[entry % pass_through_mark];
    return nearest(c, k.cx, k.cz);
  };
  int segment = 0;
  int previous = -1;
  for (int e = 0; e < g.first_lap_length; ++e) {
    if (g.laps[e] >= pass_through_mark) continue;
    int end = at_checkpoint(g.laps[e]);
    if (previous < 0) {
      // From every grid place onto the choices.
      for (int place = 0; place < g.piece_count && place < 8; ++place) {
        float x, z, heading;
        start_position(g, place, g_terrain.extent, x, z, heading);
        int a = nearest(c, x, z);
        // Signed offset of the grid place along the same axis plan uses, so each first-segment
        // line starts at its bike.
        float off = (x - c.x[a]) * -c.fz[a] + (z - c.z[a]) * c.fx[a];
        for (int k = 0; k < lateral_count; ++k) {
          auto p = plan(c, speeds, a, end, off, lateral[k], true);
          // Own times are taken as 32 and 64 per point.
          add_line(segment, p.data(), int(p.size()), int(p.size()) * 32, int(p.size()) * 64);
        }
      }
    } else {
      for (int k = 0; k < lateral_count; ++k) {
        auto p = plan(c, speeds, previous, end, lateral[k], lateral[k], false);
        add_line(segment, p.data(), int(p.size()), int(p.size()) * 32, int(p.size()) * 64);
      }
    }
    previous = end;
    ++segment;
  }
  int first_normal = -1;
  // The normal lap starts from its last real checkpoint.
  for (int e = g.normal_lap_length - 1; e >= 0 && first_normal < 0; --e)
    if (g.laps[g.first_lap_length + e] < pass_through_mark) first_normal = at_checkpoint(g.laps[g.first_lap_length + e]);
  previous = first_normal;
  for (int e = 0; e < g.normal_lap_length; ++e) {
    int entry = g.laps[g.first_lap_length + e];
    if (entry >= pass_through_mark) continue;
    int end = at_checkpoint(entry);
    for (int k = 0; k < lateral_count; ++k) {
      auto p = plan(c, speeds, previous, end, lateral[k], lateral[k], false);
      add_line(segment, p.data(), int(p.size()), int(p.size()) * 32, int(p.size()) * 64);
    }
    previous = end;
    ++segment;
  }
  return true;
}
