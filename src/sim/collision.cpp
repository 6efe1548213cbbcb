/*
 * Finds contacts between bikes, terrain and objects. The terrain is a height grid of two triangles
 * per cell: deepest_terrain_contact walks the cells within a body's reach, culls cells and
 * triangles by bounds while g_contact_bounds is set, and keeps the deepest sphere or torus result.
 * Collision shapes are spheres placed in world space by place_shape, whose world_centres later
 * tests reuse; probe mode relies on an earlier placement. Shape pairs, and shapes against a wheel
 * (a tire-radius sphere at the ring point nearest each sphere), go through sphere_pair_contact,
 * which by mode only reports, adds soft joints or applies clamped penalty forces. Bike-level
 * routines combine these into part masks, rider_down, collision timers and crashes.
 */
#include "sim/collision.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "sim/bike.h"
#include "sim/contact_joint.h"
#include "sim/crashes.h"
#include "sim/rider_controls.h"
#include "sim/tires.h"
#include "sim/world.h"
#include "track/terrain.h"

namespace {

// Small single-precision vector for all geometry here; ODE values are converted to float on the
// way in.
struct V3 {
  float x, y, z;
};

inline V3 v3(const float* p) { return {p[0], p[1], p[2]}; }
inline void store(const V3& v, float* p) { p[0] = v.x, p[1] = v.y, p[2] = v.z; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return sqrtf(dot(a, a)); }

// Near-zero thresholds: 2^-30 is the smallest Newton derivative divided by, and 2^-20 is an
// edge-to-ring distance treated as touching.
constexpr float two_to_minus_20 = 9.536743e-07f;
constexpr float two_to_minus_30 = 9.313226e-10f;
// Positions beyond this are not tested (a body thrown this far has left the world).
constexpr float max_world_coordinate = 1e6f;

// Rejects NaN, infinity and any coordinate of magnitude 1e6 or more.
bool usable(V3 p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && fabsf(p.x) < max_world_coordinate &&
         fabsf(p.z) < max_world_coordinate && fabsf(p.y) < max_world_coordinate;
}

// Point inside all three edges, the edge normals taken about n.
bool inside_edges(V3 p, const V3* v, V3 n) {
  // The outward normal of each edge is cross(edge, n). A point exactly on an edge counts as
  // inside.
  for (int i = 0; i < 3; ++i) {
    V3 e = cross(v[(i + 1) % 3] - v[i], n);
    if (dot(p - v[i], e) > 0) return false;
  }
  return true;
}

// The nearest point of the wheel's ring to p.
V3 ring_point(V3 p, V3 o, V3 a, float rim) {
  V3 u = (p - o) - a * dot(p - o, a);
  // A point on or near the axle line leaves no in-plane direction, so corner offsets of size rim
  // along x, y, z combinations are tried. Counter 0 gives a zero offset, so up to seven real
  // tries.
  for (int counter = 0; dot(u, u) < rim * 1e-6f && counter < 8; ++counter) {
    V3 offset = {counter & 1 ? rim : 0, counter & 2 ? rim : 0, counter & 4 ? rim : 0};
    u = offset - a * dot(offset, a);
  }
  float l = length(u);
  // Still no direction (or NaN): the centre itself is returned.
  if (!(l > 0)) return o;
  return o + u * (rim / l);
}

// Distance of the edge point at parameter t to the ring, as the quartic's terms.
struct EdgeQuartic {
  // Edge point p = p0 + t e, centre o: E = |e|², W = e·(o−p0), K = |o−p0|², A = e·a, B = (o−p0)·a,
  // R = rim. g1 = e·(p−o), ua is the axial offset, g2 the squared in-plane distance, g3 =
  // e·(in-plane offset). The squared distance to the ring is stationary where g1·√g2 = R·g3; f
  // squares that condition.
  float E, W, K, A, B, R;
  float f(float t) const {
    float g1 = t * E - W;
    float ua = t * A - B;
    float g2 = t * t * E - 2 * t * W + K - ua * ua;
    float g3 = g1 - A * ua;
    return g1 * g1 * g2 - R * R * g3 * g3;
  }
  // Exact derivative of f: g2' = 2·g3 and g3' = E − A².
  float derivative(float t) const {
    float g1 = t * E - W;
    float ua = t * A - B;
    float g2 = t * t * E - 2 * t * W + K - ua * ua;
    float g3 = g1 - A * ua;
    float d2 = 2 * t * E - 2 * W - 2 * A * ua;
    float d3 = E - A * A;
    return 2 * g1 * E * g2 + g1 * g1 * d2 - 2 * R * R * g3 * d3;
  }
};

// At most four steps. Stops when the derivative is under 2^-30 or not a number, or when a step
// would not lower |f|, so the result never has a larger |f| than the start.
float newton(const EdgeQuartic& q, float t) {
  for (int step = 0; step < 4; ++step) {
    float d = q.derivative(t);
    if (!(fabsf(d) >= two_to_minus_30)) break;
    float next = t - q.f(t) / d;
    if (!(fabsf(q.f(next)) <= fabsf(q.f(t)))) break;
    t = next;
  }
  return t;
}

// x and z are the grid corner indices times spacing, and y is the sampled height.
void triangle_vertices(const Terrain& t, int i, int j, int k, V3 v[3]) {
  int c[3][2];
  triangle_corners(i, j, k, c);
  for (int m = 0; m < 3; ++m)
    v[m] = {float(c[m][0]) * t.spacing, terrain_sample(t, c[m][0], c[m][1]), float(c[m][1]) * t.spacing};
}

inline float lesser(float a, float b) { return b < a ? b : a; }
inline float greater(float a, float b) { return b > a ? b : a; }

// Whether no triangle of cell (i, j) can touch a body whose every contact
// would come from a triangle point within reach of the centre and, for a
// wheel (an axle given), within slab of its plane. The exception is a centre
// sunk below a triangle it lies over, which is pushed up from any depth: a
// cell under the centre that reaches above it is always tested.
bool cell_out_of_reach(const Terrain& t, int i, int j, V3 c, float reach, const V3* axle, float slab) {
  // Bounding box of the cell: x and z from its corners, y from the lowest to the highest of its
  // four samples.
  float h00 = terrain_sample(t, i, j), h10 = terrain_sample(t, i + 1, j);
  float h01 = terrain_sample(t, i, j + 1), h11 = terrain_sample(t, i + 1, j + 1);
  float low = lesser(lesser(h00, h10), lesser(h01, h11));
  float high = greater(greater(h00, h10), greater(h01, h11));
  float x0 = float(i) * t.spacing, x1 = float(i + 1) * t.spacing;
  float z0 = float(j) * t.spacing, z1 = float(j + 1) * t.spacing;
  // Per-axis distance from the centre to the box, 0 inside.
  float dx = greater(greater(x0 - c.x, c.x - x1), 0);
  float dz = greater(greater(z0 - c.z, c.z - z1), 0);
  float dy = greater(greater(low - c.y, c.y - high), 0);
  // The margin beyond the cell edges is the same slack as the reach's.
  float slack = reach * (1.0f / 256);
  // A centre over the cell (within slack) and not above its highest sample is always tested, for
  // the sunk case. A centre high above its own cell still goes on to the reach test.
  if (dx <= slack && dz <= slack && !(c.y > high + slack)) return false;
  // The box lies beyond the reach sphere.
  if (dx * dx + dy * dy + dz * dz > reach * reach) return true;
  if (!axle) return false;
  // The box's extent along the axle against the slab about the wheel plane.
  V3 middle = {(x0 + x1) / 2 - c.x, (low + high) / 2 - c.y, (z0 + z1) / 2 - c.z};
  float extent = fabsf(axle->x) * (x1 - x0) / 2 + fabsf(axle->y) * (high - low) / 2 + fabsf(axle->z) * (z1 - z0) / 2;
  return fabsf(dot(middle, *axle)) - extent > slab;
}

// The same test for one triangle, by its own vertices: tighter than its
// cell's box, and a wheel plane's slab excludes it when all three vertices
// lie beyond it on one side.
bool triangle_out_of_reach(const V3* v, V3 c, float reach, const V3* axle, float slab) {
  // Same tests on the triangle's own bounding box.
  float x0 = lesser(lesser(v[0].x, v[1].x), v[2].x), x1 = greater(greater(v[0].x, v[1].x), v[2].x);
  float y0 = lesser(lesser(v[0].y, v[1].y), v[2].y), y1 = greater(greater(v[0].y, v[1].y), v[2].y);
  float z0 = lesser(lesser(v[0].z, v[1].z), v[2].z), z1 = greater(greater(v[0].z, v[1].z), v[2].z);
  float dx = greater(greater(x0 - c.x, c.x - x1), 0);
  float dz = greater(greater(z0 - c.z, c.z - z1), 0);
  float dy = greater(greater(y0 - c.y, c.y - y1), 0);
  float slack = reach * (1.0f / 256);
  if (dx <= slack && dz <= slack && !(c.y > y1 + slack)) return false;
  if (dx * dx + dy * dy + dz * dz > reach * reach) return true;
  if (!axle) return false;
  // Signed distances of the vertices from the wheel plane: culled only when all three are beyond
  // the slab on the same side.
  float s0 = dot(v[0] - c, *axle), s1 = dot(v[1] - c, *axle), s2 = dot(v[2] - c, *axle);
  return (s0 > slab && s1 > slab && s2 > slab) || (s0 < -slab && s1 < -slab && s2 < -slab);
}

// Cells under a centre with reach e, both triangles each: keeps the deepest
// positive contact found by the test.
template <typename Test>
bool deepest_terrain_contact(const Terrain& t, V3 centre, float reach, const V3* axle, float slab,
                             TerrainContact& contact, Test test) {
  // No height grid, or a centre not usable, gives no contact.
  if (!t.heights || !usable(centre)) return false;
  const float c[3] = {centre.x, centre.y, centre.z};
  int range[4];
  contact_cell_range(t, c, reach, range);
  // Loops cover i0 ... i1−1 and j0 ... j1−1.
  const int i0 = range[0], i1 = range[1], j0 = range[2], j1 = range[3];
  // Far above float rounding in the tests, so a skipped triangle is one that
  // could only have given a depth of 0 or less.
  const float slack = 1.0f / 64 + reach * (1.0f / 256);
  const bool bounded = g_contact_bounds;
  if (bounded) {
    float low, high;
    // The body's lowest point, centre.y − reach, is above every sample in range plus slack: no
    // triangle can touch.
    if (sample_height_range(t, i0, i1, j0, j1, low, high) && centre.y - reach > high + slack) return false;
  }
  // Starts at 0, so only positive depths are kept. Among equal depths the first found stays.
  float best = 0;
  for (int j = j0; j < j1; ++j) {
    for (int i = i0; i < i1; ++i) {
      if (bounded && cell_out_of_reach(t, i, j, centre, reach + slack, axle, slab + slack)) continue;
      for (int k = 0; k < 2; ++k) {
        V3 v[3];
        triangle_vertices(t, i, j, k, v);
        if (bounded && triangle_out_of_reach(v, centre, reach + slack, axle, slab + slack)) continue;
        float vertices[3][3];
        for (int m = 0; m < 3; ++m) store(v[m], vertices[m]);
        float point[3], normal[3];
        float depth = test(vertices, point, normal);
        if (depth > best && std::isfinite(depth)) {
          best = depth;
          memcpy(contact.point, point, sizeof point);
          memcpy(contact.normal, normal, sizeof normal);
        }
      }
    }
  }
  if (best <= 0) return false;
  contact.depth = best;
  // The kept normal never points down after this.
  clean_contact_normal(contact.normal);
  return true;
}

void body_pose(dBodyID body, const dReal*& position, const dReal*& rotation) {
  position = dBodyGetPosition(body);
  rotation = dBodyGetRotation(body);
}

// A null body is static ground and moves at zero velocity.
V3 point_velocity(dBodyID body, V3 p) {
  if (!body) return {0, 0, 0};
  dVector3 v;
  dBodyGetPointVel(body, p.x, p.y, p.z, v);
  return {float(v[0]), float(v[1]), float(v[2])};
}

float body_speed(dBodyID body) {
  const dReal* v = dBodyGetLinearVel(body);
  return sqrtf(float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// The axle is stored in the wheel body's axes. It is rotated to world and normalised, and a zero
// axle falls back to x.
V3 wheel_axle(const WheelContact& wheel) {
  dVector3 a;
  dBodyVectorToWorld(wheel.body, wheel.axle[0], wheel.axle[1], wheel.axle[2], a);
  V3 axle = {float(a[0]), float(a[1]), float(a[2])};
  float l = length(axle);
  return l > 0 ? axle * (1 / l) : V3{1, 0, 0};
}

V3 body_position(dBodyID body) {
  const dReal* p = dBodyGetPosition(body);
  return {float(p[0]), float(p[1]), float(p[2])};
}

}  // namespace

bool g_contact_bounds = true;

// Radius about the frame position covering each body's position plus its shape bound; each wheel
// counts at least rim + tire. Example: a rear wheel 0.7 from the frame with rim 0.3, tire 0.05 and
// no shape gives at least 1.05.
float bike_reach(const BikeState& bike) {
  V3 frame = body_position(bike.bodies[body_frame]);
  float reach = 0;
  for (int b = 0; b < bike_body_count; ++b) {
    float part = bike.shapes[b].shape ? bike.shapes[b].shape->bound : 0;
    if (b == body_front_wheel) part = fmaxf(part, bike.front_contact.rim_radius + bike.front_contact.tire_radius);
    if (b == body_rear_wheel) part = fmaxf(part, bike.rear_contact.rim_radius + bike.rear_contact.tire_radius);
    reach = fmaxf(reach, length(body_position(bike.bodies[b]) - frame) + part);
  }
  return reach;
}

// A downward normal with a horizontal part of squared length at least 1/1024 loses its y and stays
// horizontal; otherwise it becomes straight up. Example: (0.6, −0.8, 0) → (1, 0, 0), but (0.01,
// −1, 0) → (0, 1, 0). A zero or non-finite length also gives up.
void clean_contact_normal(float normal[3]) {
  V3 n = v3(normal);
  if (n.y < 0) {
    if (n.x * n.x + n.z * n.z >= 1.0f / 1024)
      n.y = 0;
    else
      n = {0, 1, 0};
  }
  float l = length(n);
  n = l > 0 && std::isfinite(l) ? n * (1 / l) : V3{0, 1, 0};
  store(n, normal);
}

// Returns radius minus the centre's distance to the triangle. The point is where the sphere's
// surface meets the line along the normal. A degenerate triangle gives 0, and a negative result
// means no touch.
float sphere_triangle(const float centre[3], float radius, const float vertices[3][3], float point[3],
                      float normal[3]) {
  V3 c = v3(centre);
  V3 v[3] = {v3(vertices[0]), v3(vertices[1]), v3(vertices[2])};
  V3 n = cross(v[1] - v[0], v[2] - v[0]);
  float nl = length(n);
  if (!(nl > 0)) return 0;
  V3 unit = n * (1 / nl);
  bool outside = false;
  int edge = -1;
  // Marks the centre outside when it lies beyond any edge. The first such edge it projects onto
  // within its length becomes the nearest feature.
  for (int i = 0; i < 3; ++i) {
    V3 e = v[(i + 1) % 3] - v[i];
    if (dot(c - v[i], cross(e, n)) <= 0) continue;
    outside = true;
    float t = dot(c - v[i], e) / dot(e, e);
    if (edge < 0 && t >= 0 && t <= 1) edge = i;
  }
  if (outside) {
    V3 q;
    if (edge >= 0) {
      V3 e = v[(edge + 1) % 3] - v[edge];
      q = v[edge] + e * (dot(c - v[edge], e) / dot(e, e));
    } else {
      q = v[0];
      for (int m = 1; m < 3; ++m)
        if (dot(c - v[m], c - v[m]) < dot(c - q, c - q)) q = v[m];
    }
    float d = length(c - q);
    V3 dir = d > 0 ? (c - q) * (1 / d) : unit;
    store(dir, normal);
    store(c - dir * radius, point);
    return radius - d;
  }
  float depth = radius - dot(c - v[0], unit);
  // Over the face: a centre more than one radius below the plane (depth > 2r) is kept only if it
  // lies over the triangle seen from above, matching the cell culling's sunk rule.
  if (depth > 2 * radius && !inside_edges(c, v, {0, 1, 0})) return 0;
  store(unit, normal);
  store(c - unit * radius, point);
  return depth;
}

// Treats the wheel as a torus: a ring of radius rim about the centre in the plane normal to the
// axle, with a tube of radius tire. Returns tire minus the ring's distance to the triangle, or
// fixed depths in the crossing and sunk cases.
float wheel_triangle(const float centre[3], const float axle[3], float rim, float tire, const float vertices[3][3],
                     float point[3], float normal[3]) {
  V3 o = v3(centre), a = v3(axle);
  V3 v[3] = {v3(vertices[0]), v3(vertices[1]), v3(vertices[2])};
  V3 n = cross(v[1] - v[0], v[2] - v[0]);
  float nl = length(n);
  if (!(nl > 0)) return 0;
  V3 unit = n * (1 / nl);

  // The in-plane direction of the wheel toward the triangle's plane.
  V3 d = cross(cross(n, a), a);
  if (dot(d, n) > 0) d = -d;
  float dl = length(d);
  if (dl > 1e-12f) {
    d = d * (1 / dl);
  } else {
    // The wheel lies flat on the plane: every ring point is equally low.
    d = ring_point(o - unit, o, a, rim) - o;
    d = d * (1 / rim);
  }
  V3 low = o + d * rim;
  V3 high = o - d * rim;
  // Signed heights of the two ring extremes above the triangle's plane.
  float low_height = dot(low - v[0], unit);
  float high_height = dot(high - v[0], unit);

  if (low_height <= 0 && high_height > 0) {
    // The ring crosses the plane.
    float along = dot(d, unit);
    // Where the diameter from low to high crosses the plane.
    V3 x = along != 0 ? low - d * (low_height / along) : low;
    if (inside_edges(x, v, n)) {
      store(n, normal);
      store(low - unit * tire, point);
      return tire - low_height;
    }
    // The crossing lies outside. An edge is taken if the crossing is beyond it and the edge
    // crosses the wheel plane inside the ring's disc. The normal comes from the edge and the ring
    // tangent there, oriented with the triangle, and the depth is fixed at almost a full tire
    // radius.
    for (int i = 0; i < 3; ++i) {
      V3 p0 = v[i], p1 = v[(i + 1) % 3], e = p1 - p0;
      if (dot(x - p0, cross(e, n)) <= 0) continue;
      bool side0 = dot(p0 - o, a) <= 0, side1 = dot(p1 - o, a) <= 0;
      if (side0 == side1) continue;
      float ea = dot(e, a);
      if (ea == 0) continue;
      V3 y = p0 + e * (dot(o - p0, a) / ea);
      if (!(dot(y - o, y - o) < rim * rim)) continue;
      V3 t = cross(y - o, a);
      if (dot(t, n) < 0) t = -t;
      V3 c = cross(e, t);
      float cl = length(c);
      V3 dir = cl > 0 ? c * (1 / cl) : unit;
      store(dir, normal);
      store(ring_point(y, o, a, rim) - dir * tire, point);
      return tire - two_to_minus_20;
    }
  } else if (low_height <= 0) {
    // Sunk through: only the triangle under the centre holds it up.
    if (inside_edges(o, v, {0, 1, 0})) {
      store(V3{0, 1, 0}, normal);
      store(low, point);
      return 2 * rim;
    }
  } else if (inside_edges(low, v, n)) {
    // The ring is above the plane and its low point lies over the face along the normal: depth is
    // tire minus that height.
    V3 foot = low - unit * low_height;
    store(n, normal);
    store(ring_point(foot, o, a, rim) - unit * tire, point);
    return tire - length(low - foot);
  }

  // Nearest edge or vertex.
  float best_distance = INFINITY;
  int best_kind = -1;  // 0..2 edges, 3..5 vertices
  V3 best_point = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    V3 p0 = v[i], e = v[(i + 1) % 3] - p0;
    float E = dot(e, e);
    if (!(E > 0)) continue;
    EdgeQuartic q{E, dot(e, o - p0), dot(o - p0, o - p0), dot(e, a), dot(o - p0, a), rim};
    float t0 = q.W / E;
    // An edge no nearer to the centre than rim + tire is at least a tire
    // radius from the ring: it can only give a depth that is discarded.
    float nearest = t0 < 0 ? 0 : (t0 > 1 ? 1 : t0);
    V3 foot = p0 + e * nearest - o;
    if (dot(foot, foot) >= (rim + tire) * (rim + tire)) continue;
    V3 g = cross(cross(e, a), a);
    float gl2 = dot(g, g);
    // Parameter shift from the centre's projection to where the edge meets the ring on either
    // side: rim times the edge's in-plane share over E, or rim·0.001 when the edge runs almost
    // along the axle. Newton then refines both starts.
    float delta = gl2 >= rim * 1e-6f ? fabsf(rim * dot(g * (1 / sqrtf(gl2)), e)) / E : rim * 0.001f;
    float candidates[2] = {newton(q, t0 - delta), newton(q, t0 + delta)};
    float chosen_distance = INFINITY;
    V3 chosen = p0;
    for (int s = 0; s < 2; ++s) {
      float t = candidates[s];
      // A NaN candidate becomes 0. Candidates are clamped to the segment.
      t = !(t >= 0) ? 0 : (t > 1 ? 1 : t);
      V3 p = p0 + e * t;
      float distance = length(p - ring_point(p, o, a, rim));
      if (s == 0 || distance < chosen_distance) {
        chosen_distance = distance;
        chosen = p;
      }
    }
    if (chosen_distance < best_distance) {
      best_distance = chosen_distance;
      best_kind = i;
      best_point = chosen;
    }
  }
  for (int j = 0; j < 3; ++j) {
    // Distance from each vertex to the ring's filled disc: the in-plane offset is shortened to rim
    // only when longer.
    V3 u = (v[j] - o) - a * dot(v[j] - o, a);
    float ul = length(u);
    if (ul > rim) u = u * (rim / ul);
    float distance = length(o + u - v[j]);
    if (distance < best_distance) {
      best_distance = distance;
      best_kind = 3 + j;
      best_point = v[j];
    }
  }
  // Only when no finite distance was found.
  if (best_kind < 0) return 0;
  if (best_kind >= 3) {
    store(best_point, point);
    // Vertex case: the normal is the axle direction pointing from the vertex's side toward the
    // wheel, pushing the wheel sideways off it.
    store(dot(best_point - o, a) > 0 ? -a : a, normal);
  } else if (best_distance > two_to_minus_20) {
    store(best_point, point);
    // Left unnormalised; the terrain path normalises the kept normal through clean_contact_normal.
    store(ring_point(best_point, o, a, rim) - best_point, normal);
  } else {
    V3 e = v[(best_kind + 1) % 3] - v[best_kind];
    V3 q = ring_point(best_point, o, a, rim);
    V3 t = cross(q - o, a);
    if (dot(t, n) < 0) t = -t;
    V3 c = cross(e, t);
    V3 dir = dot(c, c) < two_to_minus_20 ? unit : c * (1 / length(c));
    store(dir, normal);
    store(q - dir * tire, point);
  }
  // Negative when the ring is farther than a tire radius; deepest_terrain_contact discards that.
  return tire - best_distance;
}

// range holds i0, i1 from x and j0, j1 from z. Example: spacing 1, reach 1.5, centre x 10.2 gives
// i0 = floor(8.7) = 8 and i1 = ceil(11.7) = 12, with cells 8 ... 11 walked.
void contact_cell_range(const Terrain& t, const float centre[3], float reach, int range[4]) {
  // Half the cap on each side of the centre's cell, so the cells nearest
  // below the body are the ones kept.
  const float most = float(max_contact_cells_per_side / 2);
  for (int axis = 0; axis < 2; ++axis) {
    float cells = fminf(reach / t.spacing, most);
    float at = centre[axis * 2] / t.spacing;
    range[axis * 2] = int(floorf(at - cells));
    range[axis * 2 + 1] = int(ceilf(at + cells));
  }
}

bool sphere_terrain_contact(const Terrain& terrain, const float centre[3], float radius, TerrainContact& contact) {
  return deepest_terrain_contact(terrain, v3(centre), radius, nullptr, 0, contact,
                                 [&](const float v[3][3], float* point, float* normal) {
                                   return sphere_triangle(centre, radius, v, point, normal);
                                 });
}

bool torus_terrain_contact(const Terrain& terrain, const float centre[3], const float axle[3], float rim, float tire,
                           TerrainContact& contact) {
  // Every contact of the torus comes from a triangle point within the tire
  // radius of the wheel plane.
  V3 a = v3(axle);
  // Reach is rim + tire, and the slab about the wheel plane is one tire radius.
  return deepest_terrain_contact(terrain, v3(centre), rim + tire, &a, tire, contact,
                                 [&](const float v[3][3], float* point, float* normal) {
                                   return wheel_triangle(centre, axle, rim, tire, v, point, normal);
                                 });
}

bool wheel_terrain_contact(const Terrain& terrain, const WheelContact& wheel, TerrainContact& contact) {
  if (!wheel.body) return false;
  float centre[3], axle[3];
  store(body_position(wheel.body), centre);
  store(wheel_axle(wheel), axle);
  return torus_terrain_contact(terrain, centre, axle, wheel.rim_radius, wheel.tire_radius, contact);
}

// World centre = R·c + position, with R read as ODE's 3×4 row-major rotation.
void place_shape(ShapeInstance& shape, const dReal* position, const dReal* r) {
  const CollisionShape* s = shape.shape;
  for (int k = 0; k < s->count; ++k) {
    const float* c = s->spheres[k].centre;
    for (int m = 0; m < 3; ++m)
      shape.world_centres[k][m] = float(r[4 * m] * c[0] + r[4 * m + 1] * c[1] + r[4 * m + 2] * c[2] + position[m]);
  }
}

namespace {

// Whether a whole shape, every sphere within bound of the body position,
// lies above the highest ground under it: then no sphere can touch. One cell
// more each way covers the spheres' own ranges despite rounding.
bool shape_above_terrain(const Terrain& t, const dReal* position, float bound) {
  V3 p = {float(position[0]), float(position[1]), float(position[2])};
  if (!t.heights || !usable(p) || !(bound >= 0)) return false;
  float low, high;
  // One cell of margin on each side, beyond the bound's own range.
  int i0 = int(floorf((p.x - bound) / t.spacing)) - 1, i1 = int(ceilf((p.x + bound) / t.spacing)) + 1;
  int j0 = int(floorf((p.z - bound) / t.spacing)) - 1, j1 = int(ceilf((p.z + bound) / t.spacing)) + 1;
  if (!sample_height_range(t, i0, i1, j0, j1, low, high)) return false;
  return p.y - bound > high + 1.0f / 64 + bound * (1.0f / 256);
}

}  // namespace

bool shape_terrain_contacts(const Terrain& terrain, ShapeInstance& shape, dBodyID body, const dReal* position,
                            const dReal* rotation) {
  // A null body only detects, so no contact joint is made. Each touching sphere gets its own soft
  // contact with stiffness 2500 and damping 250.
  if (!shape.shape) return false;
  if (g_contact_bounds && shape_above_terrain(terrain, position, shape.shape->bound)) return false;
  place_shape(shape, position, rotation);
  bool touched = false;
  for (int k = 0; k < shape.shape->count; ++k) {
    const ShapeSphere& sphere = shape.shape->spheres[k];
    TerrainContact contact;
    if (!sphere_terrain_contact(terrain, shape.world_centres[k], sphere.radius, contact)) continue;
    touched = true;
    if (body)
      soft_contact(body, nullptr, contact.point, contact.normal, contact.depth, 2500, 250, contact_mode_soft,
                   sphere.friction);
  }
  return touched;
}

// The softer sphere's values win. Stiffness is capped so k·depth stays at most 2500: k 25000 at
// depth 0.2 gives 5000, so k becomes 12500.
void sphere_pair_parameters(const ShapeSphere& a, const ShapeSphere& b, float depth, float& mu, float& k, float& c) {
  mu = fminf(a.friction, b.friction);
  k = fminf(a.stiffness, b.stiffness);
  if (k * depth > 2500) k = 2500 / depth;
  c = fminf(a.damping, b.damping);
}

bool sphere_pair_contact(const ShapeSphere& a, const float a_centre[3], dBodyID a_body, const ShapeSphere& b,
                         const float b_centre[3], dBodyID b_body, int mode, PairContact* out) {
  V3 ca = v3(a_centre), cb = v3(b_centre);
  V3 between = cb - ca;
  float d2 = dot(between, between);
  float reach = a.radius + b.radius;
  // Reports a touch only for strictly overlapping spheres.
  if (!(d2 < reach * reach)) return false;
  float smaller = fminf(a.radius, b.radius);
  if (out) memset(out, 0, sizeof *out);
  // Coincident centres give no direction to push along.
  if (d2 < 1.0f / 256 && d2 < smaller * smaller / 256) return true;
  float d = sqrtf(d2);
  float depth = reach - d;
  V3 n = between * (1 / d);
  // Middle of the overlap along the line of centres. Radii 0.3 and 0.2 at distance 0.4 give depth
  // 0.1 and a point 0.25 from A.
  V3 point = ca + between * ((a.radius - depth / 2) / d);
  float mu, k, c;
  sphere_pair_parameters(a, b, depth, mu, k, c);
  if (out) {
    store(point, out->point);
    store(point_velocity(a_body, point), out->velocity);
    store(n, out->normal);
    out->depth = depth;
  }
  // Detect and probe modes report only.
  if (mode == contact_detect_mode || mode == contact_probe_mode) return true;
  float p[3], normal[3];
  store(point, p);
  store(n, normal);
  if (mode == contact_joint_mode) {
    // B is pushed along the normal, away from A.
    if (a_body != b_body)
      soft_contact(b_body, a_body, p, normal, depth, k, c, contact_mode_soft, mu);
    return true;
  }
  // Penalty mode: A's normal velocity relative to B times damping, plus depth times stiffness,
  // clamped to ±1000. It pushes B along n and A opposite, each only if it exists and is enabled.
  float force = dot(point_velocity(a_body, point) - point_velocity(b_body, point), n) * c + depth * k;
  if (!std::isfinite(force)) return true;
  force = fminf(fmaxf(force, -1000.0f), 1000.0f);
  if (b_body && dBodyIsEnabled(b_body)) dBodyAddForceAtPos(b_body, n.x * force, n.y * force, n.z * force, p[0], p[1], p[2]);
  if (a_body && dBodyIsEnabled(a_body))
    dBodyAddForceAtPos(a_body, -n.x * force, -n.y * force, -n.z * force, p[0], p[1], p[2]);
  return true;
}

bool shape_shape_contacts(ShapeInstance& a, dBodyID a_body, const dReal* a_position, const dReal* a_rotation,
                          ShapeInstance& b, dBodyID b_body, const dReal* b_position, const dReal* b_rotation,
                          int mode) {
  if (!a.shape || !b.shape) return false;
  float dx = float(a_position[0] - b_position[0]);
  float dy = float(a_position[1] - b_position[1]);
  float dz = float(a_position[2] - b_position[2]);
  float bound = a.shape->bound + b.shape->bound;
  // Body positions farther apart than the two bounds cannot touch.
  if (!(dx * dx + dy * dy + dz * dz <= bound * bound)) return false;
  bool probe = mode == contact_probe_mode;
  // Probe mode reads the world centres of an earlier placement, such as place_bike_shapes.
  if (!probe) {
    place_shape(a, a_position, a_rotation);
    place_shape(b, b_position, b_rotation);
  }
  V3 b_at = {float(b_position[0]), float(b_position[1]), float(b_position[2])};
  bool touched = false;
  for (int i = 0; i < a.shape->count; ++i) {
    // A sphere farther from B's position than B's bound plus its radius
    // meets none of B's spheres (the slack is far above rounding).
    V3 apart = v3(a.world_centres[i]) - b_at;
    float near = b.shape->bound + a.shape->spheres[i].radius + 1.0f / 64;
    if (!(dot(apart, apart) <= near * near)) continue;
    for (int j = 0; j < b.shape->count; ++j) {
      touched |= sphere_pair_contact(a.shape->spheres[i], a.world_centres[i], a_body, b.shape->spheres[j],
                                     b.world_centres[j], b_body, mode, nullptr);
      // A probe stops at the first touching pair.
      if (touched && probe) return true;
    }
  }
  return touched;
}

// For each shape sphere, the wheel becomes a tire-radius sphere at the ring point nearest that
// sphere. Forces, in joint or penalty mode, are applied per pair inside sphere_pair_contact.
bool shape_wheel_contacts(ShapeInstance& shape, dBodyID body, const dReal* position, const dReal* rotation,
                          WheelContact& wheel, int mode) {
  if (!shape.shape || !wheel.body) return false;
  V3 o = body_position(wheel.body);
  V3 a = wheel_axle(wheel);
  float rim = wheel.rim_radius;
  V3 shape_position = {float(position[0]), float(position[1]), float(position[2])};
  float reach = shape.shape->bound + rim + wheel.tire_radius;
  if (!(dot(shape_position - o, shape_position - o) <= reach * reach)) return false;
  bool probe = mode == contact_probe_mode;
  if (!probe) place_shape(shape, position, rotation);
  ShapeSphere tire = {{0, 0, 0}, wheel.tire_radius, 1, 25000, 2500};
  bool touched = false;
  PairContact deepest{};
  for (int k = 0; k < shape.shape->count; ++k) {
    const ShapeSphere& sphere = shape.shape->spheres[k];
    V3 c = v3(shape.world_centres[k]);
    float near = sphere.radius + rim + wheel.tire_radius;
    if (!(dot(c - o, c - o) < near * near)) continue;
    V3 offset = (c - o) - a * dot(c - o, a);
    // Same axle-line fallback as ring_point, starting at the first non-zero offset.
    for (int counter = 1; dot(offset, offset) < rim * 1e-6f && counter < 8; ++counter) {
      V3 trial = {counter & 1 ? rim : 0, counter & 2 ? rim : 0, counter & 4 ? rim : 0};
      offset = trial - a * dot(trial, a);
    }
    float ol = length(offset);
    if (!(ol > 0)) continue;
    float tire_centre[3];
    store(o + offset * (rim / ol), tire_centre);
    PairContact contact;
    if (!sphere_pair_contact(sphere, shape.world_centres[k], body, tire, tire_centre, wheel.body, mode, &contact))
      continue;
    if (probe) return true;
    touched = true;
    if (contact.depth > deepest.depth) deepest = contact;
  }
  // The deepest pair fills the wheel's contact record only if it has none yet this tic, so an
  // existing contact is kept. Its joint feedback is cleared.
  if (deepest.depth > 0 && wheel.depth == 0) {
    memcpy(wheel.position, deepest.point, sizeof wheel.position);
    store(point_velocity(wheel.body, v3(deepest.point)), wheel.velocity);
    memcpy(wheel.normal, deepest.normal, sizeof wheel.normal);
    wheel.depth = deepest.depth;
    memset(&wheel.feedback, 0, sizeof wheel.feedback);
  }
  return touched;
}

bool generate_bike_contacts(const Terrain& terrain, BikeState& bike) {
  float scale = 1;
  // Arcade bikes pass tire_contact a scale that shrinks with frame lean: 1 − 0.375·min(1,
  // lean/(π/4)). π/8 gives 0.8125, and 45° or more gives 0.625.
  if (bike.arcade) {
    float lean = fabsf(frame_lean(bike));
    float f = 4 * lean / float(M_PI);
    scale = 1 - 0.375f * (f > 1 ? 1 : f);
  }
  bool touched = tire_contact(terrain, bike.front_contact, scale);
  touched |= tire_contact(terrain, bike.rear_contact, scale);

  static constexpr BikeBody parts[] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider};
  bool shape_touched = false, rider_touched = false;
  for (BikeBody part : parts) {
    const dReal *position, *rotation;
    body_pose(bike.bodies[part], position, rotation);
    bool hit = shape_terrain_contacts(terrain, bike.shapes[part], bike.bodies[part], position, rotation);
    shape_touched |= hit;
    if (part == body_rider) rider_touched = hit;
  }
  dBodyID rider = bike.bodies[body_rider];
  // Rotation element 5 is the world y component of the rider's own y axis: negative means the
  // rider is upside down. With that and ground contact above speed 5 (squared 25), the crash
  // starts or is flagged for the buffer's commit.
  if (rider_touched && dBodyGetRotation(rider)[5] < 0) {
    const dReal* v = dBodyGetLinearVel(rider);
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 25) {
      // Throwing the rider off changes a joint: off the main thread that waits for the commit.
      if (ContactBuffer* buffer = open_contact_buffer())
        buffer->crash = true;
      else
        start_crash(bike);
    }
  }
  if (shape_touched && !bike.rider_down) bike.rider_down = 1;
  return touched || shape_touched;
}

