/*
 * Builds the rider's models as jm text and adds them, with the rider pictures, to an archive: a
 * skinned body, a first-person body without torso or neck brace, a helmet, and one number plate.
 * Every shape is placed from one bind pose, computed from the first bike type on first use and
 * then cached. Rigid parts take one bone's weights through bind_to, while limb tubes get
 * per-vertex weights from segment_rule through a SegmentWeights record that must outlive the
 * builder calls using it. The body and head are written once per detail level, and the plate once.
 */
#include "rider_models.h"

#include <cmath>

#include "bike_models.h"
#include "bike_pictures.h"
#include "graphics/rider_pose.h"
#include "mesh_builder.h"
#include "sim/bike_types.h"

namespace {

constexpr float pi = 3.14159265358979f;

// Rows of the gear picture.
enum GearRow { row_jersey, row_sleeve, row_pants, row_pants_panel, row_boots, row_gloves, row_guards, row_armour };
// Rows of the helmet picture.
enum HelmetRow { row_shell, row_shell_second, row_peak, row_lens, row_strap, row_vents };

Band gear(int row, float repeat = 1) { return band_row(row, 8, repeat); }

Vec3 vec(const float* v) { return v3(v[0], v[1], v[2]); }

// A function-local static so the pose is computed on the first call only; later callers share the
// same joints.
const RiderJoints& bind_pose() {
  static RiderJoints joints;
  static bool made = false;
  if (!made) {
    rider_bind_pose(bike_types[0], joints);
    made = true;
  }
  return joints;
}

// Weights along a limb segment: its own bone, blended toward the bone at
// either end near the joints.
struct SegmentWeights {
  int bone, parent, child;
  Vec3 root, end;
};

// Projects p onto the root-to-end segment to get t, where 0 is the root and 1 is the end. Within
// 0.15 of either end, up to half the weight moves to the neighbouring bone, and the weights always
// sum to 1. For example, t = 0 with a parent gives parent 0.5, self 0.5; t = 0.92 with a child
// gives child 0.233, self 0.767. Beyond the ends the share stays capped at 0.5.
void segment_rule(Vec3 p, float* w, const void* context) {
  const SegmentWeights& s = *static_cast<const SegmentWeights*>(context);
  // The weight array is zeroed first because the bone weights are then added with +=.
  for (int k = 0; k < max_builder_bones; ++k) w[k] = 0;
  Vec3 d = s.end - s.root;
  float t = dot(p - s.root, d) / dot(d, d);
  float self = 1, parent = 0, child = 0;
  if (s.parent >= 0 && t < 0.15f) parent = fminf(0.5f, (0.15f - t) / 0.3f);
  if (s.child >= 0 && t > 0.85f) child = fminf(0.5f, (t - 0.85f) / 0.3f);
  self = 1 - parent - child;
  w[s.bone] += self;
  if (s.parent >= 0) w[s.parent] += parent;
  if (s.child >= 0) w[s.child] += child;
}

// Clearing the rule is needed, or the last segment rule would keep overriding these fixed weights.
void bind_to(MeshBuilder& b, int bone) {
  b.rule = nullptr;
  for (int k = 0; k < max_builder_bones; ++k) b.mesh->current_weights[k] = k == bone ? 1.0f : 0.0f;
}

void bind_segment(MeshBuilder& b, SegmentWeights& s) {
  b.rule = segment_rule;
  b.rule_context = &s;
}

struct Section {
  float t, half_width, half_depth;
};

// The torso: elliptical sections along the spine from below the pelvis to the neck.
void add_torso(MeshBuilder& b, Vec3 pelvis, Vec3 neck, int detail) {
  // The sections run past both ends of the spine (t from -0.1 to 1.16), so the torso reaches below
  // the pelvis point and up into the neck.
  const Section sections[] = {{-0.1f, 0.36f, 0.26f}, {0.0f, 0.44f, 0.32f},  {0.3f, 0.38f, 0.27f},
                              {0.62f, 0.5f, 0.34f},  {0.86f, 0.56f, 0.3f},  {0.97f, 0.4f, 0.24f},
                              {1.04f, 0.16f, 0.16f}, {1.16f, 0.14f, 0.14f}};
  int n = int(sizeof sections / sizeof sections[0]);
  int sides = detail == 0 ? 20 : detail == 1 ? 12 : 8;
  Vec3 spine = normalised(neck - pelvis);
  Vec3 across = v3(1, 0, 0);
  Vec3 back = cross(across, spine);  // toward the rider's back (+z, up)
  Band band = gear(row_jersey, 2);
  int first = int(b.mesh->vertices.size());
  float length_total = length(neck - pelvis);
  for (int i = 0; i < n; ++i) {
    const Section& s = sections[i];
    Vec3 c = pelvis + spine * (s.t * length_total);
    // Each ring has sides + 1 vertices: the last repeats the first position with u at the band's
    // full repeat, so the texture seam does not wrap back to 0.
    for (int k = 0; k <= sides; ++k) {
      float a = 2 * pi * float(k) / float(sides);
      Vec3 off = across * (cosf(a) * s.half_width) + back * (sinf(a) * s.half_depth);
      // Dividing by each half axis, instead of multiplying, points the normal across the ellipse's
      // surface rather than along the offset.
      Vec3 normal = across * (cosf(a) / s.half_width) + back * (sinf(a) / s.half_depth);
      float v = band.v0 + (band.v1 - band.v0) * float(i) / float(n - 1);
      add_vertex(b, c + off, normal, float(k) / float(sides) * band.u_repeat, v);
    }
  }
  for (int i = 0; i + 1 < n; ++i)
    for (int k = 0; k < sides; ++k) {
      // Vertex a is on ring i and c is the same slot on ring i + 1; each quad becomes two
      // triangles turned toward the first vertex's normal.
      int a = first + i * (sides + 1) + k, c = a + sides + 1;
      Vec3 outward = b.mesh->vertices[size_t(a)].n;
      add_triangle_facing(b, a, c, c + 1, outward);
      add_triangle_facing(b, a, c + 1, a + 1, outward);
    }
  // Close the bottom and the neck.
  for (int end = 0; end < 2; ++end) {
    int ring = end == 0 ? 0 : n - 1;
    Vec3 c = pelvis + spine * (sections[ring].t * length_total);
    Vec3 normal = spine * (end == 0 ? -1.0f : 1.0f);
    int centre = add_vertex(b, c, normal, 0.5f, band.v0);
    for (int k = 0; k < sides; ++k)
      add_triangle_facing(b, centre, first + ring * (sides + 1) + k, first + ring * (sides + 1) + k + 1, normal);
  }
}

void add_limbs(MeshBuilder& b, int detail, std::vector<SegmentWeights>& rules) {
  const RiderJoints& j = bind_pose();
  int sides = 14;  // divided by the level's detail divisor
  // Each side pushes at most six rules, so twelve in all. The reserve stops the vector from
  // reallocating, which would leave b.rule_context pointing at freed memory.
  rules.reserve(16);
  for (int side = 0; side < 2; ++side) {
    int upper = side == 0 ? bone_left_upper_arm : bone_right_upper_arm;
    int fore = upper + 1;
    int thigh = side == 0 ? bone_left_thigh : bone_right_thigh;
    int shin = thigh + 1;
    Vec3 shoulder = vec(j.shoulder[side]), elbow = vec(j.elbow[side]), hand = vec(j.hand[side]);
    Vec3 hip = vec(j.hip[side]), knee = vec(j.knee[side]), foot = vec(j.foot[side]);

    // Arms: sleeves, elbow guards, gloves round the grips.
    rules.push_back({upper, bone_torso, fore, shoulder, elbow});
    bind_segment(b, rules.back());
    // The sleeve starts 8% beyond the shoulder, away from the elbow, so it sinks into the torso
    // with no gap at the joint.
    Vec3 in = shoulder + (shoulder - elbow) * 0.08f;
    add_tube(b, {in, (in + elbow) * 0.5f, elbow}, {0.24f, 0.21f, 0.17f}, sides, gear(row_sleeve, 2));
    rules.push_back({fore, upper, -1, elbow, hand});
    bind_segment(b, rules.back());
    add_tube(b, {elbow, (elbow + hand) * 0.5f, hand}, {0.17f, 0.155f, 0.13f}, sides, gear(row_jersey, 2));
    // The glove is rigid to the forearm, so bind_to switches off the segment rule.
    bind_to(b, fore);
    add_ellipsoid(b, hand, v3(0.12f, 0.12f, 0.14f), 6, sides, gear(row_gloves));
    if (detail < 2) {
      // The guard gets a fresh copy of the forearm rule, because bind_to above cleared the
      // builder's rule.
      rules.push_back({fore, upper, -1, elbow, hand});
      bind_segment(b, rules.back());
      Vec3 along = normalised(hand - elbow);
      add_ellipsoid(b, elbow + along * 0.05f, v3(0.18f, 0.18f, 0.18f), 6, sides, gear(row_guards));
    }

    // Legs: pants, knee guards, boots.
    rules.push_back({thigh, bone_torso, shin, hip, knee});
    bind_segment(b, rules.back());
    // The thigh tube starts 10% above the hip, for the same overlap as the sleeve.
    Vec3 top = hip + (hip - knee) * 0.1f;
    add_tube(b, {top, (top + knee) * 0.5f, knee}, {0.31f, 0.28f, 0.23f}, sides, gear(row_pants, 2));
    rules.push_back({shin, thigh, -1, knee, foot});
    bind_segment(b, rules.back());
    // The pants stop 45% of the way from knee to foot. The boot starts 3% of that length higher,
    // so the two overlap, and it ends 0.12 above the foot.
    Vec3 boot_top = knee + (foot - knee) * 0.45f;
    add_tube(b, {knee, boot_top}, {0.22f, 0.21f}, sides, gear(row_pants, 2));
    bind_to(b, shin);
    add_tube(b, {boot_top - (foot - knee) * 0.03f, foot + v3(0, 0.12f, 0)}, {0.23f, 0.2f}, sides,
             gear(row_boots, 2));
    // The boot's foot: heel behind the peg, toe ahead of it (bike forward is -z).
    add_box(b, foot + v3(0, 0.04f, -0.1f), v3(0.13f, 0.12f, 0.42f), gear(row_boots));
    add_box(b, foot + v3(0, -0.1f, -0.1f), v3(0.135f, 0.025f, 0.44f), gear(row_guards));
    if (detail < 2) {
      rules.push_back({shin, thigh, -1, knee, foot});
      bind_segment(b, rules.back());
      Vec3 along = normalised(foot - knee);
      // This is the direction at right angles to the shin and the sideways axis. It is flipped to
      // negative z so the knee guard sits on the front of the knee.
      Vec3 ahead = normalised(cross(v3(side == 0 ? -1.0f : 1.0f, 0, 0), along)) * (side == 0 ? -1.0f : 1.0f);
      if (ahead.z > 0) ahead = ahead * -1;
      add_ellipsoid(b, knee + along * 0.12f + ahead * 0.12f, v3(0.15f, 0.24f, 0.12f), 6, sides, gear(row_guards));
    }
  }
  // The rule is cleared so a later builder call does not keep using the last leg's rule.
  b.rule = nullptr;
}

Vec3 pelvis_point() {
  const RiderJoints& j = bind_pose();
  // The pelvis is the midpoint of the hips, raised and moved back slightly; the neck is placed
  // likewise from the shoulders.
  return (vec(j.hip[0]) + vec(j.hip[1])) * 0.5f + v3(0, 0.05f, 0.05f);
}
Vec3 neck_point() {
  const RiderJoints& j = bind_pose();
  return (vec(j.shoulder[0]) + vec(j.shoulder[1])) * 0.5f + v3(0, 0.1f, 0.02f);
}

}  // namespace

