// The spheres are laid out in the common bike frame (feet; ground at y = 0,
// x to the rider's right, z backward, front axle near z = 1.1) around the
// bodies of the 125-class bikes, then stored relative to each body's rest
// position, which is where the shape's origin sits.
#include "stock_shapes.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Vec3 {
  double x, y, z;
};

struct Material {
  double friction, stiffness, damping;
};

// Plastic and metal parts, the rider's body, and tyres (as stiff as the tyre
// itself is against other shapes).
const Material bike_part = {0.5, 10000, 500};
const Material rider_body = {0.8, 5000, 400};
const Material tyre = {1.0, 25000, 2500};

struct Sphere {
  Vec3 centre;  // in the bike frame
  double radius;
  Material material;
};

// Rest positions of the bodies.
const Vec3 frame_pos = {0, 1.98, 3.6};
const Vec3 fork_upper_pos = {0, 2.9, 2.16};
const Vec3 fork_lower_pos = {0, 1.77, 1.59};
const Vec3 swingarm_pos = {0, 1.34, 4.99};
const Vec3 swingarm_pivot = {0, 1.6, 4.08};
const Vec3 front_wheel_pos = {0, 1.09, 1.11};
const Vec3 rear_wheel_pos = {0, 1.04, 6};
const Vec3 rider_pos = {0, 4.5, 4.12};

const double fork_half_spacing = 0.833333 / 2;
const double swingarm_half_width = 0.833333 / 2;

// A sphere and its mirror image across the bike's centre plane.
void pair(std::vector<Sphere>& out, Vec3 c, double radius, Material m) {
  out.push_back({{-c.x, c.y, c.z}, radius, m});
  out.push_back({{c.x, c.y, c.z}, radius, m});
}

std::vector<Sphere> frame_spheres() {
  std::vector<Sphere> s;
  s.push_back({{0, 2.78, 2.40}, 0.28, bike_part});  // steering head
  s.push_back({{0, 2.80, 3.05}, 0.42, bike_part});  // tank
  s.push_back({{0, 2.95, 3.85}, 0.32, bike_part});  // front of the seat
  s.push_back({{0, 3.00, 4.55}, 0.30, bike_part});  // back of the seat
  s.push_back({{0, 3.05, 5.30}, 0.28, bike_part});  // rear fender
  s.push_back({{0, 3.05, 6.00}, 0.22, bike_part});  // fender tip, over the rear tyre
  s.push_back({{0, 1.58, 3.35}, 0.48, bike_part});  // engine; 1.1 ft of ground clearance
  pair(s, {0.42, 2.45, 2.75}, 0.28, bike_part);      // radiator shrouds
  pair(s, {0.35, 2.60, 4.90}, 0.22, bike_part);      // side panels
  pair(s, {0.60, 1.423, 4.184}, 0.12, bike_part);    // foot pegs
  return s;
}

std::vector<Sphere> fork_upper_spheres() {
  std::vector<Sphere> s;
  s.push_back({{0, 3.05, 2.25}, 0.25, bike_part});   // top clamp
  s.push_back({{0, 3.15, 1.85}, 0.30, bike_part});   // number plate
  s.push_back({{0, 3.85, 2.75}, 0.18, bike_part});   // bar clamp
  pair(s, {0.55, 3.95, 2.83}, 0.14, bike_part);      // handlebar
  pair(s, {1.097, 4.045, 2.913}, 0.14, bike_part);   // grips
  pair(s, {fork_half_spacing, 2.55, 1.98}, 0.14, bike_part);  // fork tubes under the clamp
  return s;
}

std::vector<Sphere> fork_lower_spheres() {
  std::vector<Sphere> s;
  s.push_back({{0, 2.52, 1.05}, 0.22, bike_part});  // front fender, clear of the tyre
  pair(s, {fork_half_spacing, 1.77, 1.59}, 0.13, bike_part);  // fork legs
  pair(s, {fork_half_spacing, 1.13, 1.13}, 0.12, bike_part);  // axle clamps
  return s;
}

std::vector<Sphere> swingarm_spheres() {
  std::vector<Sphere> s;
  for (double t : {0.1, 0.5, 0.9}) {
    Vec3 c = {swingarm_half_width, swingarm_pivot.y + (rear_wheel_pos.y - swingarm_pivot.y) * t,
              swingarm_pivot.z + (rear_wheel_pos.z - swingarm_pivot.z) * t};
    pair(s, c, 0.14, bike_part);
  }
  s.push_back({{0, 1.22, 4.50}, 0.16, bike_part});  // linkage under the arm
  return s;
}

// A ring of spheres along the tyre's centre circle, in the wheel's own plane.
std::vector<Sphere> wheel_spheres(Vec3 axle, double rim_radius, double tire_radius) {
  std::vector<Sphere> s;
  const int count = 12;
  for (int i = 0; i < count; ++i) {
    double a = 2 * M_PI * i / count;
    s.push_back({{axle.x, axle.y + rim_radius * std::cos(a), axle.z + rim_radius * std::sin(a)}, tire_radius, tyre});
  }
  return s;
}

std::vector<Sphere> rider_spheres() {
  std::vector<Sphere> s;
  s.push_back({{0, 5.65, 3.85}, 0.40, rider_body});  // helmet
  s.push_back({{0, 4.85, 3.95}, 0.45, rider_body});  // chest
  s.push_back({{0, 4.05, 4.55}, 0.42, rider_body});  // hips, above the seat
  pair(s, {0.42, 5.15, 3.75}, 0.22, rider_body);      // shoulders
  pair(s, {0.556, 5.080, 3.465}, 0.14, rider_body);   // hands
  pair(s, {0.50, 3.70, 3.55}, 0.20, rider_body);      // knees
  return s;
}

// Rounded to the six decimals written, without a "-0".
double clean(double v) {
  v = std::round(v * 1e6) / 1e6;
  return v == 0 ? 0.0 : v;
}

// Six decimals: the same text on every build.
std::string shape_file(const std::vector<Sphere>& spheres, Vec3 body) {
  std::string out = std::to_string(spheres.size()) + "\n";
  char line[256];
  for (const Sphere& s : spheres) {
    Vec3 c = {s.centre.x - body.x, s.centre.y - body.y, s.centre.z - body.z};
    snprintf(line, sizeof line, "%.6f %.6f %.6f  %.6f %.6f %.6f %.6f\n", clean(c.x), clean(c.y), clean(c.z), s.radius,
             s.material.friction, s.material.stiffness, s.material.damping);
    out += line;
  }
  return out;
}

}  // namespace

void add_stock_shapes(ArchiveBuilder& archive) {
  add_member(archive, "generic_frame.shp", shape_file(frame_spheres(), frame_pos));
  add_member(archive, "generic_fork_upper.shp", shape_file(fork_upper_spheres(), fork_upper_pos));
  add_member(archive, "generic_fork_lower.shp", shape_file(fork_lower_spheres(), fork_lower_pos));
  add_member(archive, "generic_swingarm.shp", shape_file(swingarm_spheres(), swingarm_pos));
  add_member(archive, "front_wheel.shp", shape_file(wheel_spheres(front_wheel_pos, 0.833333, 0.333333), front_wheel_pos));
  add_member(archive, "rear_wheel.shp", shape_file(wheel_spheres(rear_wheel_pos, 0.75, 0.333333), rear_wheel_pos));
  add_member(archive, "generic_rider.shp", shape_file(rider_spheres(), rider_pos));
}
