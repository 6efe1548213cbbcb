/*
 * Generates the bike part and wheel models as ".jm" texts and adds them, with their paint, plate
 * and gear files, to an archive. Each build function adds shapes through a Part's four
 * per-material builders. Every position comes from the first entry of the bike table, so each
 * class shares one layout and differs only by ClassStyle. Part::text then moves the part so its
 * mount point is the origin and, above detail 0, collapses it to a single mesh. add_bike_models
 * runs this for each class, part and detail level.
 */
#include "bike_models.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "bike_pictures.h"
#include "sim/bike_types.h"

namespace {

constexpr float pi = 3.14159265358979f;

// Rows of the paint picture.
enum PaintRow { row_primary, row_secondary, row_seat, row_frame, row_engine, row_black, row_exhaust, row_fork };
// Rows of the wheel picture.
enum WheelRow { row_sidewall, row_tread, row_rim, row_spoke, row_hub, row_disc, row_sprocket, row_knob };

// Selects one row of the 8-row paint picture and a repeat count through band_row; the row numbers
// follow PaintRow, whose order matches the row bands the picture generator fills.
Band paint(int row, float repeat = 1) { return band_row(row, 8, repeat); }

// The materials of one part: painted plastic, bare metal, matte black, and
// chrome that also shows reflections (last, so the lit pass stops there).
struct Part {
  // Each builder points at the matching mesh of this same object, so the meshes must live exactly
  // as long as the Part.
  BuiltMesh paint_mesh, metal_mesh, matte_mesh, chrome_mesh;
  MeshBuilder plastic, metal, matte, chrome;
  int detail;
  explicit Part(int level) : detail(level) {
    paint_mesh.shininess = 40;
    paint_mesh.colour[0] = paint_mesh.colour[1] = paint_mesh.colour[2] = 0.45f;
    metal_mesh.shininess = 70;
    metal_mesh.colour[0] = metal_mesh.colour[1] = metal_mesh.colour[2] = 0.7f;
    matte_mesh.shininess = 5;
    matte_mesh.colour[0] = matte_mesh.colour[1] = matte_mesh.colour[2] = 0.06f;
    chrome_mesh.shininess = -1;
    chrome_mesh.second = 0.35f;
    chrome_mesh.colour[0] = chrome_mesh.colour[1] = chrome_mesh.colour[2] = 0.9f;
    // All four builders share the divisor for this detail level.
    int scale = detail_divisor(level);
    plastic = MeshBuilder{&paint_mesh, nullptr, nullptr, scale};
    metal = MeshBuilder{&metal_mesh, nullptr, nullptr, scale};
    matte = MeshBuilder{&matte_mesh, nullptr, nullptr, scale};
    chrome = MeshBuilder{&chrome_mesh, nullptr, nullptr, scale};
  }
  // Copying is disabled because a copy's builders would still point at the source object's meshes.
  Part(const Part&) = delete;
  // Serialises the part with every vertex shifted by minus the origin, so the mount point becomes
  // the model's zero. At detail 0 all four materials are written; above it paint, metal and matte
  // are merged into one mesh and the chrome mesh is left out entirely.
  std::string text(Vec3 origin) {
    std::vector<BuiltMesh> meshes = {paint_mesh, metal_mesh, matte_mesh, chrome_mesh};
    if (detail > 0) {
      // Far away one material will do: one draw per part, no reflections.
      BuiltMesh one = paint_mesh;
      merge_mesh(one, metal_mesh);
      merge_mesh(one, matte_mesh);
      meshes = {one};
    }
    for (BuiltMesh& m : meshes) translate_mesh(m, origin * -1);
    return jm_text(meshes);
  }
};

struct ClassStyle {
  bool two_stroke;
  bool mini;
};

// Only "125", "250" and "50" count as two-strokes and only "50" as a mini; "250f", "450f" and any
// unknown class get both flags false.
ClassStyle style_of(const std::string& bike_class) {
  ClassStyle s{};
  s.two_stroke = bike_class == "125" || bike_class == "250" || bike_class == "50";
  s.mini = bike_class == "50";
  return s;
}

Vec3 vec(const float* v) { return v3(v[0], v[1], v[2]); }

// Every part takes its geometry from this first table entry, whatever class is being built.
const BikeType& stock_type() { return bike_types[0]; }

// The fork legs' line: through the front axle, along the steering axis.
Vec3 steering_direction() {
  const BikeType& t = stock_type();
  // Unit vector pointing from the lower fork mount toward the upper one.
  return normalised(vec(t.fork_upper_pos) - vec(t.fork_lower_pos));
}
// A point s units up the steering axis from the front axle, moved x sideways; for example
// leg_point(0, x) is the axle shifted by x, and with x = 0 the point lies on the bike's centre
// plane.
Vec3 leg_point(float s, float x) {
  Vec3 axle = vec(stock_type().front_wheel_pos);
  return axle + steering_direction() * s + v3(x, 0, 0);
}

using Outline = std::vector<std::pair<float, float>>;

// Scales each pair about its pivots, first value about pivot_z and second about pivot_y, without
// reflecting. With scale 0.8 and pivot 3.0, a first value of 2.25 becomes 3 + (2.25 - 3) * 0.8 =
// 2.4.
Outline mirrored_z(const Outline& o, float scale_z, float pivot_z, float scale_y, float pivot_y) {
  Outline out;
  for (auto& q : o) out.push_back({pivot_z + (q.first - pivot_z) * scale_z, pivot_y + (q.second - pivot_y) * scale_y});
  return out;
}

void build_frame(Part& p, const ClassStyle& style) {
  // The 0.8 factor shrinks the engine, shrouds, tank and exhaust of the "50" class; the spars,
  // cradle and seat keep full size.
  float m = style.mini ? 0.8f : 1.0f;  // minis: smaller engine and bodywork
  const BikeType& t = stock_type();
  // Head tube on the steering axis.
  Vec3 axis = steering_direction();
  Vec3 head_low = vec(t.fork_lower_pos) + axis * 0.95f, head_high = vec(t.fork_lower_pos) + axis * 1.6f;
  add_cylinder(p.metal, head_low, head_high, 0.1f, 12, paint(row_frame));
  // Runs twice, side -1 for the left and +1 for the right, with s mirroring every x coordinate.
  for (int side = -1; side <= 1; side += 2) {
    float s = float(side);
    // Twin spars from the head tube over the engine to the swingarm pivot.
    add_tube(p.metal, {v3(s * 0.1f, 3.22f, 2.36f), v3(s * 0.3f, 3.02f, 2.9f), v3(s * 0.32f, 2.85f, 3.65f),
                       v3(s * 0.3f, 2.35f, 4.02f), v3(s * 0.28f, 1.62f, 4.1f)},
             {0.1f, 0.11f, 0.11f, 0.1f, 0.1f}, 10, paint(row_frame), v3(1, 0, 0), 0.55f);
    // Cradle under the engine.
    add_tube(p.metal, {v3(s * 0.04f, 2.7f, 2.2f), v3(s * 0.1f, 1.9f, 2.45f), v3(s * 0.16f, 1.05f, 2.72f),
                       v3(s * 0.17f, 0.96f, 3.1f), v3(s * 0.17f, 0.98f, 3.8f), v3(s * 0.22f, 1.45f, 4.1f)},
             {0.07f, 0.07f, 0.065f, 0.065f, 0.065f, 0.07f}, 8, paint(row_frame));
    // Subframe to the seat and rear fender.
    add_cylinder(p.metal, v3(s * 0.24f, 2.8f, 3.95f), v3(s * 0.23f, 3.2f, 5.75f), 0.05f, 8, paint(row_frame));
    add_cylinder(p.metal, v3(s * 0.2f, 2.1f, 4.25f), v3(s * 0.23f, 3.15f, 5.3f), 0.045f, 8, paint(row_frame));
    // Radiators behind the shrouds.
    add_oriented_box(p.matte, v3(s * 0.28f * m, 2.45f, 2.62f), v3(1, 0, 0), normalised(v3(0, 1, 0.15f)),
                     normalised(v3(0, -0.15f, 1)), v3(0.07f, 0.38f * m, 0.17f), paint(row_black, 4));
    // Radiator shrouds: the big side panels ahead of the rider's knees.
    Outline shroud = {{2.25f, 2.62f}, {2.42f, 3.25f}, {3.15f, 3.3f}, {3.45f, 3.05f},
                      {3.1f, 2.62f},  {2.75f, 2.25f}, {2.4f, 2.2f}};
    // The shroud is scaled about (3.0, 3.0), so on minis it shrinks toward a fixed point instead
    // of toward zero.
    shroud = mirrored_z(shroud, m, 3.0f, m, 3.0f);
    // The final flag is true only for the right-hand shroud.
    add_extrusion(p.plastic, shroud, s * 0.33f * m, s * 0.4f * m, paint(row_primary), false, side > 0);
    // Footpegs on their mounts.
    Vec3 peg = vec(t.frame_pos) + vec(t.pose.pegs[side < 0 ? 0 : 1]);
    add_box(p.metal, v3(s * 0.48f, peg.y, peg.z), v3(0.17f, 0.035f, 0.09f), paint(row_engine, 3));
    add_box(p.metal, v3(s * 0.27f, peg.y + 0.05f, peg.z + 0.05f), v3(0.08f, 0.09f, 0.08f), paint(row_frame));
  }
  // Engine: crankcase, covers, cylinder and head.
  add_box(p.metal, v3(0, 1.38f, 3.42f), v3(0.27f * m, 0.3f * m, 0.45f * m), paint(row_engine, 2));
  add_ellipsoid(p.metal, v3(0, 1.47f, 3.3f), v3(0.29f * m, 0.4f * m, 0.55f * m), 10, 16, paint(row_engine));
  add_ellipsoid(p.metal, v3(0.29f * m, 1.42f, 3.45f), v3(0.07f, 0.27f * m, 0.3f * m), 6, 14, paint(row_engine));
  add_ellipsoid(p.matte, v3(-0.29f * m, 1.48f, 3.2f), v3(0.07f, 0.22f * m, 0.22f * m), 6, 14, paint(row_black));
  Vec3 up = normalised(v3(0, 1, -0.27f)), fwd = normalised(v3(0, 0.27f, 1));
  // Two-strokes get a slimmer metal cylinder and a finned head, four-strokes a taller cylinder
  // with a matte head cover; both are tilted by the same up and forward vectors.
  if (style.two_stroke) {
    add_oriented_box(p.metal, v3(0, 1.95f, 3.08f), v3(1, 0, 0), up, fwd, v3(0.21f * m, 0.3f * m, 0.21f * m),
                     paint(row_engine, 2));
    add_oriented_box(p.metal, v3(0, 2.33f, 2.98f), v3(1, 0, 0), up, fwd, v3(0.19f * m, 0.09f * m, 0.2f * m),
                     paint(row_engine, 4));
  } else {
    add_oriented_box(p.metal, v3(0, 2.0f, 3.1f), v3(1, 0, 0), up, fwd, v3(0.23f * m, 0.36f * m, 0.25f * m),
                     paint(row_engine, 2));
    add_oriented_box(p.matte, v3(0, 2.5f, 2.98f), v3(1, 0, 0), up, fwd, v3(0.26f * m, 0.14f * m, 0.3f * m),
                     paint(row_black));
  }
  // Tank, tank cap, seat, airbox, rear fender.
  add_ellipsoid(p.plastic, v3(0, 3.1f, 3.0f), v3(0.33f * m, 0.21f, 0.52f * m), 10, 16, paint(row_primary));
  add_cylinder(p.matte, v3(0, 3.24f, 2.8f), v3(0, 3.35f, 2.78f), 0.08f, 10, paint(row_black));
  add_strip(p.matte, {{2.85f, 3.3f}, {3.2f, 3.42f}, {4.0f, 3.46f}, {5.0f, 3.49f}, {5.6f, 3.49f}, {5.85f, 3.42f}},
            {0.16f, 0.2f, 0.22f, 0.22f, 0.2f, 0.12f}, 0.17f, paint(row_seat, 2));
  add_box(p.matte, v3(0, 2.85f, 4.55f), v3(0.26f, 0.34f, 0.45f), paint(row_black));
  add_strip(p.plastic, {{5.3f, 3.3f}, {6.0f, 3.38f}, {6.6f, 3.46f}, {7.15f, 3.56f}, {7.35f, 3.6f}},
            {0.26f, 0.28f, 0.27f, 0.21f, 0.13f}, 0.04f, paint(row_secondary));
  // Rear shock: spring and reservoir.
  add_cylinder(p.plastic, v3(0, 2.66f, 4.02f), v3(0, 1.5f, 4.42f), 0.12f, 12, paint(row_fork, 6));
  add_cylinder(p.metal, v3(0.16f, 2.55f, 4.08f), v3(0.16f, 2.15f, 4.2f), 0.07f, 10, paint(row_engine));
  // Exhaust on the right.
  if (style.two_stroke) {
    // The expansion chamber swells under the engine, the silencer runs up beside the fender.
    std::vector<Vec3> pipe = {v3(0.1f, 2.0f, 2.82f),  v3(0.25f, 1.78f, 2.45f), v3(0.33f, 1.28f, 2.45f),
                              v3(0.36f, 1.05f, 2.9f), v3(0.38f, 1.12f, 3.5f),  v3(0.37f, 1.55f, 4.02f),
                              v3(0.34f, 2.2f, 4.38f), v3(0.3f, 2.52f, 4.75f)};
    std::vector<float> radii = {0.07f, 0.1f, 0.15f, 0.2f, 0.22f, 0.18f, 0.1f, 0.07f};
    for (float& r : radii) r *= m;
    add_tube(p.metal, pipe, radii, 14, paint(row_exhaust, 2));
    // The silencer body is in the plastic mesh and its tip in chrome, so above detail 0 the tip
    // disappears.
    add_cylinder(p.plastic, v3(0.31f, 2.58f, 4.75f), v3(0.35f, 3.02f, 6.1f), 0.12f * m, 12, paint(row_black, 2));
    add_cylinder(p.chrome, v3(0.35f, 3.02f, 6.1f), v3(0.355f, 3.04f, 6.18f), 0.1f * m, 12, paint(row_exhaust));
  } else {
    add_tube(p.metal,
             {v3(0.1f, 2.55f, 2.8f), v3(0.25f, 2.35f, 2.5f), v3(0.33f, 2.0f, 2.55f), v3(0.36f, 1.75f, 3.0f),
              v3(0.36f, 1.9f, 3.7f), v3(0.34f, 2.4f, 4.4f), v3(0.33f, 2.7f, 4.85f)},
             {0.07f, 0.07f, 0.07f, 0.07f, 0.075f, 0.08f, 0.09f}, 10, paint(row_exhaust, 3));
    add_cylinder(p.metal, v3(0.33f, 2.7f, 4.8f), v3(0.37f, 3.1f, 6.1f), 0.17f * m, 14, paint(row_exhaust, 2));
    add_cylinder(p.chrome, v3(0.37f, 3.1f, 6.1f), v3(0.375f, 3.12f, 6.2f), 0.13f * m, 14, paint(row_exhaust));
  }
  // Pedals exist only in the full-detail model.
  if (p.detail == 0) {
    // Shifter and brake pedal.
    add_box(p.metal, v3(-0.36f, 1.5f, 3.55f), v3(0.03f, 0.03f, 0.22f), paint(row_engine));
    add_box(p.metal, v3(0.36f, 1.3f, 3.95f), v3(0.03f, 0.03f, 0.25f), paint(row_engine));
  }
}

void build_side_plates(Part& p, const ClassStyle& style) {
  float m = style.mini ? 0.85f : 1.0f;
  Outline plate = {{4.25f, 3.28f}, {5.65f, 3.38f}, {5.55f, 2.75f}, {4.95f, 2.45f}, {4.4f, 2.55f}};
  // The plate is scaled about (5.0, 3.3) on minis with 0.85.
  plate = mirrored_z(plate, m, 5.0f, m, 3.3f);
  // The number reads from the side: u grows backward on the left, forward on the right.
  add_extrusion(p.plastic, plate, -0.35f, -0.41f, paint(row_secondary), true, false);
  add_extrusion(p.plastic, plate, 0.35f, 0.41f, paint(row_secondary), true, true);
}

void build_fork_upper(Part& p, const ClassStyle& style) {
  const BikeType& t = stock_type();
  float half = t.fork_leg_spacing / 2;
  Vec3 axis = steering_direction();
  for (int side = -1; side <= 1; side += 2) {
    float x = float(side) * half;
    // Each fork tube runs from 1.05 to 2.95 along the steering axis, with a metal cap up to 3.05.
    add_cylinder(p.plastic, leg_point(1.05f, x), leg_point(2.95f, x), 0.12f, 14, paint(row_fork));
    add_cylinder(p.metal, leg_point(2.95f, x), leg_point(3.05f, x), 0.1f, 12, paint(row_engine));
  }
  // Triple clamps and the steering stem.
  for (float s : {2.3f, 2.8f}) {
    Vec3 c = leg_point(s, 0) + v3(0, 0.02f, 0.12f);
    add_oriented_box(p.metal, c, v3(1, 0, 0), axis, cross(v3(1, 0, 0), axis), v3(0.56f, 0.06f, 0.17f),
                     paint(row_engine, 2));
  }
  // Handlebar from grip to grip, bar pad, grips and levers.
  Vec3 grip[2] = {vec(t.fork_upper_pos) + vec(t.pose.grips[0]), vec(t.fork_upper_pos) + vec(t.pose.grips[1])};
  Vec3 top = leg_point(2.85f, 0) + v3(0, 0.05f, 0.12f);
  std::vector<Vec3> bar;
  // Nine bar points from the left grip (k = 0, f = -1) to the right one (k = 8, f = 1). Sideways
  // the bar follows end.x * |f| linearly, while height and depth bend quadratically from the
  // centre point toward the grip. For k = 2, f = -0.5, so x is half the left grip's x and y has
  // moved a quarter of the way from mid.y toward the grip. At k = 4, a = 0, so the point is the
  // centre whichever grip is picked.
  for (int k = 0; k <= 8; ++k) {
    float f = float(k) / 8 * 2 - 1;  // -1 left grip ... 1 right grip
    Vec3 end = grip[f < 0 ? 0 : 1];
    float a = fabsf(f);
    Vec3 mid = v3(0, top.y + 0.22f, top.z + 0.12f);
    float bend = a * a;
    bar.push_back(v3(end.x * a, mid.y + (end.y - mid.y) * bend, mid.z + (end.z - mid.z) * bend));
  }
  add_tube(p.metal, bar, std::vector<float>(bar.size(), 0.045f), 8, paint(row_engine), v3(0, 1, 0), 1, true);
  add_box(p.plastic, v3(0, top.y + 0.24f, top.z + 0.12f), v3(0.2f, 0.06f, 0.07f), paint(row_primary));
  for (int side = 0; side < 2; ++side) {
    // bar[1] and bar[7] are the neighbours of the end points, so each grip continues the bar's
    // last segment outward.
    Vec3 along = normalised(grip[side] - bar[side == 0 ? 1 : 7]);
    add_cylinder(p.matte, grip[side] - along * 0.33f, grip[side] + along * 0.05f, 0.065f, 10, paint(row_black));
    // Levers are left off the lowest detail level.
    if (p.detail < 2) {
      Vec3 lever = grip[side] - along * 0.22f + v3(0, 0.03f, -0.18f);
      add_box(p.metal, lever, v3(0.17f, 0.015f, 0.03f), paint(row_engine));
    }
  }
  // The high front fender under the lower clamp.
  float m = style.mini ? 0.9f : 1.0f;
  add_strip(p.plastic, {{0.3f, 2.66f}, {0.65f, 2.84f}, {1.05f, 2.95f}, {1.45f, 2.93f}, {1.85f, 2.78f}},
            {0.19f * m, 0.24f * m, 0.27f * m, 0.26f * m, 0.2f * m}, 0.04f, paint(row_secondary));
}

void build_front_plate(Part& p, const ClassStyle& style) {
  float m = style.mini ? 0.85f : 1.0f;
  Vec3 axis = steering_direction();
  // Perpendicular to both the steering axis and x, pointing ahead of the fork.
  Vec3 normal = normalised(cross(axis, v3(1, 0, 0)));  // forward and up
  Vec3 centre = leg_point(2.45f, 0) + normal * 0.3f;
  Outline outline = {{-0.3f * m, -0.3f * m}, {0.3f * m, -0.3f * m}, {0.34f * m, 0.08f * m},
                     {0.25f * m, 0.37f * m},  {-0.25f * m, 0.37f * m}, {-0.34f * m, 0.08f * m}};
  // Seen from ahead, the rider's left is the viewer's right: u grows toward -x.
  add_outline_solid(p.plastic, centre, v3(-1, 0, 0), axis, normal, outline, -0.02f, 0.02f, paint(row_secondary), true,
                    false);
}

void build_fork_lower(Part& p) {
  const BikeType& t = stock_type();
  float half = t.fork_leg_spacing / 2;
  Vec3 axis = steering_direction();
  Vec3 forward = normalised(cross(axis, v3(1, 0, 0)));
  for (int side = -1; side <= 1; side += 2) {
    float x = float(side) * half;
    // The metal tube overlaps the chrome stanchion at the same radius, so when text() drops chrome
    // above detail 0, the metal tube still draws the leg.
    add_cylinder(p.metal, leg_point(0.05f, x), leg_point(1.4f, x), 0.085f, 12, paint(row_exhaust));
    add_cylinder(p.chrome, leg_point(0.25f, x), leg_point(1.4f, x), 0.085f, 12, paint(row_exhaust));
    add_box(p.metal, leg_point(0, x), v3(0.08f, 0.13f, 0.12f), paint(row_engine));
    // Fork guards over the front of the tubes.
    add_oriented_box(p.plastic, leg_point(0.6f, x) + forward * 0.07f, v3(1, 0, 0), axis, forward * -1,
                     v3(0.1f, 0.45f, 0.04f), paint(row_secondary));
  }
  // Brake caliper on the left leg.
  add_box(p.matte, leg_point(0.2f, -0.3f) + v3(0, 0.25f, 0.25f), v3(0.05f, 0.12f, 0.14f), paint(row_black));
}

void build_swingarm(Part& p) {
  // Both swingarm arms share one profile mirrored in x, from the pivot at z 4.15 back to the axle
  // plates.
  for (int side = -1; side <= 1; side += 2) {
    float s = float(side);
    add_tube(p.metal, {v3(s * 0.3f, 1.62f, 4.15f), v3(s * 0.36f, 1.35f, 5.0f), v3(s * 0.36f, 1.05f, 6.12f)},
             {0.11f, 0.11f, 0.09f}, 10, paint(row_frame), v3(1, 0, 0), 0.5f);
    add_box(p.metal, v3(s * 0.36f, 1.04f, 6.0f), v3(0.05f, 0.09f, 0.12f), paint(row_engine));
  }
  add_box(p.metal, v3(0, 1.56f, 4.45f), v3(0.33f, 0.07f, 0.12f), paint(row_frame));
  add_box(p.metal, v3(0, 1.2f, 4.5f), v3(0.1f, 0.1f, 0.2f), paint(row_engine));
  // Chain slider and the chain's two runs on the left.
  add_box(p.matte, v3(-0.33f, 1.63f, 4.5f), v3(0.04f, 0.05f, 0.35f), paint(row_black));
  // The upper and lower chain runs both start near the engine at z 3.95 and end at 6.0 on the left
  // side; the lower run drops more because it wraps the larger rear sprocket.
  Vec3 front_top = v3(-0.3f, 1.42f, 3.95f), rear_top = v3(-0.3f, 1.39f, 6.0f);
  Vec3 front_bottom = v3(-0.3f, 1.18f, 3.95f), rear_bottom = v3(-0.3f, 0.69f, 6.0f);
  add_tube(p.matte, {front_top, rear_top}, {0.025f, 0.025f}, 4, paint(row_black, 20), v3(1, 0, 0), 1.6f);
  add_tube(p.matte, {front_bottom, rear_bottom}, {0.025f, 0.025f}, 4, paint(row_black, 20), v3(1, 0, 0), 1.6f);
  add_box(p.matte, v3(0.3f, 1.3f, 6.05f), v3(0.04f, 0.12f, 0.12f), paint(row_black));
}

// Same 8-row selection as paint(), but the rows follow WheelRow and the wheel picture.
Band wheel_band(int row, float repeat = 1) { return band_row(row, 8, repeat); }

void build_wheel(Part& p, bool front) {
  const BikeType& t = stock_type();
  float rim = front ? t.front_rim_radius : t.rear_rim_radius;
  float tire = front ? t.front_tire_radius : t.rear_tire_radius;
  float width = front ? 0.14f : 0.18f;
  Vec3 c = v3(0, 0, 0);
  // Tyre: an oval section from the rim out to the physics radius.
  float R = rim + tire * 0.5f, r = tire * 0.5f;
  add_torus(p.matte, 0, c, R, r, width, 48, 14, wheel_band(row_tread, 16));
  add_torus(p.metal, 0, c, rim - 0.02f, 0.035f, 0.075f, 48, 6, wheel_band(row_rim, 8));
  add_cylinder(p.metal, v3(-0.2f, 0, 0), v3(0.2f, 0, 0), 0.11f, 14, wheel_band(row_hub));
  if (p.detail == 0) {
    // Knobs: a centre row and two shoulder rows, staggered.
    int around = front ? 40 : 38;
    for (int k = 0; k < around; ++k) {
      float a = 2 * pi * float(k) / float(around);
      Vec3 radial = v3(0, cosf(a), sinf(a)), tangent = v3(0, -sinf(a), cosf(a));
      float outer = rim + tire;
      for (int row = -1; row <= 1; ++row) {
        // Alternates rows by spoke position. Even k places only the centre knob, odd k places only
        // the two shoulder knobs. With 40 positions that gives 20 centre knobs and 40 shoulder
        // knobs.
        if ((k & 1) == (row == 0 ? 1 : 0)) continue;
        float x = float(row) * width * 0.72f;
        // Shoulder knobs sit 0.04 lower and 0.72 of the wheel width off centre, following the
        // tyre's rounded section.
        float drop = row == 0 ? 0.0f : 0.04f;
        Vec3 centre = radial * (outer - drop) + v3(x, 0, 0);
        add_oriented_box(p.matte, centre, v3(1, 0, 0), radial, tangent, v3(0.045f, 0.035f, 0.05f),
                         wheel_band(row_knob));
      }
    }
  }
  // Detail 0 gets 32 spokes, detail 1 gets 16, and detail 2 gets none.
  if (p.detail < 2) {
    // Spokes, crossed between the two hub flanges and the rim.
    int spokes = p.detail == 0 ? 32 : 16;
    for (int k = 0; k < spokes; ++k) {
      float a = 2 * pi * float(k) / float(spokes);
      // Even spokes start at the left flange and odd ones at the right. Each rim end is turned by
      // 0.3 radians toward its side, so neighbouring spokes cross.
      float side = (k & 1) ? 1.0f : -1.0f;
      float b = a + side * 0.3f;
      Vec3 hub = v3(side * 0.16f, cosf(a) * 0.12f, sinf(a) * 0.12f);
      Vec3 end = v3(side * 0.03f, cosf(b) * (rim - 0.05f), sinf(b) * (rim - 0.05f));
      add_tube(p.metal, {hub, end}, {0.013f, 0.013f}, 3, wheel_band(row_spoke), v3(1, 0, 0), 1, false);
    }
  }
  // Brake disc (left at the front, right at the back) and the rear sprocket.
  float disc_x = front ? -0.14f : 0.14f;
  float disc_r = front ? 0.45f : 0.37f;
  add_cylinder(p.metal, v3(disc_x - 0.012f, 0, 0), v3(disc_x + 0.012f, 0, 0), disc_r, 24, wheel_band(row_disc));
  if (!front)
    add_cylinder(p.plastic, v3(-0.17f, 0, 0), v3(-0.15f, 0, 0), 0.36f, 48, wheel_band(row_sprocket));
}

}  // namespace

