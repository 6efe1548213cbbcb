/*
 * Checks collision geometry: a sphere or a wheel against single triangles, spheres and wheels
 * against a height grid, the cleanup of contact normals, and contacts between two spheres on
 * physics bodies. The single-triangle tests are tables of cases; each case gives a depth and a
 * normal, and the normal is passed through clean_contact_normal before it is compared. The terrain
 * tests share a small grid built by a fixture and check the grid query against a brute-force
 * search over every triangle. The sphere-pair tests build a fresh physics world for each test and
 * compare three modes: making a contact joint, detecting only, and applying penalty forces.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/collision.h"
#include "sim/world.h"
#include "track/terrain.h"

namespace {

// One sphere case. The radius is always 1, and depth and normal are read only when touches is
// true.
struct Expect {
  const char* what;
  float centre[3];
  bool touches;
  float depth;
  float normal[3];
};

// Depth is positive when the sphere overlaps the triangle. ASSERT_GT leaves this helper on
// failure, so a missing contact never goes on to compare a meaningless normal or point.
void check_sphere(const float v[3][3], const Expect& e) {
  float point[3], normal[3];
  float depth = sphere_triangle(e.centre, 1, v, point, normal);
  SCOPED_TRACE(e.what);
  if (!e.touches) {
    EXPECT_LE(depth, 0);
    return;
  }
  ASSERT_GT(depth, 0);
  EXPECT_NEAR(depth, e.depth, 1e-4);
  clean_contact_normal(normal);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(normal[m], e.normal[m], 1e-4);
  // The point lies one radius from the centre, against the normal.
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(point[m], e.centre[m] - normal[m], 1e-4);
}

TEST(SphereTriangle, FaceEdgeVertexAndSunkThrough) {
  // Flat triangle on y = 0 covering x, z >= 0, x + z <= 4.
  const float flat[3][3] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}};
  // Worked example for the x = 0 edge: the centre (-0.5, 0.5, 2) is nearest to (0, 0, 2), at
  // distance sqrt(0.5) = r. That gives depth 1 - r and normal (-0.5, 0.5, 0) / r = (-r, r, 0).
  const float r = float(M_SQRT1_2);
  const Expect cases[] = {
      {"resting exactly on the face", {1, 1, 1}, false, 0, {}},
      {"lowered by 0.01", {1, 0.99f, 1}, true, 0.01f, {0, 1, 0}},
      {"beside the x = 0 edge", {-0.5f, 0.5f, 2}, true, 1 - r, {-r, r, 0}},
      {"beside the hypotenuse", {2.5f, 0.5f, 2.5f}, true, 1 - sqrtf(0.5f + 0.25f), {0.5f / sqrtf(0.75f), 0.5f / sqrtf(0.75f), 0.5f / sqrtf(0.75f)}},
      {"just outside a vertex", {-0.3f, 0.4f, -0.2f}, true, 1 - sqrtf(0.29f), {-0.3f / sqrtf(0.29f), 0.4f / sqrtf(0.29f), -0.2f / sqrtf(0.29f)}},
      {"far from the triangle", {8, 0.5f, 8}, false, 0, {}},
      {"sunk deep under the face", {1, -1.5f, 1}, true, 2.5f, {0, 1, 0}},
      {"sunk less than a radius", {1, -0.5f, 1}, true, 1.5f, {0, 1, 0}},
  };
  // The two sunk cases expect depth to be the radius plus the distance below the face, for example
  // 1 + 1.5 = 2.5, with the normal still pointing up.
  for (const Expect& e : cases) check_sphere(flat, e);
}

TEST(SphereTriangle, DeepSphereIsPushedUpOnlyOverTheTriangle) {
  // A 45 degree slope: its prism and its vertical projection differ.
  const float slope[3][3] = {{0, 0, 0}, {0, 0, 4}, {4, 4, 0}};
  const float n[3] = {-float(M_SQRT1_2), float(M_SQRT1_2), 0};
  // Moving 2.5 against the normal from (1, 1, 1), a point on the plane y = x, puts the centre 2.5
  // under the slope, so the expected depth is 1 + 2.5 = 3.5.
  float over[3] = {1 - n[0] * 2.5f, 1 - n[1] * 2.5f, 1};  // projection (2.77, 1) lies inside
  float beside[3] = {3.5f - n[0] * 2.5f, 3.5f - n[1] * 2.5f, 0.2f};  // projection (5.27, 0.2) lies outside
  float point[3], normal[3];
  EXPECT_NEAR(sphere_triangle(over, 1, slope, point, normal), 3.5f, 1e-4);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(normal[m], n[m], 1e-5);
  // The foot of the beside case along the normal, (3.5, 3.5, 0.2), lies inside the triangle. Its
  // vertical projection does not, so the test expects a deep sphere to be resolved by where it
  // sits vertically, not by the triangle's prism.
  EXPECT_LE(sphere_triangle(beside, 1, slope, point, normal), 0);
}

struct WheelCase {
  const char* what;
  float triangle[3][3];
  float centre[3];
  float axle[3];
  bool touches;
  float depth;
  float normal[3];
};

// The expected depths treat rim as the distance from the hub to the centre of the tire's section
// and tire as the section's radius. The outer radius is therefore about 1.167.
constexpr float rim = 0.833333f, tire = 0.333333f;

// ridge is the distance from the hub (0, 0.9, 0) to the edge line at z = 0.5. At about 1.03 it is
// beyond rim, so the ring falls short by ridge - rim, and the tire still overlaps by tire - (ridge
// - rim).
TEST(WheelTriangle, FaceEdgeVertexAndSunkThrough) {
  const float ridge = sqrtf(0.81f + 0.25f);
  const WheelCase cases[] = {
      {"above the face", {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}}, {0, 1.1f, 0}, {1, 0, 0}, true,
       tire - (1.1f - rim), {0, 1, 0}},
      {"ring through the face", {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}}, {0, 0.5f, 0}, {1, 0, 0}, true,
       rim - 0.5f + tire, {0, 1, 0}},
      {"clear of the face", {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}}, {0, 1.3f, 0}, {1, 0, 0}, false, 0, {}},
      {"sunk through, under the centre", {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}}, {0, -1, 0}, {1, 0, 0}, true,
       2 * rim, {0, 1, 0}},
      {"sunk through, triangle not under the centre", {{2, 0, 2}, {2, 0, 3}, {3, 0, 2}}, {0, -1, 0}, {1, 0, 0},
       false, 0, {}},
      {"tire near an edge the ring does not reach", {{-5, 0, 0.5f}, {-5, 0, 5}, {5, 0, 0.5f}}, {0, 0.9f, 0},
       {1, 0, 0}, true, tire - (ridge - rim), {0, 0.9f / ridge, -0.5f / ridge}},
      {"ring crossing an edge", {{-5, 0, 0.3f}, {-5, 0, 5}, {5, 0, 0.3f}}, {0, 0.5f, 0}, {1, 0, 0}, true,
       tire - 9.536743e-07f, {0, 5 / sqrtf(34), -3 / sqrtf(34)}},
      {"vertex beside the hub", {{0.2f, 1, 0}, {3, 0, 1}, {3, 0, -1}}, {0, 1, 0}, {1, 0, 0}, true, tire - 0.2f,
       {-1, 0, 0}},
      {"same vertex on the other side", {{-0.2f, 1, 0}, {-3, 0, -1}, {-3, 0, 1}}, {0, 1, 0}, {1, 0, 0}, true,
       tire - 0.2f, {1, 0, 0}},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.what);
    float point[3], normal[3];
    // Every case reuses rim and tire. The axle (1, 0, 0) puts the ring in the y-z plane.
    float depth = wheel_triangle(c.centre, c.axle, rim, tire, c.triangle, point, normal);
    if (!c.touches) {
      EXPECT_LE(depth, 0);
      continue;
    }
    ASSERT_GT(depth, 0);
    EXPECT_NEAR(depth, c.depth, 1e-4);
    clean_contact_normal(normal);
    // Newton on the edge quartic stops within a few thousandths of the exact point.
    for (int m = 0; m < 3; ++m) EXPECT_NEAR(normal[m], c.normal[m], 5e-3);
  }
}

// The face is flat and the hub sits 0.7 above it. Rotating the axle about the vertical must not
// change the depth.
TEST(WheelTriangle, TurnedWheelMatchesTheSameGeometryRotated) {
  // A wheel yawed 90 degrees over the same flat face sees the same depth.
  const float face[3][3] = {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}};
  float centre[3] = {0, 0.7f, 0}, along_z[3] = {0, 0, 1}, along_x[3] = {1, 0, 0}, point[3], normal[3];
  EXPECT_NEAR(wheel_triangle(centre, along_z, rim, tire, face, point, normal),
              wheel_triangle(centre, along_x, rim, tire, face, point, normal), 1e-5);
  // A wheel lying flat on the face touches with its whole ring.
  float flat_centre[3] = {0, 0.2f, 0}, up[3] = {0, 1, 0};
  // The expected tire - 0.2 treats the wheel's side as lying tire along the axle from the hub, so
  // a wheel lying flat touches with that side.
  EXPECT_NEAR(wheel_triangle(flat_centre, up, rim, tire, face, point, normal), tire - 0.2f, 1e-5);
}

// Every row has column 0 at height 2 and the last column at 5. Interior columns rise by 0.3 per
// column, plus 0.1 * (j % 3), so the heights vary from row to row.
struct TerrainGeometry : testing::Test {
  Terrain t{};
  void SetUp() override {
    ASSERT_TRUE(allocate_terrain(t, 2, 1, 0, 10));
    int q = t.grid_size;
    for (int j = 0; j < q; ++j)
      for (int i = 0; i < q; ++i)
        t.heights[i + j * q] = i == 0 ? 2.0f : i == q - 1 ? 5.0f : 2.0f + 0.3f * i + 0.1f * (j % 3);
  }
  // Each test gets its own grid, which is released after the test.
  void TearDown() override { release_terrain(t); }
};

TEST_F(TerrainGeometry, OutsideTheGridTheEdgeContinuesFlat) {
  // Column 0 is all at height 2, so beyond x = 0 the ground is a plane at 2.
  TerrainContact contact;
  // The wheel hub is 1 above the plane at height 2, so the expected depth is tire - (1 - rim),
  // about 0.167.
  float centre[3] = {-5, 2 + 1.0f, 4}, axle[3] = {1, 0, 0};
  ASSERT_TRUE(torus_terrain_contact(t, centre, axle, rim, tire, contact));
  EXPECT_NEAR(contact.depth, tire - (1.0f - rim), 1e-4);
  EXPECT_NEAR(contact.normal[1], 1, 1e-5);
  float far_out[3] = {-500, 2.5f, 3};
  ASSERT_TRUE(sphere_terrain_contact(t, far_out, 1, contact));
  EXPECT_NEAR(contact.depth, 0.5f, 1e-4);
  // Beyond the far edge (all at height 5) too, and nothing at all for a position that is not a number.
  float beyond[3] = {t.extent + 3, 5.75f, 2};
  ASSERT_TRUE(sphere_terrain_contact(t, beyond, 1, contact));
  EXPECT_NEAR(contact.depth, 0.25f, 1e-4);
  float bad[3] = {NAN, 0, 0};
  EXPECT_FALSE(sphere_terrain_contact(t, bad, 1, contact));
}

// range holds [first, end) column indices followed by [first, end) row indices. The test takes
// floor(x) as the index of the cell holding x.
TEST_F(TerrainGeometry, CellsVisitedPerSphereAreBounded) {
  // A small reach covers its cells; a large one is cut to the cap around the centre.
  struct Case {
    float x, z, reach;
    int columns, rows;
  } cases[] = {
      {2.5f, 2.5f, 1, 3, 3},
      {2.0f, 2.0f, 1, 2, 2},
      {2.5f, 2.5f, 64, -1, -1},  // -1: the cap, give or take the centre's own cell
      {-500, 3.5f, 1e6f, -1, -1},
  };
  // A negative expected count means the range was cut to max_contact_cells_per_side, plus at most
  // one cell for the centre's own cell.
  auto expect_cells = [](int cells, int expected, float reach) {
    if (expected >= 0) {
      EXPECT_EQ(cells, expected) << reach;
    } else {
      EXPECT_GE(cells, max_contact_cells_per_side) << reach;
      EXPECT_LE(cells, max_contact_cells_per_side + 1) << reach;
    }
  };
  for (const Case& c : cases) {
    float centre[3] = {c.x, 3, c.z};
    int range[4];
    contact_cell_range(t, centre, c.reach, range);
    expect_cells(range[1] - range[0], c.columns, c.reach);
    expect_cells(range[3] - range[2], c.rows, c.reach);
    EXPECT_LE(range[0], int(floorf(c.x)));
    EXPECT_GT(range[1], int(floorf(c.x)));
  }
  // A 64 ft sphere resting on the ground still finds it.
  float centre[3] = {2.5f, 2.0f + 0.3f * 2.5f + 63.9f, 2.5f};
  TerrainContact contact;
  EXPECT_TRUE(sphere_terrain_contact(t, centre, 64, contact));
}

TEST_F(TerrainGeometry, DeepestContactOverEveryTriangleUnderTheBody) {
  // Against the brute-force deepest over all triangles of the grid.
  for (float x = 0.3f; x < 7.5f; x += 0.61f) {
    for (float z = 0.2f; z < 7.5f; z += 0.73f) {
      // With the centre 0.6 above the ground and a radius of 1, every sample point is in contact.
      float centre[3] = {x, terrain_height(t, x, z) + 0.6f, z};
      float best = 0;
      // The loops start at -1, so the cells just past the grid's border, where the ground
      // continues flat, are also searched.
      for (int j = -1; j < t.grid_size; ++j)
        for (int i = -1; i < t.grid_size; ++i)
          for (int k = 0; k < 2; ++k) {
            int c[3][2];
            triangle_corners(i, j, k, c);
            float v[3][3], point[3], normal[3];
            for (int m = 0; m < 3; ++m) {
              v[m][0] = c[m][0] * t.spacing;
              v[m][1] = terrain_sample(t, c[m][0], c[m][1]);
              v[m][2] = c[m][1] * t.spacing;
            }
            best = fmaxf(best, sphere_triangle(centre, 1, v, point, normal));
          }
      TerrainContact contact;
      ASSERT_TRUE(sphere_terrain_contact(t, centre, 1, contact));
      // EXPECT_FLOAT_EQ requires the grid query to return the same deepest triangle's depth, not
      // just a value close to it.
      EXPECT_FLOAT_EQ(contact.depth, best) << x << ", " << z;
      EXPECT_NEAR(contact.normal[0] * contact.normal[0] + contact.normal[1] * contact.normal[1] +
                      contact.normal[2] * contact.normal[2],
                  1, 1e-5);
    }
  }
}

// The expected values show that a downward component is removed and the rest normalised: (0.5,
// -0.5, 0) becomes (1, 0, 0). A normal that is almost straight down becomes straight up.
TEST(ContactNormal, DownwardNormalsAreCleanedUp) {
  float mostly_sideways[3] = {0.5f, -0.5f, 0};
  clean_contact_normal(mostly_sideways);
  EXPECT_FLOAT_EQ(mostly_sideways[0], 1);
  EXPECT_FLOAT_EQ(mostly_sideways[1], 0);
  float straight_down[3] = {0.01f, -1, 0};
  clean_contact_normal(straight_down);
  EXPECT_FLOAT_EQ(straight_down[1], 1);
  EXPECT_FLOAT_EQ(straight_down[0], 0);
}

struct SpherePairs : testing::Test {
  dBodyID a = nullptr, b = nullptr;
  void SetUp() override {
    ASSERT_TRUE(create_physics_world());
    a = dBodyCreate(g_physics.world);
    b = dBodyCreate(g_physics.world);
  }
  void TearDown() override { destroy_physics_world(); }
};

TEST_F(SpherePairs, OverlapDepthPointAndJoint) {
  // The radii are 1 and 0.5 and the centres are 1.2 apart, so the overlap is 1.5 - 1.2 = 0.3.
  ShapeSphere s = {{0, 0, 0}, 1, 0.5f, 10000, 500};
  ShapeSphere u = {{0, 0, 0}, 0.5f, 0.8f, 20000, 300};
  float ca[3] = {0, 0, 0}, cb[3] = {1.2f, 0, 0};
  PairContact out;
  ASSERT_TRUE(sphere_pair_contact(s, ca, a, u, cb, b, contact_joint_mode, &out));
  EXPECT_NEAR(out.depth, 0.3f, 1e-6);
  // Sphere a's surface is at x = 1.0 and sphere b's is at 1.2 - 0.5 = 0.7, so the point is halfway
  // between them, at 0.85.
  EXPECT_NEAR(out.point[0], 0.85f, 1e-6);  // the middle of the overlap
  EXPECT_FLOAT_EQ(out.normal[0], 1);
  EXPECT_EQ(dBodyGetNumJoints(a), 1);
  float far[3] = {1.6f, 0, 0};
  EXPECT_FALSE(sphere_pair_contact(s, ca, a, u, far, b, contact_joint_mode, &out));
  // Detection only makes nothing.
  ASSERT_TRUE(sphere_pair_contact(s, ca, a, u, cb, b, contact_detect_mode, &out));
  // The joint count is still 1 from the earlier joint-mode call.
  EXPECT_EQ(dBodyGetNumJoints(a), 1);
  world_step();
  EXPECT_EQ(dBodyGetNumJoints(a), 0);  // a contact acts for one step only
}

// Coincident centres give no direction to push along. The call still reports an overlap, but it
// makes no joint and applies no force.
TEST_F(SpherePairs, CoincidentSpheresOverlapWithoutJoint) {
  ShapeSphere s = {{0, 0, 0}, 1, 1, 10000, 500};
  float c[3] = {3, 4, 5};
  EXPECT_TRUE(sphere_pair_contact(s, c, a, s, c, b, contact_joint_mode, nullptr));
  EXPECT_EQ(dBodyGetNumJoints(a), 0);
  EXPECT_TRUE(sphere_pair_contact(s, c, a, s, c, b, contact_penalty_mode, nullptr));
  EXPECT_EQ(dBodyGetForce(b)[0], 0);
}

TEST_F(SpherePairs, StiffnessSoftenedAndPenaltyCapped) {
  ShapeSphere hard = {{0, 0, 0}, 1, 1, 25000, 2500};
  float mu, k, c;
  sphere_pair_parameters(hard, hard, 0.5f, mu, k, c);
  // With 0.5 passed in, the stiffness is 5000, a fifth of the shape's 25000. With 0.05 it stays at
  // 25000.
  EXPECT_FLOAT_EQ(k * 0.5f, 2500);
  sphere_pair_parameters(hard, hard, 0.05f, mu, k, c);
  EXPECT_FLOAT_EQ(k, 25000);
  EXPECT_FLOAT_EQ(c, 2500);

  float ca[3] = {0, 0, 0}, cb[3] = {0, 1.5f, 0};
  ASSERT_TRUE(sphere_pair_contact(hard, ca, a, hard, cb, b, contact_penalty_mode, nullptr));
  // Centres 1.5 apart with radii of 1 give a depth of 0.5. Depth times stiffness would far exceed
  // 1000, so the push is capped at 1000, equal and opposite on the two bodies.
  EXPECT_NEAR(dBodyGetForce(b)[1], 1000, 1e-3);
  EXPECT_NEAR(dBodyGetForce(a)[1], -1000, 1e-3);
  // A soft pair pushes with depth times stiffness plus the closing speed's damping.
  dBodySetForce(a, 0, 0, 0), dBodySetForce(b, 0, 0, 0);
  ShapeSphere soft = {{0, 0, 0}, 1, 1, 400, 10};
  dBodySetLinearVel(b, 0, -2, 0);
  ASSERT_TRUE(sphere_pair_contact(soft, ca, a, soft, cb, b, contact_penalty_mode, nullptr));
  // Worked example: depth 0.5 times 400 gives 200, and a closing speed of 2 times damping 10 adds
  // 20.
  EXPECT_NEAR(dBodyGetForce(b)[1], 0.5f * 400 + 2 * 10, 1e-3);
  // A disabled body receives nothing.
  dBodySetForce(b, 0, 0, 0);
  // After dBodyDisable, a penalty contact adds no force to this body.
  dBodyDisable(b);
  ASSERT_TRUE(sphere_pair_contact(soft, ca, a, soft, cb, b, contact_penalty_mode, nullptr));
  EXPECT_EQ(dBodyGetForce(b)[1], 0);
}

}  // namespace