std::string rider_body_text(bool first_person, int detail) {
  BuiltMesh cloth;
  cloth.shininess = 8;
  cloth.colour[0] = cloth.colour[1] = cloth.colour[2] = 0.12f;
  cloth.bone_count = rider_bone_count;
  MeshBuilder b{&cloth, nullptr, nullptr, detail_divisor(detail)};
  std::vector<SegmentWeights> rules;
  // The first-person body leaves out the torso and neck brace and keeps only the limbs.
  if (!first_person) {
    bind_to(b, bone_torso);
    add_torso(b, pelvis_point(), neck_point(), detail);
    // Neck brace.
    add_ellipsoid(b, neck_point() + v3(0, -0.02f, 0.02f), v3(0.3f, 0.09f, 0.28f), 5, 12, gear(row_armour));
  }
  add_limbs(b, detail, rules);
  return jm_text({cloth}, rider_bone_count, "rider9");
}

std::string rider_head_text(int detail) {
  BuiltMesh shell, matte, lens;
  shell.shininess = 60;
  shell.colour[0] = shell.colour[1] = shell.colour[2] = 0.5f;
  matte.shininess = 6;
  matte.colour[0] = matte.colour[1] = matte.colour[2] = 0.08f;
  lens.shininess = -1;
  lens.second = 0.5f;
  lens.colour[0] = lens.colour[1] = lens.colour[2] = 0.8f;
  int scale = detail_divisor(detail);
  MeshBuilder s{&shell, nullptr, nullptr, scale}, m{&matte, nullptr, nullptr, scale}, l{&lens, nullptr, nullptr, scale};
  // The helmet centre sits above the neck and ahead of it, since forward is -z.
  Vec3 h = neck_point() + v3(0, 0.42f, -0.26f);
  add_ellipsoid(s, h, v3(0.4f, 0.43f, 0.48f), 12, 20, band_row(row_shell, 8, 2));
  // Chin bar reaching forward and down, the peak over the eyes.
  add_ellipsoid(s, h + v3(0, -0.27f, -0.36f), v3(0.26f, 0.17f, 0.24f), 8, 14, band_row(row_shell_second, 8));
  add_strip(s, {{h.z - 0.25f, h.y + 0.36f}, {h.z - 0.55f, h.y + 0.32f}, {h.z - 0.78f, h.y + 0.24f}},
            {0.3f, 0.29f, 0.25f}, 0.03f, band_row(row_peak, 8));
  // Goggles: strap, frame and lens.
  add_box(m, h + v3(0, 0.0f, -0.43f), v3(0.3f, 0.1f, 0.06f), band_row(row_strap, 8));
  add_box(m, h + v3(0, 0.0f, -0.48f), v3(0.25f, 0.075f, 0.02f), band_row(row_lens, 8));
  add_box(m, h + v3(0, -0.27f, -0.58f), v3(0.1f, 0.07f, 0.03f), band_row(row_vents, 8));
  add_box(l, h + v3(0, 0.0f, -0.5f), v3(0.24f, 0.07f, 0.005f), band_row(row_lens, 8));
  // Above the top detail level, the matte parts are merged into the shell and the lens is dropped,
  // so one mesh is written.
  if (detail > 0) {
    merge_mesh(shell, matte);
    return jm_text({shell});
  }
  return jm_text({shell, matte, lens});
}