// Builds the named part and picks the mount it is positioned against: the frame and side plates
// use the frame position, the upper fork and front plate use the upper fork mount, the lower fork
// uses its own mount, and the swingarm uses the swingarm position. An unknown part name returns an
// empty string without building anything.
std::string bike_part_text(const std::string& bike_class, const std::string& part, int detail) {
  ClassStyle style = style_of(bike_class);
  Part p(detail);
  const BikeType& t = stock_type();
  Vec3 origin;
  if (part == "frame") {
    build_frame(p, style);
    origin = vec(t.frame_pos);
  } else if (part == "side_plates") {
    build_side_plates(p, style);
    origin = vec(t.frame_pos);
  } else if (part == "fork_upper") {
    build_fork_upper(p, style);
    origin = vec(t.fork_upper_pos);
  } else if (part == "front_plate") {
    build_front_plate(p, style);
    origin = vec(t.fork_upper_pos);
  } else if (part == "fork_lower") {
    build_fork_lower(p);
    origin = vec(t.fork_lower_pos);
  } else if (part == "swingarm") {
    build_swingarm(p);
    origin = vec(t.swingarm_pos);
  } else {
    return "";
  }
  return p.text(origin);
}

std::string wheel_text(bool front, int detail) {
  Part p(detail);
  // Raises the shininess of the wheel's plastic, which only the rear sprocket uses, before any
  // shape is added.
  p.paint_mesh.shininess = 60;
  build_wheel(p, front);
  // Wheels are built around the hub, so no shift is needed.
  return p.text(v3(0, 0, 0));
}

