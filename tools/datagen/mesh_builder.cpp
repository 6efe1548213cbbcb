/*
 * Builds triangle meshes for the stock models and writes them as text. Small vector helpers feed a
 * set of primitive builders (box, tube, ellipsoid, extruded outline, torus, strip). Each builder
 * appends vertices and index triples to the BuiltMesh that the MeshBuilder points to, so one mesh
 * can collect many parts. add_vertex assigns bone weights either from the builder's rule callback
 * or from the mesh's current weights. Round primitives divide their segment counts by
 * segments_scale. The writers first round positions to five decimals and then drop the triangles
 * that become degenerate, counting them the same way for the header and the body.
 */
#include "mesh_builder.h"

#include <cmath>
#include <cstdio>

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return sqrtf(dot(a, a)); }
// A zero-length vector yields straight up rather than a division by zero.
Vec3 normalised(Vec3 a) {
  float l = length(a);
  return l > 0 ? a * (1 / l) : Vec3{0, 1, 0};
}

namespace {

constexpr float pi = 3.14159265358979f;

// Coarsens a segment count by segments_scale, treating a non-positive scale as 1, and never goes
// below 3. For example, 16 segments at scale 6 gives 2, which is raised to 3.
int scaled(const MeshBuilder& b, int segments) {
  int n = segments / (b.segments_scale > 0 ? b.segments_scale : 1);
  return n < 3 ? 3 : n;
}

float band_v(const Band& band, float t) { return band.v0 + (band.v1 - band.v0) * t; }

// Any unit vector perpendicular to d, preferring the hint's direction.
Vec3 side_of(Vec3 d, Vec3 hint) {
  // Removes the part of the hint along d, assuming d is unit length. If the hint is (nearly)
  // parallel to d, it falls back to a cross product with world y, or with world x when d is close
  // to vertical.
  Vec3 s = hint - d * dot(hint, d);
  if (length(s) < 1e-4f) s = fabsf(d.y) < 0.9f ? cross(d, v3(0, 1, 0)) : cross(d, v3(1, 0, 0));
  return normalised(s);
}

}  // namespace

// Row k of n counted from the top, flipped into bottom-up v and trimmed by a tenth of a row at
// each end. For example, k = 0 and n = 4 give v from 0.775 to 0.975, which keeps filtering away
// from the neighbouring rows.
Band band_row(int k, int n, float u_repeat) {
  // Picture rows count from the top; the file's v counts from the bottom.
  float top = 1 - float(k) / float(n), bottom = 1 - float(k + 1) / float(n);
  float inset = 0.1f / float(n);
  return Band{bottom + inset, top - inset, u_repeat};
}

// Returns the index of the new vertex. Weights are filled only when the mesh has bones: the rule
// callback sees the vertex position, and otherwise the mesh's current_weights are copied.
int add_vertex(MeshBuilder& b, Vec3 p, Vec3 n, float u, float v) {
  BuiltVertex vertex{};
  vertex.p = p;
  vertex.n = normalised(n);
  vertex.u = u;
  vertex.v = v;
  if (b.mesh->bone_count > 0) {
    if (b.rule)
      b.rule(p, vertex.w, b.rule_context);
    else
      for (int k = 0; k < max_builder_bones; ++k) vertex.w[k] = b.mesh->current_weights[k];
  }
  b.mesh->vertices.push_back(vertex);
  return int(b.mesh->vertices.size()) - 1;
}

void add_triangle(MeshBuilder& b, int a, int c, int d) {
  b.mesh->triangles.push_back(a);
  b.mesh->triangles.push_back(c);
  b.mesh->triangles.push_back(d);
}

