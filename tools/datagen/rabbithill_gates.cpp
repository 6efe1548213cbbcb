#include "rabbithill_gates.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Arc distance beyond which centre-line points count as another stretch.
constexpr float other_stretch = 150;
constexpr float max_radius = 30;
constexpr float checkpoint_step = 100;
constexpr float first_checkpoint = 150;  // the finish line is the second, on the start straight

// Half the distance to the nearest centre-line point of another stretch.
float free_radius(const TrackLayout& l, const CentrePoint& c) {
  float best = 1e9f;
  for (const CentrePoint& p : l.points) {
    float ds = fabsf(p.s - c.s);
    ds = fminf(ds, l.length - ds);
    if (ds < other_stretch) continue;
    float d = hypotf(p.x - c.x, p.z - c.z);
    best = fminf(best, d);
  }
  return best / 2;
}

}  // namespace

std::string rabbithill_timing_gates(const TrackLayout& l, const std::function<float(float, float)>& height) {
  std::string out = "startinggate:\n";
  char line[256];
  float gate_s = 44;
  for (const LayoutFeature& f : l.features)
    if (f.kind == FeatureKind::start_gate) gate_s = f.end;
  CentrePoint g = centre_point(l, gate_s);
  // Riders wait on the +(sin h, cos h) side and face the other way: along the tangent.
  float heading = atan2f(-g.dx, -g.dz);
  for (int k = 0; k < rabbithill_gate_pieces; ++k) {
    float across = (float(k) - (rabbithill_gate_pieces - 1) / 2.0f) * rabbithill_gate_spacing;
    float x = g.x - g.dz * across, z = g.z + g.dx * across;
    snprintf(line, sizeof line, "[%f %f %f] %f\n", double(x), 0.0, double(z), double(heading));
    out += line;
  }

  out += "checkpoints:\n";
  int count = 0;
  for (float s = first_checkpoint; s < l.length - 20; s += checkpoint_step, ++count) {
    CentrePoint c = centre_point(l, s);
    float r = fminf(max_radius, free_radius(l, c));
    if (r < l.half_width + 3) {
      fprintf(stderr, "zq_datagen: rabbithill checkpoint at %.0f ft has no room\n", double(s));
      return "";
    }
    snprintf(line, sizeof line, "%f [%f %f %f] [%f %f %f]\n", double(r), double(c.x), double(height(c.x, c.z)),
             double(c.z), double(c.dx), 0.0, double(c.dz));
    out += line;
  }
  // The first lap runs from the gate round to the finish line (checkpoint 1)
  // on the second pass; every later lap from the finish line round to it.
  out += "firstlap:\n";
  for (int k = 0; k < count; ++k) out += std::to_string(k) + " ";
  out += "0 1 \n";
  out += "normallap:\n";
  for (int k = 2; k < count; ++k) out += std::to_string(k) + " ";
  out += "0 1 \n";
  return out;
}
