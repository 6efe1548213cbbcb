// The drawn rider's limbs and bones, and roost particles from the wheels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "base/memory.h"
#include "graphics/rider_pose.h"
#include "graphics/roost.h"
#include "sim/bike.h"
#include "sim/bike_types.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "stock_data.h"
#include "track/billboard.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

float distance(const float* a, const float* b) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void apply_bone(const RiderBones& bones, int b, const float* p, float* out) {
  const float* R = bones.rotations[b];
  const float* c = bones.centres[b];
  const float* t = bones.translations[b];
  for (int r = 0; r < 3; ++r)
    out[r] = R[3 * r] * (p[0] - c[0]) + R[3 * r + 1] * (p[1] - c[1]) + R[3 * r + 2] * (p[2] - c[2]) + t[r];
}

}  // namespace

TEST(RiderLimbs, TwoBoneLimbsStayWholeForEveryTarget) {
  const float root[3] = {0, 0, 0};
  const float a = 0.9f, b = 1.15f;
  struct Case {
    const char* what;
    float target[3];
    float hint[3];
    float reach;  // expected distance of the end from the root
  };
  const Case cases[] = {
      {"within reach", {1.2f, -0.5f, 0}, {0, 1, 0}, 1.3f},
      {"on the root", {0, 0, 0}, {0, 1, 0}, fabsf(a - b) * 1.001f + 1e-4f},
      {"closer than the difference", {0.1f, 0, 0}, {0, 1, 0}, fabsf(a - b) * 1.001f + 1e-4f},
      {"beyond reach", {5, 0, 0}, {0, 1, 0}, 0.95f * (a + b)},
      {"hint along the limb", {1.2f, 0, 0}, {3, 0, 0}, 1.2f},
      {"hint on the root", {1.2f, 0, 0}, {0, 0, 0}, 1.2f},
      {"target and hint on the root", {0, 0, 0}, {0, 0, 0}, fabsf(a - b) * 1.001f + 1e-4f},
  };
  for (const Case& c : cases) {
    float joint[3], end[3];
    two_bone_limb(root, c.target, c.hint, a, b, joint, end);
    ASSERT_TRUE(finite3(joint) && finite3(end)) << c.what;
    EXPECT_NEAR(distance(root, joint), a, 1e-4) << c.what;
    EXPECT_NEAR(distance(joint, end), b, 1e-3) << c.what;
    EXPECT_NEAR(distance(root, end), c.reach, 1e-4) << c.what;
  }
  // The bend turns toward the hint.
  const float target[3] = {1.5f, 0, 0}, up[3] = {0, 0, 1};
  float joint[3], end[3];
  two_bone_limb(root, target, up, a, b, joint, end);
  EXPECT_GT(joint[2], 0.3f);
  EXPECT_NEAR(joint[1], 0, 1e-5);
  // Lengths that are not positive put the whole limb at the root.
  two_bone_limb(root, target, up, 0, b, joint, end);
  EXPECT_EQ(distance(root, end), 0);
}