// Returns the mask of this bike's parts that touched the object. The wheels are tested as tori and
// the other parts by their shapes, all with contact joints.
int bike_object_contacts(BikeState& bike, ShapeInstance& object, dBodyID body, const dReal* position,
                         const dReal* rotation) {
  if (!object.shape) return 0;
  int mask = 0;
  if (shape_wheel_contacts(object, body, position, rotation, bike.front_contact, contact_joint_mode))
    mask |= part_front_wheel;
  if (shape_wheel_contacts(object, body, position, rotation, bike.rear_contact, contact_joint_mode))
    mask |= part_rear_wheel;
  static constexpr BikeBody parts[] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider};
  static constexpr int masks[] = {part_frame, part_fork_upper, part_fork_lower, part_swingarm, part_rider};
  for (int k = 0; k < 5; ++k) {
    const dReal *p, *r;
    body_pose(bike.bodies[parts[k]], p, r);
    if (shape_shape_contacts(bike.shapes[parts[k]], bike.bodies[parts[k]], p, r, object, body, position, rotation,
                             contact_joint_mode))
      mask |= masks[k];
  }
  // A rider not already crashed hitting the object faster than 20 relative to it (squared 400)
  // starts a crash.
  if ((mask & part_rider) && !rider_crashed(bike)) {
    dBodyID rider = bike.bodies[body_rider];
    V3 v = {float(dBodyGetLinearVel(rider)[0]), float(dBodyGetLinearVel(rider)[1]), float(dBodyGetLinearVel(rider)[2])};
    if (body) v = v - point_velocity(body, body_position(rider));
    if (dot(v, v) > 400) start_crash(bike);
  }
  return mask;
}