std::string rider_plate_text() {
  BuiltMesh plate;
  plate.shininess = 10;
  plate.colour[0] = plate.colour[1] = plate.colour[2] = 0.1f;
  MeshBuilder b{&plate, nullptr, nullptr, 1};
  Vec3 pelvis = pelvis_point(), neck = neck_point();
  Vec3 spine = normalised(neck - pelvis);
  Vec3 back = cross(v3(1, 0, 0), spine);
  Vec3 centre = pelvis + (neck - pelvis) * 0.6f;
  // Seen from behind, u grows toward +x.
  add_outline_solid(b, centre, v3(1, 0, 0), spine, back, {{-0.22f, -0.2f}, {0.22f, -0.2f}, {0.22f, 0.2f}, {-0.22f, 0.2f}},
                    0.33f, 0.35f, band_row(0, 8), true, false);
  return jm_text({plate});
}

void add_rider_models(ArchiveBuilder& archive) {
  for (int level = 0; level < bike_detail_levels; ++level) {
    // Level 0 has no suffix; each other level is named by its entry in bike_lod_exponents.
    std::string suffix = level == 0 ? "" : "_lod" + std::to_string(bike_lod_exponents[level]);
    add_member(archive, "rider_body" + suffix + ".jm", rider_body_text(false, level));
    add_member(archive, "rider_body_fp" + suffix + ".jm", rider_body_text(true, level));
    add_member(archive, "rider_head" + suffix + ".jm", rider_head_text(level));
  }
  add_member(archive, "rider_plate.jm", rider_plate_text());
  add_rider_pictures(archive);
}