TEST(RiderLimbs, BonesCarryTheBindJointsOntoTheWorldJoints) {
  const BikeType& type = bike_types[0];
  RiderJoints bind;
  rider_bind_pose(type, bind);
  // The bind pose already reaches the grips and pegs of the bike at rest.
  for (int side = 0; side < 2; ++side) {
    float grip[3], peg[3];
    for (int k = 0; k < 3; ++k) {
      grip[k] = type.fork_upper_pos[k] + type.pose.grips[side][k] - type.rider_pos[k];
      peg[k] = type.frame_pos[k] + type.pose.pegs[side][k] - type.rider_pos[k];
    }
    EXPECT_LT(distance(bind.hand[side], grip), 1e-4) << side;
    EXPECT_LT(distance(bind.foot[side], peg), 1e-4) << side;
  }
  // A turned, moved rider with the bars turned and the feet off the pegs.
  float angle = 0.7f;
  const float R[9] = {cosf(angle), 0, sinf(angle), 0, 1, 0, -sinf(angle), 0, cosf(angle)};
  const float position[3] = {100, 20, -30};
  float grips[2][3], pegs[2][3];
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 3; ++k) {
      grips[side][k] = position[k] + (k == 1 ? -0.4f : 0.3f) * (side ? 1.0f : -1.0f) + (k == 2 ? -1.2f : 0.0f);
      pegs[side][k] = position[k] + (k == 1 ? -3.0f : 0.0f) + (k == 0 ? (side ? 0.7f : -0.7f) : 0.0f);
    }
  RiderJoints world;
  rider_world_joints(type, position, R, grips, pegs, world);
  RiderBones bones;
  rider_bones(bind, world, position, R, bones);
  struct Limb {
    int bone;
    const float (*bind_from)[3];
    const float (*bind_to)[3];
    const float (*world_from)[3];
    const float (*world_to)[3];
  };
  const Limb limbs[] = {
      {bone_left_upper_arm, bind.shoulder, bind.elbow, world.shoulder, world.elbow},
      {bone_left_forearm, bind.elbow, bind.hand, world.elbow, world.hand},
      {bone_left_thigh, bind.hip, bind.knee, world.hip, world.knee},
      {bone_left_shin, bind.knee, bind.foot, world.knee, world.foot},
  };
  for (int side = 0; side < 2; ++side)
    for (const Limb& l : limbs) {
      int bone = l.bone + (side ? 2 : 0);
      float from[3], to[3];
      apply_bone(bones, bone, l.bind_from[side], from);
      apply_bone(bones, bone, l.bind_to[side], to);
      EXPECT_LT(distance(from, l.world_from[side]), 1e-4) << bone;
      EXPECT_LT(distance(to, l.world_to[side]), 1e-4) << bone;
      // A rotation: rows of unit length.
      const float* M = bones.rotations[bone];
      for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(M[3 * r] * M[3 * r] + M[3 * r + 1] * M[3 * r + 1] + M[3 * r + 2] * M[3 * r + 2], 1, 1e-4);
    }
  // The hands reach the grips (within reach here); the torso follows the body.
  for (int side = 0; side < 2; ++side) EXPECT_LT(distance(world.hand[side], grips[side]), 1e-4);
  float origin[3] = {0, 0, 0}, moved[3];
  apply_bone(bones, bone_torso, origin, moved);
  EXPECT_LT(distance(moved, position), 1e-5);
}

// Roost from a bike standing on flat ground made of one surface.
struct RoostGround : StockData {
  Terrain terrain{};
  void SetUp() override {
    StockData::SetUp();
    ASSERT_TRUE(create_world());
    ASSERT_TRUE(allocate_terrain(terrain, 5, 2, -100, 100));
    for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k) terrain.heights[k] = 0;
    remember_loaded_heights(terrain);
    terrain.surface_count = 1;
    terrain.surfaces = static_cast<SurfaceType*>(allocate_zeroed(1, sizeof(SurfaceType)));
    surface_defaults(terrain.surfaces[0]);
    clear_roost();
  }
  void TearDown() override {
    destroy_world();
    release_surfaces(terrain);
    release_terrain(terrain);
    clear_roost();
    StockData::TearDown();
  }
  RoostType& roost(int k) { return terrain.surfaces[0].roost[k]; }
  // A bike at rest in the middle, rolling forward slowly, its rear wheel turning at spin.
  BikeState* bike_with_spin(float spin) {
    BikeState* bike = create_bike("cr125", 0, true, "1");
    if (!bike) return nullptr;
    offset_bike(*bike, 30, 0, 30);
    for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, -5);
    // The front wheel rolls (its contact point at rest), the rear one spins.
    const BikeType& t = type_of(*bike);
    dBodySetAngularVel(bike->bodies[body_front_wheel], -5 / (t.front_rim_radius + t.front_tire_radius), 0, 0);
    dBodySetAngularVel(bike->bodies[body_rear_wheel], -spin, 0, 0);
    return bike;
  }
};

TEST(RoostCounts, CapAndCountFollowTheirProbabilities) {
  std::mt19937 random(42);
  int threes = 0, over = 0;
  for (int k = 0; k < 20000; ++k) {
    int cap = roost_cap(250, random);
    if (cap == 3) ++threes;
    if (cap < 2 || cap > 3) ++over;
  }
  EXPECT_EQ(over, 0);
  EXPECT_NEAR(threes / 20000.0, 0.5, 0.02);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(roost_cap(0, random), 0);
  int count3 = 0;
  for (int k = 0; k < 20000; ++k) count3 += roost_count(2.25f, 100, random) == 3 ? 1 : 0;
  EXPECT_NEAR(count3 / 20000.0, 0.25, 0.02);
  // Counts that are not numbers of particles.
  EXPECT_EQ(roost_count(-5, 10, random), 0);
  EXPECT_EQ(roost_count(1e30f, 10, random), 10);
  EXPECT_EQ(roost_count(NAN, 10, random), 0);
  EXPECT_EQ(roost_count(INFINITY, 4, random), 4);
}