namespace {

// A's wheel shapes are tested against B's wheels as tori, so B's side lists no wheel shapes.
constexpr BikeBody pair_a_parts[] = {body_front_wheel, body_rear_wheel, body_frame,   body_fork_upper,
                                     body_fork_lower,  body_swingarm,   body_rider};
constexpr BikeBody pair_b_parts[] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider};

// The parts of A and of B that touch. Probing stops at the first touch.
void pair_hits(BikeState& a, BikeState& b, bool one_sided, int mode, int& hit_a, int& hit_b) {
  // Indexed by BikeBody.
  static constexpr int part_masks[bike_body_count] = {part_frame,      part_front_wheel, part_rear_wheel, part_fork_upper,
                                                      part_fork_lower, part_swingarm,    part_rider};
  bool probe = mode == contact_probe_mode;
  hit_a = hit_b = 0;
  for (BikeBody p : pair_a_parts) {
    ShapeInstance& shape = a.shapes[p];
    if (!shape.shape) continue;
    const dReal *position, *rotation;
    body_pose(a.bodies[p], position, rotation);
    // One-sided, and not probing: A's rear wheel, frame, swingarm and rider against B's front
    // wheel and forks are only detected. They count in the masks but get no joints or forces.
    bool detect_front =
        !probe && one_sided && (p == body_rear_wheel || p == body_frame || p == body_swingarm || p == body_rider);
    int front_mode = detect_front ? contact_detect_mode : mode;
    if (shape_wheel_contacts(shape, a.bodies[p], position, rotation, b.front_contact, front_mode)) {
      hit_a |= part_masks[p];
      hit_b |= part_front_wheel;
      if (probe) return;
    }
    if (shape_wheel_contacts(shape, a.bodies[p], position, rotation, b.rear_contact, mode)) {
      hit_a |= part_masks[p];
      hit_b |= part_rear_wheel;
      if (probe) return;
    }
    for (BikeBody q : pair_b_parts) {
      const dReal *q_position, *q_rotation;
      body_pose(b.bodies[q], q_position, q_rotation);
      int q_mode = detect_front && (q == body_fork_upper || q == body_fork_lower) ? contact_detect_mode : mode;
      if (shape_shape_contacts(shape, a.bodies[p], position, rotation, b.shapes[q], b.bodies[q], q_position,
                               q_rotation, q_mode)) {
        hit_a |= part_masks[p];
        hit_b |= part_masks[q];
        if (probe) return;
      }
    }
  }
}

}  // namespace

