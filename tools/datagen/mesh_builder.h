// Building triangle meshes from simple solids (boxes, tubes along paths,
// ellipsoids, extruded outlines, tori) and writing them as ".jm" text.
#pragma once
#include <string>
#include <vector>

struct Vec3 {
  float x, y, z;
};
inline Vec3 v3(float x, float y, float z) { return {x, y, z}; }
Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
float dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
float length(Vec3 a);
Vec3 normalised(Vec3 a);

constexpr int max_builder_bones = 16;

// Where a solid's texture comes from: a horizontal band of the picture
// (v from v0 up to v1) and how often it repeats along u.
struct Band {
  float v0, v1;
  float u_repeat = 1;
};
// The band of the k-th of n equal rows counted from the top of the picture.
Band band_row(int k, int n, float u_repeat = 1);

struct BuiltVertex {
  Vec3 p, n;
  float u, v;
  float w[max_builder_bones];
};

// A mesh of one material.
struct BuiltMesh {
  float shininess = 24, second = 1;
  float colour[3] = {0.35f, 0.35f, 0.35f};
  std::vector<BuiltVertex> vertices;
  std::vector<int> triangles;
  // Bone weights given to new vertices (none: rigid).
  int bone_count = 0;
  float current_weights[max_builder_bones] = {};
};

// How a solid's vertices are bound to bones: a function of the position.
using WeightRule = void (*)(Vec3 p, float* weights, const void* context);

struct MeshBuilder {
  BuiltMesh* mesh;
  WeightRule rule = nullptr;
  const void* rule_context = nullptr;
  int segments_scale = 1;  // detail divisor of the level of detail (1 = full)
};

int add_vertex(MeshBuilder& b, Vec3 p, Vec3 n, float u, float v);
void add_triangle(MeshBuilder& b, int a, int c, int d);

// Solids. Segment counts are divided by the builder's detail divisor (but
// kept at least 3).
void add_box(MeshBuilder& b, Vec3 centre, Vec3 half, Band band);
// A box with its own axes (x, y, z unit columns).
void add_oriented_box(MeshBuilder& b, Vec3 centre, Vec3 ax, Vec3 ay, Vec3 az, Vec3 half, Band band);
// A tube through the points with a radius per point (elliptical: rx across
// the side axis, ry across the other); caps at both ends.
void add_tube(MeshBuilder& b, const std::vector<Vec3>& points, const std::vector<float>& radii, int sides,
              Band band, Vec3 side_hint = {1, 0, 0}, float aspect = 1, bool caps = true);
void add_cylinder(MeshBuilder& b, Vec3 from, Vec3 to, float radius, int sides, Band band);
void add_ellipsoid(MeshBuilder& b, Vec3 centre, Vec3 radii, int rings, int sides, Band band);
// An outline in the (z, y) plane extruded across x from x0 to x1; the
// outline must be star-shaped about its centroid. plate_uv maps the outline's
// box to 0 ... 1 on the outer (x1 side when flip is false) face.
void add_extrusion(MeshBuilder& b, const std::vector<std::pair<float, float>>& zy, float x0, float x1, Band band,
                   bool plate_uv = false, bool flip_u = false);
// The same with any axes: outline points (a, b) at origin + A a + B b,
// extruded along N from n0 to n1; plate_uv maps the outline's box to 0 ... 1
// on the n1 face (u along A, flipped with flip_u).
void add_outline_solid(MeshBuilder& b, Vec3 origin, Vec3 A, Vec3 B, Vec3 N,
                       const std::vector<std::pair<float, float>>& ab, float n0, float n1, Band band,
                       bool plate_uv = false, bool flip_u = false);
// A triangle turned so its face points along the wanted normal.
void add_triangle_facing(MeshBuilder& b, int a, int c, int d, Vec3 wanted);
// A ring (torus) about the x axis at x: major radius R, cross-section half
// sizes radial r and lateral w.
void add_torus(MeshBuilder& b, float x, Vec3 centre, float R, float r, float w, int around, int sides, Band band);
// A strip along a path in the (z, y) plane, with half width across x and a
// thickness (fenders, seats).
void add_strip(MeshBuilder& b, const std::vector<std::pair<float, float>>& zy, const std::vector<float>& half_widths,
               float thickness, Band band);

// Appends the other mesh's vertices and triangles (its material is dropped).
void merge_mesh(BuiltMesh& into, const BuiltMesh& other);
// The detail divisor of a level of detail: 1, 3, 6.
int detail_divisor(int detail);

// Moves every vertex by -origin (parts are stored about their body's rest position).
void translate_mesh(BuiltMesh& mesh, Vec3 offset);

// ".jm" text: "JM1" (or "JM2" with a bone count and skeleton word) and the meshes.
std::string jm_text(const std::vector<BuiltMesh>& meshes, int bones = 0, const char* skeleton = "none");
// The legacy form: one mesh without header.
std::string jm_legacy_text(const BuiltMesh& mesh);