// Emits six faces, each with its own four vertices so that every face has a flat normal, giving 24
// vertices and 12 triangles in all.
void add_oriented_box(MeshBuilder& b, Vec3 centre, Vec3 ax, Vec3 ay, Vec3 az, Vec3 half, Band band) {
  const Vec3 axes[3] = {ax, ay, az};
  const float h[3] = {half.x, half.y, half.z};
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      // The two face axes follow the face normal cyclically. With right-handed axes, the corner
      // order 0-1-2 runs counter-clockwise about the positive face's normal, so the negative face
      // reverses the winding to face outward too.
      int u = (axis + 1) % 3, w = (axis + 2) % 3;
      Vec3 n = axes[axis] * float(sign);
      Vec3 c = centre + axes[axis] * (h[axis] * float(sign));
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      int idx[4];
      for (int k = 0; k < 4; ++k) {
        Vec3 p = c + axes[u] * (h[u] * corners[k][0]) + axes[w] * (h[w] * corners[k][1]);
        idx[k] = add_vertex(b, p, n, (corners[k][0] + 1) * 0.5f * band.u_repeat, band_v(band, (corners[k][1] + 1) * 0.5f));
      }
      if (sign > 0) {
        add_triangle(b, idx[0], idx[1], idx[2]);
        add_triangle(b, idx[0], idx[2], idx[3]);
      } else {
        add_triangle(b, idx[0], idx[2], idx[1]);
        add_triangle(b, idx[0], idx[3], idx[2]);
      }
    }
}

void add_box(MeshBuilder& b, Vec3 centre, Vec3 half, Band band) {
  add_oriented_box(b, centre, v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), half, band);
}

// Sweeps an elliptical ring along a polyline. Frames are computed in a first pass so that each
// side vector is re-projected from the previous one, which keeps the tube from twisting. Each ring
// has sides + 1 vertices, the last repeating the first position with v at the band's top so the
// texture seam is not shared. u grows with arc length. radii needs one entry per point.
void add_tube(MeshBuilder& b, const std::vector<Vec3>& points, const std::vector<float>& radii, int sides, Band band,
              Vec3 side_hint, float aspect, bool caps) {
  int n = int(points.size());
  // Fewer than two points give no direction, so nothing is built.
  if (n < 2) return;
  sides = scaled(b, sides);
  std::vector<int> rings;
  float travelled = 0, total = 0;
  for (int i = 1; i < n; ++i) total += length(points[i] - points[i - 1]);
  Vec3 side = side_of(normalised(points[1] - points[0]), side_hint);
  std::vector<Vec3> frames_s(static_cast<size_t>(n)), frames_t(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // End points use a one-sided difference and inner points a central one.
    Vec3 d = i == 0 ? points[1] - points[0] : i == n - 1 ? points[i] - points[i - 1] : points[i + 1] - points[i - 1];
    d = normalised(d);
    side = side_of(d, side);  // carried along so the tube does not twist
    frames_s[size_t(i)] = side;
    frames_t[size_t(i)] = cross(d, side);
  }
  for (int i = 0; i < n; ++i) {
    if (i > 0) travelled += length(points[i] - points[i - 1]);
    float t = total > 0 ? travelled / total : 0;
    int first = int(b.mesh->vertices.size());
    for (int k = 0; k <= sides; ++k) {
      float a = 2 * pi * float(k) / float(sides);
      // aspect stretches only the side axis. The normal divides by aspect instead, which is the
      // gradient of the stretched ellipse, so shading stays correct.
      Vec3 off = frames_s[size_t(i)] * (cosf(a) * radii[size_t(i)] * aspect) + frames_t[size_t(i)] * (sinf(a) * radii[size_t(i)]);
      Vec3 normal = frames_s[size_t(i)] * (cosf(a) / aspect) + frames_t[size_t(i)] * sinf(a);
      add_vertex(b, points[size_t(i)] + off, normal, t * band.u_repeat, band_v(band, float(k) / float(sides)));
    }
    rings.push_back(first);
  }
  // Joins consecutive rings with two triangles per side.
  for (int i = 0; i + 1 < n; ++i)
    for (int k = 0; k < sides; ++k) {
      int a = rings[size_t(i)] + k, c = rings[size_t(i + 1)] + k;
      add_triangle(b, a, c, c + 1);
      add_triangle(b, a, c + 1, a + 1);
    }
  if (!caps) return;
  // Each cap gets its own copies of the end ring with the axial normal, fanned from a centre
  // vertex. The winding differs per end so both caps face outward.
  for (int end = 0; end < 2; ++end) {
    int i = end == 0 ? 0 : n - 1;
    Vec3 d = normalised(end == 0 ? points[0] - points[1] : points[size_t(n - 1)] - points[size_t(n - 2)]);
    int centre = add_vertex(b, points[size_t(i)], d, 0.5f * band.u_repeat, band_v(band, 0.5f));
    int first = int(b.mesh->vertices.size());
    for (int k = 0; k <= sides; ++k) {
      const BuiltVertex& ring = b.mesh->vertices[size_t(rings[size_t(i)] + k)];
      add_vertex(b, ring.p, d, ring.u, ring.v);
    }
    for (int k = 0; k < sides; ++k) {
      if (end == 0)
        add_triangle(b, centre, first + k + 1, first + k);
      else
        add_triangle(b, centre, first + k, first + k + 1);
    }
  }
}