// Refreshes every placed shape's world centres from its body; probing relies on this being
// current.
void place_bike_shapes(BikeState& bike) {
  for (int p = 0; p < bike_body_count; ++p) {
    if (!bike.shapes[p].shape || !bike.bodies[p]) continue;
    const dReal *position, *rotation;
    body_pose(bike.bodies[p], position, rotation);
    place_shape(bike.shapes[p], position, rotation);
  }
}

bool bikes_touch(const BikeState& a, const BikeState& b) {
  if (&a == &b || !a.occupied || !b.occupied) return false;
  // The probe writes nothing through these.
  int hit_a, hit_b;
  pair_hits(const_cast<BikeState&>(a), const_cast<BikeState&>(b), false, contact_probe_mode, hit_a, hit_b);
  // True when any of A's parts touched B.
  return hit_a != 0;
}

int bike_bike_contacts(BikeState& a, BikeState& b, bool one_sided, int clock) {
  if (&a == &b || !a.occupied || !b.occupied) return 0;
  // A bike already in a collision this clock is met with penalty forces rather than contact
  // joints.
  int mode = clock == a.last_collision_tic || clock == b.last_collision_tic ? contact_penalty_mode : contact_joint_mode;
  // Bikes farther apart than their reaches cannot touch anywhere.
  V3 apart = body_position(a.bodies[body_frame]) - body_position(b.bodies[body_frame]);
  float reach = bike_reach(a) + bike_reach(b);
  if (!(dot(apart, apart) <= reach * reach)) return 0;
  int hit_a, hit_b;
  pair_hits(a, b, one_sided, mode, hit_a, hit_b);
  if (!hit_a) return 0;

  constexpr int front_end = part_front_wheel | part_fork_lower;
  float speed_a = body_speed(a.bodies[body_frame]);
  float speed_b = body_speed(b.bodies[body_frame]);
  // Front end against front end: each bike moving faster than 5 gets a collision timer of at least
  // 128. Only A's front end hitting: A gets at least 192 when B is not crashed, B moves at 1 or
  // more and A at 5 or more; the reverse likewise for B.
  if ((hit_a & front_end) && (hit_b & front_end)) {
    if (speed_a > 5) a.collision_timer = fmaxf(a.collision_timer, 128);
    if (speed_b > 5) b.collision_timer = fmaxf(b.collision_timer, 128);
  } else if (hit_a & front_end) {
    if (!rider_crashed(b) && speed_b >= 1 && speed_a >= 5) a.collision_timer = fmaxf(a.collision_timer, 192);
  } else if ((hit_b & front_end) && !rider_crashed(a)) {
    if (speed_a >= 1 && speed_b >= 5) b.collision_timer = fmaxf(b.collision_timer, 192);
  }
  a.last_collision_tic = clock;
  b.last_collision_tic = clock;
  // Returns B's touched parts. Both bikes record this clock.
  return hit_b;
}