void add_bike_models(ArchiveBuilder& archive) {
  const char* parts[] = {"frame", "fork_upper", "fork_lower", "swingarm", "side_plates", "front_plate"};
  const char* classes[] = {"125", "250", "250f", "450f", "50"};
  // Each level writes 5 classes times 6 parts plus 2 wheels, 32 members. For level 1 the suffix
  // becomes "_lod" plus that level's exponent, for example "class250f_frame_lod5.jm".
  for (int level = 0; level < bike_detail_levels; ++level) {
    std::string suffix = level == 0 ? "" : "_lod" + std::to_string(bike_lod_exponents[level]);
    for (const char* c : classes)
      for (const char* part : parts)
        add_member(archive, std::string("class") + c + "_" + part + suffix + ".jm", bike_part_text(c, part, level));
    add_member(archive, "front_wheel" + suffix + ".jm", wheel_text(true, level));
    add_member(archive, "rear_wheel" + suffix + ".jm", wheel_text(false, level));
  }
  add_member(archive, "wheels.png", wheel_picture_bytes());
  // One paint per graphics name of the bike table.
  std::set<std::string> done;
  for (int k = 0; k < bike_type_count; ++k) {
    const BikeType& type = bike_types[k];
    // Skips the first character of the table's texture name; the stem below also drops its last
    // four characters.
    std::string texture = type.files[file_bike_texture] + 1;  // without "@"
    // Bike types that share a texture name are written once, so the first such type's bike_class
    // decides the plate colours in the ".info" member.
    if (!done.insert(texture).second) continue;
    std::string stem = texture.substr(0, texture.size() - 4);
    PaintScheme scheme = paint_scheme(stem, type.bike_class);
    add_member(archive, texture, paint_picture_bytes(scheme));
    char info[160];
    // The buffer of 160 holds the two bracketed colour triples at %g precision.
    snprintf(info, sizeof info, "[numberbackground:%g,%g,%g][numberforeground:%g,%g,%g]\n",
             double(scheme.plate_background[0]), double(scheme.plate_background[1]),
             double(scheme.plate_background[2]), double(scheme.plate_foreground[0]),
             double(scheme.plate_foreground[1]), double(scheme.plate_foreground[2]));
    add_member(archive, texture + ".info", info);
    // Gear that goes with the paint, by the team's colours.
    add_member(archive, stem + "_gear.png", "LINK gear_" + std::string(scheme.team) + ".png\n");
    add_member(archive, stem + "_helmet.png", "LINK helmet_" + std::string(scheme.team) + ".png\n");
  }
}