void add_cylinder(MeshBuilder& b, Vec3 from, Vec3 to, float radius, int sides, Band band) {
  add_tube(b, {from, to}, {radius, radius}, sides, band);
}

// Rings run from polar angle 0 (+y, v = 1) to pi (-y, v = 0). Each pole is a ring of coincident
// vertices, so the triangles that would collapse there are skipped by the i > 0 and i + 1 < rings
// tests. The normal, unit divided by radii, is the surface gradient.
void add_ellipsoid(MeshBuilder& b, Vec3 centre, Vec3 radii, int rings, int sides, Band band) {
  rings = scaled(b, rings);
  sides = scaled(b, sides);
  int first = int(b.mesh->vertices.size());
  for (int i = 0; i <= rings; ++i) {
    float polar = pi * float(i) / float(rings);
    for (int k = 0; k <= sides; ++k) {
      float a = 2 * pi * float(k) / float(sides);
      Vec3 unit = v3(sinf(polar) * cosf(a), cosf(polar), sinf(polar) * sinf(a));
      Vec3 p = centre + v3(unit.x * radii.x, unit.y * radii.y, unit.z * radii.z);
      Vec3 n = v3(unit.x / radii.x, unit.y / radii.y, unit.z / radii.z);
      add_vertex(b, p, n, float(k) / float(sides) * band.u_repeat, band_v(band, 1 - float(i) / float(rings)));
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int k = 0; k < sides; ++k) {
      int a = first + i * (sides + 1) + k, c = a + sides + 1;
      if (i > 0) add_triangle(b, a, a + 1, c);
      if (i + 1 < rings) add_triangle(b, a + 1, c + 1, c);
    }
}

// Chooses the winding whose geometric normal does not point against wanted; a perpendicular result
// keeps the given order.
void add_triangle_facing(MeshBuilder& b, int a, int c, int d, Vec3 wanted) {
  const auto& v = b.mesh->vertices;
  Vec3 n = cross(v[size_t(c)].p - v[size_t(a)].p, v[size_t(d)].p - v[size_t(a)].p);
  if (dot(n, wanted) >= 0)
    add_triangle(b, a, c, d);
  else
    add_triangle(b, a, d, c);
}

// Extrudes a 2D outline, given in the plane of A and B, along N from n0 to n1. N is used
// unnormalised for positions and normalised only for normals. Each cap is fanned from the
// outline's average point, so the outline must be visible in full from that point. uv maps the
// outline's bounding box; a zero-width box maps to 0.5.
void add_outline_solid(MeshBuilder& b, Vec3 origin, Vec3 A, Vec3 B, Vec3 N,
                       const std::vector<std::pair<float, float>>& ab, float n0, float n1, Band band, bool plate_uv,
                       bool flip_u) {
  int n = int(ab.size());
  if (n < 3) return;
  float ca = 0, cb = 0, amin = 1e9f, amax = -1e9f, bmin = 1e9f, bmax = -1e9f;
  for (auto& q : ab) {
    ca += q.first, cb += q.second;
    amin = fminf(amin, q.first), amax = fmaxf(amax, q.first);
    bmin = fminf(bmin, q.second), bmax = fmaxf(bmax, q.second);
  }
  ca /= float(n), cb /= float(n);
  auto point = [&](float a, float c, float along) { return origin + A * a + B * c + N * along; };
  auto uv_of = [&](float a, float c, bool outer, float* u, float* v) {
    float fu = amax > amin ? (a - amin) / (amax - amin) : 0.5f;
    float fv = bmax > bmin ? (c - bmin) / (bmax - bmin) : 0.5f;
    if (flip_u) fu = 1 - fu;
    if (plate_uv && outer) {
      *u = fu;
      *v = fv;
    } else {
      *u = fu * band.u_repeat;
      *v = band_v(band, fv);
    }
  };
  Vec3 axis = normalised(N);
  for (int side = 0; side < 2; ++side) {
    float along = side == 0 ? n0 : n1;
    // The cap at the smaller along value faces -axis. For example, n0 = 0 and n1 = 2 give side 0
    // -axis and side 1 +axis; swapping them swaps the signs.
    Vec3 normal = axis * ((side == 0) == (n0 < n1) ? -1.0f : 1.0f);
    float u, v;
    // Only the cap at n1 (side 1) counts as outer; with plate_uv it spans the whole 0 to 1 picture
    // instead of the band.
    uv_of(ca, cb, side == 1, &u, &v);
    int centre = add_vertex(b, point(ca, cb, along), normal, u, v);
    int first = int(b.mesh->vertices.size());
    for (auto& q : ab) {
      uv_of(q.first, q.second, side == 1, &u, &v);
      add_vertex(b, point(q.first, q.second, along), normal, u, v);
    }
    for (int i = 0; i < n; ++i) add_triangle_facing(b, centre, first + i, first + (i + 1) % n, normal);
  }
  // Walls use the bottom tenth of the band in v, and u runs 0 to 1 along each edge.
  Band edge{band.v0, band.v0 + (band.v1 - band.v0) * 0.1f, band.u_repeat};
  Vec3 mid = point(ca, cb, 0);
  for (int i = 0; i < n; ++i) {
    auto& a = ab[size_t(i)];
    auto& c = ab[size_t((i + 1) % n)];
    Vec3 pa = point(a.first, a.second, 0), pc = point(c.first, c.second, 0);
    // The wall normal is flipped, if needed, to point away from the outline's middle, so the
    // outline's own winding direction does not matter.
    Vec3 normal = normalised(cross(pc - pa, axis));
    if (dot(normal, (pa + pc) * 0.5f - mid) < 0) normal = normal * -1;
    int p0 = add_vertex(b, point(a.first, a.second, n0), normal, 0, edge.v0);
    int p1 = add_vertex(b, point(a.first, a.second, n1), normal, 0, edge.v1);
    int p2 = add_vertex(b, point(c.first, c.second, n1), normal, 1, edge.v1);
    int p3 = add_vertex(b, point(c.first, c.second, n0), normal, 1, edge.v0);
    add_triangle_facing(b, p0, p1, p2, normal);
    add_triangle_facing(b, p0, p2, p3, normal);
  }
}

void add_extrusion(MeshBuilder& b, const std::vector<std::pair<float, float>>& zy, float x0, float x1, Band band,
                   bool plate_uv, bool flip_u) {
  add_outline_solid(b, v3(0, 0, 0), v3(0, 0, 1), v3(0, 1, 0), v3(1, 0, 0), zy, x0, x1, band, plate_uv, flip_u);
}

// A ring about the x direction, offset by x from centre. Its tube cross-section is elliptical,
// with radius r radially and w along x, and the normal is that ellipse's gradient. Seam vertices
// are duplicated as in the other round primitives.
void add_torus(MeshBuilder& b, float x, Vec3 centre, float R, float r, float w, int around, int sides, Band band) {
  around = scaled(b, around);
  sides = scaled(b, sides);
  int first = int(b.mesh->vertices.size());
  for (int i = 0; i <= around; ++i) {
    float a = 2 * pi * float(i) / float(around);
    Vec3 radial = v3(0, cosf(a), sinf(a));
    for (int k = 0; k <= sides; ++k) {
      float s = 2 * pi * float(k) / float(sides);
      Vec3 p = centre + v3(x + sinf(s) * w, 0, 0) + radial * (R + cosf(s) * r);
      Vec3 n = radial * (cosf(s) / r) + v3(sinf(s) / w, 0, 0);
      add_vertex(b, p, n, float(i) / float(around) * band.u_repeat, band_v(band, float(k) / float(sides)));
    }
  }
  for (int i = 0; i < around; ++i)
    for (int k = 0; k < sides; ++k) {
      int a = first + i * (sides + 1) + k, c = a + sides + 1;
      add_triangle(b, a, a + 1, c + 1);
      add_triangle(b, a, c + 1, c);
    }
}

// A ribbon whose centre line lies in the z-y plane at x = 0, with width along x and thickness
// along the local up vector. half_widths needs one entry per point. Windings are chosen per quad
// by comparing the geometric normal with the intended one.
void add_strip(MeshBuilder& b, const std::vector<std::pair<float, float>>& zy, const std::vector<float>& half_widths,
               float thickness, Band band) {
  int n = int(zy.size());
  if (n < 2) return;
  std::vector<Vec3> up(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto& a = zy[size_t(i > 0 ? i - 1 : 0)];
    auto& c = zy[size_t(i + 1 < n ? i + 1 : n - 1)];
    Vec3 along = normalised(v3(0, c.second - a.second, c.first - a.first));
    up[size_t(i)] = normalised(cross(v3(1, 0, 0), along));
    // Keeps every up vector on the +y side, so the top face stays on top even where the path runs
    // backwards in z.
    if (up[size_t(i)].y < 0) up[size_t(i)] = up[size_t(i)] * -1;
  }
  // Top and bottom faces, then the two side edges.
  for (int face = 0; face < 2; ++face) {
    int first = int(b.mesh->vertices.size());
    for (int i = 0; i < n; ++i) {
      Vec3 base = v3(0, zy[size_t(i)].second, zy[size_t(i)].first);
      Vec3 offset = up[size_t(i)] * (face == 0 ? thickness / 2 : -thickness / 2);
      Vec3 normal = up[size_t(i)] * (face == 0 ? 1.0f : -1.0f);
      float t = float(i) / float(n - 1);
      for (int k = 0; k < 2; ++k) {
        float x = (k == 0 ? -1.0f : 1.0f) * half_widths[size_t(i)];
        add_vertex(b, base + offset + v3(x, 0, 0), normal, t * band.u_repeat, band_v(band, float(k)));
      }
    }
    for (int i = 0; i + 1 < n; ++i) {
      int a = first + 2 * i, c = a + 2;
      Vec3 e1 = b.mesh->vertices[size_t(a + 1)].p - b.mesh->vertices[size_t(a)].p;
      Vec3 e2 = b.mesh->vertices[size_t(c)].p - b.mesh->vertices[size_t(a)].p;
      bool outward = dot(cross(e1, e2), b.mesh->vertices[size_t(a)].n) > 0;
      if (outward) {
        add_triangle(b, a, a + 1, c + 1);
        add_triangle(b, a, c + 1, c);
      } else {
        add_triangle(b, a, c + 1, a + 1);
        add_triangle(b, a, c, c + 1);
      }
    }
  }
  for (int k = 0; k < 2; ++k) {
    float s = k == 0 ? -1.0f : 1.0f;
    int first = int(b.mesh->vertices.size());
    for (int i = 0; i < n; ++i) {
      Vec3 base = v3(s * half_widths[size_t(i)], zy[size_t(i)].second, zy[size_t(i)].first);
      float t = float(i) / float(n - 1);
      // Side walls use u = t unscaled by u_repeat and a single v, so they sample one line of the
      // picture.
      add_vertex(b, base + up[size_t(i)] * (thickness / 2), v3(s, 0, 0), t, band.v0);
      add_vertex(b, base - up[size_t(i)] * (thickness / 2), v3(s, 0, 0), t, band.v0);
    }
    for (int i = 0; i + 1 < n; ++i) {
      int a = first + 2 * i, c = a + 2;
      Vec3 e1 = b.mesh->vertices[size_t(a + 1)].p - b.mesh->vertices[size_t(a)].p;
      Vec3 e2 = b.mesh->vertices[size_t(c)].p - b.mesh->vertices[size_t(a)].p;
      if (dot(cross(e1, e2), v3(s, 0, 0)) > 0) {
        add_triangle(b, a, a + 1, c + 1);
        add_triangle(b, a, c + 1, c);
      } else {
        add_triangle(b, a, c + 1, a + 1);
        add_triangle(b, a, c, c + 1);
      }
    }
  }
}

// Shifts the appended indices by the vertex count already in into; the other mesh's material
// fields are not copied.
void merge_mesh(BuiltMesh& into, const BuiltMesh& other) {
  int base = int(into.vertices.size());
  into.vertices.insert(into.vertices.end(), other.vertices.begin(), other.vertices.end());
  for (int t : other.triangles) into.triangles.push_back(base + t);
}

// Detail 0 or less gives 1, detail 1 gives 3, and anything higher gives 6.
int detail_divisor(int detail) { return detail <= 0 ? 1 : detail == 1 ? 3 : 6; }

void translate_mesh(BuiltMesh& mesh, Vec3 offset) {
  for (BuiltVertex& v : mesh.vertices) v.p = v.p + offset;
}

namespace {

// Rounds to five decimals before printing, turns -0 into 0, and prints with %g, which keeps at
// most six significant digits.
void append_number(std::string& out, float v) {
  char text[32];
  float r = roundf(v * 100000) / 100000;
  if (r == 0) r = 0;  // no "-0"
  snprintf(text, sizeof text, "%g", double(r));
  out += text;
}

// The reader drops triangles whose edges are (nearly) parallel; they are
// never written, so stock models load without a warning.
bool degenerate(const BuiltMesh& m, size_t t) {
  // Degenerate means the squared cross product is below 1e-20, that is, twice the triangle's area
  // is under 1e-10.
  Vec3 a = m.vertices[size_t(m.triangles[t])].p, b = m.vertices[size_t(m.triangles[t + 1])].p,
       c = m.vertices[size_t(m.triangles[t + 2])].p;
  Vec3 n = cross(b - a, c - a);
  return double(dot(n, n)) < 1e-20;
}

// Writes every vertex (eight numbers, then one weight per bone) and every non-degenerate triangle.
// Indices are not renumbered, because no vertex is dropped. A trailing partial triple is ignored.
void append_mesh_body(std::string& out, const BuiltMesh& m, int bones) {
  for (const BuiltVertex& v : m.vertices) {
    const float values[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, v.v};
    for (int k = 0; k < 8; ++k) {
      if (k) out += ' ';
      append_number(out, values[k]);
    }
    for (int k = 0; k < bones; ++k) {
      out += ' ';
      append_number(out, v.w[k]);
    }
    out += '\n';
  }
  for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
    if (degenerate(m, t)) continue;
    char text[64];
    snprintf(text, sizeof text, "%d %d %d\n", m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]);
    out += text;
  }
}

}  // namespace