// Detection only: a null body is passed, so no contacts are made.
bool bike_touches_terrain(const Terrain& terrain, BikeState& bike) {
  TerrainContact contact;
  if (wheel_terrain_contact(terrain, bike.front_contact, contact)) return true;
  if (wheel_terrain_contact(terrain, bike.rear_contact, contact)) return true;
  static constexpr BikeBody parts[] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider};
  for (BikeBody part : parts) {
    const dReal *position, *rotation;
    body_pose(bike.bodies[part], position, rotation);
    if (shape_terrain_contacts(terrain, bike.shapes[part], nullptr, position, rotation)) return true;
  }
  return false;
}

// Raises the bike 0.25 through offset_bike while any part touches: a wheel 1 deep clears in about
// 4 steps.
void lift_bike_clear_of_terrain(const Terrain& terrain, BikeState& bike) {
  // Bounded, so a bike whose pose is not a number cannot hang the placement.
  for (int step = 0; step < 100000 && bike_touches_terrain(terrain, bike); ++step) offset_bike(bike, 0, 0.25f, 0);
}

// Only for bikes not simulated here, once per clock. Each wheel's record is rebuilt from the
// terrain alone, and no contact sets depth 0.
void refresh_wheel_contacts(const Terrain& terrain, BikeState& bike, int clock) {
  if (bike.locally_simulated || bike.contact_refresh_tic == clock) return;
  bike.contact_refresh_tic = clock;
  for (WheelContact* wheel : {&bike.front_contact, &bike.rear_contact}) {
    TerrainContact contact;
    if (!wheel_terrain_contact(terrain, *wheel, contact)) {
      wheel->depth = 0;
      continue;
    }
    memcpy(wheel->position, contact.point, sizeof wheel->position);
    memcpy(wheel->normal, contact.normal, sizeof wheel->normal);
    wheel->depth = contact.depth;
    store(point_velocity(wheel->body, v3(contact.point)), wheel->velocity);
  }
}