TEST(RoostCounts, SpreadForSpinningAndSlidingWheels) {
  RoostType type;
  roost_defaults(type);
  EXPECT_FLOAT_EQ(roost_spread(type, 1e6f, false, 6.2831855f), 0.049087387f);
  // At rest the slow angle (capped by the limit); at the fast speed the fast angle.
  EXPECT_FLOAT_EQ(roost_spread(type, 0, true, 6.2831855f), type.slow_angle);
  EXPECT_FLOAT_EQ(roost_spread(type, 0, true, 0.3926991f), 0.3926991f);
  EXPECT_NEAR(roost_spread(type, type.fast_speed * type.fast_speed * 4, true, 6.2831855f), type.fast_angle, 1e-6);
  // Equal speeds: a step, never a division by zero.
  type.fast_speed = type.slow_speed = 10;
  EXPECT_FLOAT_EQ(roost_spread(type, 99, true, 6.2831855f), type.slow_angle);
  EXPECT_FLOAT_EQ(roost_spread(type, 101, true, 6.2831855f), type.fast_angle);
}

TEST_F(RoostGround, ASpinningRearWheelThrowsDirtBackwardAndADisabledTypeEndsTheList) {
  roost(0).kind = roost_dirt;
  roost(0).count = 3;
  roost(0).texture = 1;
  roost(1).kind = roost_disabled;
  roost(2).kind = roost_dirt;  // never reached
  roost(2).count = 50;
  BikeState* bike = bike_with_spin(60);
  ASSERT_NE(bike, nullptr);
  std::mt19937 random(1);
  bike_contacts_tic(terrain, 0);  // as the race tic does first
  emit_roost(*bike, terrain, 0, 1000, random);
  ASSERT_GT(bike->rear_contact.depth, 0);
  int n = active_roost_count();
  // The rolling front wheel does not slip; the rear throws 3 of the first type.
  EXPECT_EQ(n, 3);
  const dReal* rear = dBodyGetPosition(bike->bodies[body_rear_wheel]);
  Billboard* slots = roost_billboards();
  int shown = 0;
  for (int k = 0; k < roost_pool_size; ++k) {
    if (!slots[k].texture) continue;
    ++shown;
    EXPECT_GT(slots[k].z, float(rear[2]) - 0.5f);  // at or behind the rear axle
    EXPECT_LT(slots[k].y, float(rear[1]) + 1.3f);
  }
  EXPECT_EQ(shown, n);
  // Particles rise and fly back, then fall to the ground and are removed.
  for (int tic = 0; tic < 1024 && active_roost_count() > 0; ++tic) update_roost(terrain);
  EXPECT_EQ(active_roost_count(), 0);
  for (int k = 0; k < roost_pool_size; ++k) EXPECT_EQ(slots[k].texture, 0u);
}

TEST_F(RoostGround, GroundWithoutRoostAndDensityZeroThrowNothing) {
  BikeState* bike = bike_with_spin(60);
  ASSERT_NE(bike, nullptr);
  std::mt19937 random(2);
  bike_contacts_tic(terrain, 0);
  ASSERT_GT(bike->rear_contact.depth, 0);
  emit_roost(*bike, terrain, 0, 1000, random);  // the default surface has no roost
  EXPECT_EQ(active_roost_count(), 0);
  roost(0).kind = roost_dirt;
  emit_roost(*bike, terrain, 1, 0, random);
  EXPECT_EQ(active_roost_count(), 0);
}

TEST_F(RoostGround, ParticlesRisingBelowGroundStayAndThePoolNeverOverflows) {
  RoostType type;
  roost_defaults(type);
  type.kind = roost_dirt;
  type.texture = 1;
  type.drag = 0;
  const float below[3] = {10, -5, 10}, up[3] = {0, 40, 0};
  spawn_roost(below, up, type);
  update_roost(terrain);
  EXPECT_EQ(active_roost_count(), 1);  // still rising
  const float nowhere[3] = {NAN, 0, 10}, still[3] = {0, 0, 0};
  spawn_roost(nowhere, still, type);
  update_roost(terrain);
  EXPECT_EQ(active_roost_count(), 1);  // the one that is not a number is gone
  for (int k = 0; k < roost_pool_size + 50; ++k) spawn_roost(below, up, type);
  EXPECT_EQ(active_roost_count(), roost_pool_size);
  clear_roost();
  EXPECT_EQ(active_roost_count(), 0);
}