static float rounded(float v) { return roundf(v * 100000) / 100000; }

// Positions as they will be written, so the degeneracy test sees what the reader will.
static BuiltMesh rounded_copy(const BuiltMesh& m) {
  BuiltMesh r = m;
  for (BuiltVertex& v : r.vertices) v.p = v3(rounded(v.p.x), rounded(v.p.y), rounded(v.p.z));
  return r;
}

// Writes JM2 with the bone count and skeleton name when bones > 0, otherwise JM1. Each non-empty
// mesh gets a header line with shininess, second, colour, vertex count and kept-triangle count.
// That count uses the same degenerate test on the same rounded copy as append_mesh_body, so the
// header always matches the lines that follow.
std::string jm_text(const std::vector<BuiltMesh>& given, int bones, const char* skeleton) {
  std::vector<BuiltMesh> meshes;
  for (const BuiltMesh& m : given) meshes.push_back(rounded_copy(m));
  std::string out;
  if (bones > 0) {
    out += "JM2\n" + std::to_string(bones) + " " + skeleton + "\n";
  } else {
    out += "JM1\n";
  }
  for (const BuiltMesh& m : meshes) {
    if (m.vertices.empty()) continue;
    char header[160];
    int kept = 0;
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) kept += degenerate(m, t) ? 0 : 1;
    snprintf(header, sizeof header, "%g %g %g %g %g %d %d\n", double(m.shininess), double(m.second),
             double(m.colour[0]), double(m.colour[1]), double(m.colour[2]), int(m.vertices.size()), kept);
    out += header;
    append_mesh_body(out, m, bones);
  }
  return out;
}

// A single mesh with only a vertex-count and triangle-count line, no format tag, no material and
// no weights.
std::string jm_legacy_text(const BuiltMesh& given) {
  BuiltMesh m = rounded_copy(given);
  int kept = 0;
  for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) kept += degenerate(m, t) ? 0 : 1;
  std::string out = std::to_string(m.vertices.size()) + " " + std::to_string(kept) + "\n";
  append_mesh_body(out, m, 0);
  return out;
}
