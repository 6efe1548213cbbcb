#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "sim/collision.h"
#include "sim/contact_joint.h"
#include "sim/physics_tic.h"
#include "sim/suspension.h"
#include "sim_fixture.h"

namespace {

float flat(float, float) { return 0.0f; }
float downhill_in_x(float x, float) { return 40 - 0.25f * x; }

struct Physics : SimFixture {
  void run(int tics, int first_clock = 0) {
    for (int k = 0; k < tics; ++k) run_tic(first_clock + k);
  }
};

float speed_of(dBodyID body) {
  const dReal* v = dBodyGetLinearVel(body);
  return float(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

TEST_F(Physics, DroppedUprightBikeSettlesOntoItsSuspension) {
  make_terrain(flat);
  BikeState* bike = place_bike(0, "cr125", 64, 0.5f, 64);
  ASSERT_NE(bike, nullptr);
  const BikeType& t = type_of(*bike);
  float lowest_fork = 0, lowest_shock = 0;
  for (int clock = 0; clock < 128; ++clock) {
    run_tic(clock);
    ASSERT_TRUE(bike_is_finite(*bike)) << "tic " << clock;
    lowest_fork = fminf(lowest_fork, float(dJointGetSliderPosition(bike->joints[joint_fork_slider])));
    lowest_shock = fminf(lowest_shock, float(dJointGetHingeAngle(bike->joints[joint_swingarm_pivot])));
  }
  EXPECT_GT(bike->front_contact.depth, 0);
  EXPECT_GT(bike->rear_contact.depth, 0);
  float fork = float(dJointGetSliderPosition(bike->joints[joint_fork_slider]));
  float shock = float(dJointGetHingeAngle(bike->joints[joint_swingarm_pivot]));
  EXPECT_LT(fork, -0.02f);  // sagged under the bike's weight
  EXPECT_GT(fork, -t.fork_travel);
  EXPECT_LT(shock, -0.02f);
  EXPECT_GT(shock, -t.swingarm_travel);
  EXPECT_GT(lowest_fork, -t.fork_travel);
  EXPECT_GT(lowest_shock, -t.swingarm_travel);
  // At rest: slow, upright, the frame where a bike on its wheels belongs.
  EXPECT_LT(speed_of(bike->bodies[body_frame]), 0.25f);
  const dReal* frame = dBodyGetPosition(bike->bodies[body_frame]);
  EXPECT_NEAR(frame[0], 64, 1e-3);
  EXPECT_GT(frame[1], 1.2);
  EXPECT_LT(frame[1], t.frame_pos[1] + 0.1);
  EXPECT_GT(dBodyGetRotation(bike->bodies[body_frame])[5], 0.99);
  // The tire sits in the ground by a fraction of its section.
  EXPECT_LT(bike->front_contact.depth, t.front_tire_radius);
  EXPECT_LT(bike->rear_contact.depth, t.rear_tire_radius);
  EXPECT_NEAR(bike->front_contact.normal[1], 1, 1e-4);
  EXPECT_EQ(bike->rider_down, 0);
  SuspensionGraph g = suspension_graph_values(*bike);
  EXPECT_GT(g.fork_position, 0);
  EXPECT_LT(g.fork_position, 1);
  EXPECT_GT(g.shock_position, 0);
  EXPECT_LT(g.shock_position, 1);
}

TEST_F(Physics, OnASlopeTheBikeRollsDownhill) {
  make_terrain(downhill_in_x);
  // Heading so that the bike points downhill (+x): forward is -z, turned by -90 degrees.
  float x = 40, z = 64;
  BikeState* bike = place_bike(0, "cr125", x, terrain_height(terrain, x, z) + 1.5f, z, -float(M_PI / 2));
  ASSERT_NE(bike, nullptr);
  run(256);
  ASSERT_TRUE(bike_is_finite(*bike));
  const dReal* p = dBodyGetPosition(bike->bodies[body_frame]);
  const dReal* v = dBodyGetLinearVel(bike->bodies[body_frame]);
  EXPECT_GT(p[0], x + 5);
  EXPECT_GT(v[0], 2);
  // It stays on the ground: the frame is not below it.
  EXPECT_GT(p[1], terrain_height(terrain, float(p[0]), float(p[2])));
}

std::vector<double> snapshot() {
  std::vector<double> state;
  for (const BikeState& bike : g_bikes) {
    if (!bike.occupied) continue;
    for (dBodyID body : bike.bodies) {
      for (const dReal* values : {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body)})
        state.insert(state.end(), values, values + 3);
      state.insert(state.end(), dBodyGetRotation(body), dBodyGetRotation(body) + 12);
    }
  }
  return state;
}

TEST_F(Physics, TwoIdenticalRunsAreBitIdentical) {
  std::vector<double> runs[2];
  for (int r = 0; r < 2; ++r) {
    if (r == 1) {
      TearDown();
      SetUp();
    }
    make_terrain([](float x, float z) { return 3 * sinf(x * 0.1f) + 2 * cosf(z * 0.07f) - 0.1f * x; });
    for (int k = 0; k < 4; ++k) {
      float x = 30 + 9 * k, z = 50 + 3 * k;
      place_bike(k, k % 2 ? "crf450(2011)" : "cr125", x, terrain_height(terrain, x, z) + 2, z, 0.3f * k);
    }
    g_bikes[1].controls[lean_control] = 0.5f;
    run(300);
    runs[r] = snapshot();
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0);
  for (double value : runs[0]) ASSERT_TRUE(std::isfinite(value));
}

// Bodies joined by joints, grouped as ODE's islands are.
std::vector<std::set<int>> bike_islands() {
  std::map<dBodyID, int> owner;
  for (int slot = 0; slot < bike_slot_count; ++slot)
    if (g_bikes[slot].occupied)
      for (dBodyID body : g_bikes[slot].bodies) owner[body] = slot;
  std::map<int, int> parent;
  auto find = [&](int s) {
    while (parent.count(s) && parent[s] != s) s = parent[s];
    return s;
  };
  for (auto& [body, slot] : owner) {
    parent.emplace(slot, slot);
    for (int k = 0; k < dBodyGetNumJoints(body); ++k) {
      dJointID joint = dBodyGetJoint(body, k);
      for (int side = 0; side < 2; ++side) {
        dBodyID other = dJointGetBody(joint, side);
        if (!other || !owner.count(other)) continue;
        parent.emplace(owner[other], owner[other]);
        parent[find(owner[other])] = find(slot);
      }
    }
  }
  std::map<int, std::set<int>> groups;
  for (auto& [slot, _] : parent) groups[find(slot)].insert(slot);
  std::vector<std::set<int>> result;
  for (auto& [_, g] : groups) result.push_back(g);
  return result;
}

TEST_F(Physics, BikesThatTouchCollideWithoutChainingIslands) {
  make_terrain(flat);
  // A row of five bikes side by side, a foot closer than their handlebars allow.
  for (int k = 0; k < 5; ++k) place_bike(k, "cr125", 50 + 1.6f * k, 0.05f, 64);
  bike_contacts_tic(terrain, 1);
  int largest = 0;
  for (const std::set<int>& island : bike_islands()) largest = std::max(largest, int(island.size()));
  EXPECT_EQ(largest, 2);  // joints only between bikes that had no bike contact yet this tic
  for (int k = 0; k < 5; ++k) EXPECT_EQ(g_bikes[k].last_collision_tic, 1);
  world_step();
  for (const std::set<int>& island : bike_islands()) EXPECT_EQ(island.size(), 1u);

  // Side by side they push apart and settle without passing through each other.
  for (int clock = 2; clock < 256; ++clock) run_tic(clock);
  float previous = -1e9f;
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(bike_is_finite(g_bikes[k]));
    float x = float(dBodyGetPosition(g_bikes[k].bodies[body_frame])[0]);
    EXPECT_GT(x, previous + 1.0f) << "bike " << k;
    previous = x;
  }
}

// The pair probe that runs on many threads must find exactly the pairs the
// contacts find, and write nothing while it looks.
TEST_F(Physics, ThePairProbeFindsWhatTheContactsFindAndWritesNothing) {
  make_terrain(flat);
  struct Case {
    float dx, dz, heading;
  };
  const Case cases[] = {{0.8f, 0, 0},   {1.2f, 0, 0},      {1.6f, 0, 0},    {2.2f, 0, 0}, {3.0f, 0, 0},
                        {0, 4.5f, 0},   {0, 5.5f, 0},      {0, 6.5f, 0},    {0, 8, 0},    {0.5f, 3, 1.5f},
                        {1, 2.5f, 3.1f}, {1.5f, 4, -0.7f}, {2.5f, 2, 0.4f}};
  int touching = 0, apart = 0, clock = 1;
  for (const Case& c : cases) {
    BikeState* a = place_bike(0, "cr125", 60, 0.05f, 60);
    BikeState* b = place_bike(1, "cr125", 60 + c.dx, 0.05f, 60 + c.dz, c.heading);
    ASSERT_TRUE(a && b);
    place_bike_shapes(*a);
    place_bike_shapes(*b);
    std::vector<unsigned char> before(sizeof(BikeState) * 2);
    memcpy(before.data(), a, sizeof(BikeState));
    memcpy(before.data() + sizeof(BikeState), b, sizeof(BikeState));
    bool probed = bikes_touch(*a, *b);
    EXPECT_EQ(memcmp(before.data(), a, sizeof(BikeState)), 0) << c.dx << " " << c.dz;
    EXPECT_EQ(memcmp(before.data() + sizeof(BikeState), b, sizeof(BikeState)), 0) << c.dx << " " << c.dz;
    ++clock;
    bike_bike_contacts(*a, *b, false, clock);
    EXPECT_EQ(probed, a->last_collision_tic == clock) << c.dx << " " << c.dz << " " << c.heading;
    (probed ? touching : apart) += 1;
    dJointGroupEmpty(g_physics.contact_group);
    free_bikes();
    clear_bike_slots();
  }
  EXPECT_GE(touching, 3);
  EXPECT_GE(apart, 3);
}

TEST_F(Physics, HeadOnBikesBounceOffEachOther) {
  make_terrain(flat);
  // Bikes face -z in their rest pose; a is turned to face +z, toward b.
  BikeState* a = place_bike(0, "cr125", 64, 0.05f, 40, float(M_PI));
  BikeState* b = place_bike(1, "cr125", 64, 0.05f, 52);
  ASSERT_TRUE(a && b);
  for (dBodyID body : a->bodies) dBodySetLinearVel(body, 0, 0, 15);
  for (dBodyID body : b->bodies) dBodySetLinearVel(body, 0, 0, -15);
  float closest = 1e9f;
  for (int clock = 0; clock < 128; ++clock) {
    run_tic(clock);
    float gap = float(dBodyGetPosition(b->bodies[body_front_wheel])[2] - dBodyGetPosition(a->bodies[body_front_wheel])[2]);
    closest = fminf(closest, gap);
  }
  ASSERT_TRUE(bike_is_finite(*a) && bike_is_finite(*b));
  // The front wheels never pass through each other.
  EXPECT_GT(closest, 0.5f);
  EXPECT_GT(a->collision_timer, 0);  // both front ends were hit at speed
  EXPECT_GT(b->collision_timer, 0);
}

TEST_F(Physics, PartsTouchingTheGroundMarkTheRiderDown) {
  make_terrain(flat);
  BikeState* bike = place_bike(0, "cr125", 64, 0.05f, 64);
  ASSERT_NE(bike, nullptr);
  // Lying on its side.
  reset_bike(*bike);
  rotate_bike(*bike, 0, 0, 1, float(M_PI / 2));
  offset_bike(*bike, 64, 0.9f, 64);
  EXPECT_TRUE(generate_bike_contacts(terrain, *bike));
  EXPECT_EQ(bike->rider_down, 1);
  for (int clock = 0; clock < 64; ++clock) run_tic(clock);
  ASSERT_TRUE(bike_is_finite(*bike));
  const dReal* p = dBodyGetPosition(bike->bodies[body_frame]);
  EXPECT_GT(p[1], 0);  // held up by its shapes
}

}  // namespace

namespace {

TEST_F(Physics, PlacementLiftsTheBikeUntilItTouchesNothing) {
  make_terrain(downhill_in_x);
  BikeState* bike = place_bike(0, "cr125", 50, terrain_height(terrain, 50, 64) - 1, 64, 0.7f);
  ASSERT_NE(bike, nullptr);
  ASSERT_TRUE(bike_touches_terrain(terrain, *bike));
  double before = dBodyGetPosition(bike->bodies[body_frame])[1];
  lift_bike_clear_of_terrain(terrain, *bike);
  EXPECT_FALSE(bike_touches_terrain(terrain, *bike));
  double lifted = dBodyGetPosition(bike->bodies[body_frame])[1] - before;
  EXPECT_NEAR(fmod(lifted, 0.25), 0, 1e-6);
  offset_bike(*bike, 0, -0.25f, 0);
  EXPECT_TRUE(bike_touches_terrain(terrain, *bike));  // the first clear height
  // Testing made no joints and marked nothing.
  EXPECT_EQ(bike->rider_down, 0);
  EXPECT_EQ(dBodyGetNumJoints(bike->bodies[body_frame]), 3);  // its own: steering head, swingarm, rider mount
}

}  // namespace

namespace {

TEST_F(Physics, BikeRidingIntoAFixedPostStopsAgainstIt) {
  make_terrain(flat);
  // A post of three stacked spheres, fixed to the world.
  const char* text = "3\n0 0.5 0 0.5 0.5 10000 500\n0 1.5 0 0.5 0.5 10000 500\n0 2.5 0 0.5 0.5 10000 500\n";
  CollisionShape* post = parse_collision_shape(text, strlen(text), "post");
  ASSERT_NE(post, nullptr);
  ShapeInstance instance = make_shape_instance(post);
  dMatrix3 identity;
  dRSetIdentity(identity);
  dReal position[3] = {64, 0, 50};
  BikeState* bike = place_bike(0, "cr125", 64, 0.05f, 55);
  ASSERT_NE(bike, nullptr);
  for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, -10);
  dBodySetAngularVel(bike->bodies[body_front_wheel], -10 / (0.833333 + 0.333333), 0, 0);
  dBodySetAngularVel(bike->bodies[body_rear_wheel], -10 / (0.75 + 0.333333), 0, 0);
  int mask = 0;
  for (int clock = 0; clock < 128; ++clock) {
    bike_contacts_tic(terrain, clock);
    mask |= bike_object_contacts(*bike, instance, nullptr, position, identity);
    world_step();
    bike_steps_tic(terrain, clock, 0);
  }
  ASSERT_TRUE(bike_is_finite(*bike));
  EXPECT_TRUE(mask & part_front_wheel) << mask << " front wheel at z " << dBodyGetPosition(bike->bodies[body_front_wheel])[2];
  // The front tire stays on its side of the post.
  EXPECT_GT(dBodyGetPosition(bike->bodies[body_front_wheel])[2], 50 + 0.5 + 0.33);
  free_shape_instance(instance);
  free_collision_shape(post);
}

TEST_F(Physics, ReplayedBikesRefreshTheirWheelContactsOncePerTic) {
  make_terrain(flat);
  BikeState* bike = create_bike("cr125", 5, false, "5");
  ASSERT_NE(bike, nullptr);
  offset_bike(*bike, 64, 0, 64);  // rest pose sunk slightly into the ground
  refresh_wheel_contacts(terrain, *bike, 7);
  EXPECT_GT(bike->front_contact.depth, 0);
  EXPECT_GT(bike->rear_contact.depth, 0);
  EXPECT_EQ(bike->contact_refresh_tic, 7);
  offset_bike(*bike, 0, 5, 0);
  refresh_wheel_contacts(terrain, *bike, 7);  // same tic: nothing new
  EXPECT_GT(bike->front_contact.depth, 0);
  refresh_wheel_contacts(terrain, *bike, 8);
  EXPECT_EQ(bike->front_contact.depth, 0);
  // Bad placement values never reach the bodies.
  offset_bike(*bike, NAN, 0, 0);
  rotate_bike(*bike, 0, 0, 0, 1);
  rotate_bike(*bike, 0, 1, 0, INFINITY);
  EXPECT_TRUE(bike_is_finite(*bike));
}

}  // namespace

TEST(PhysicsLibrary, OnlyADoublePrecisionBuildIsUsable) {
  EXPECT_TRUE(ode_configuration_usable("ODE ODE_double_precision ODE_EXT_no_debug"));
  EXPECT_TRUE(ode_configuration_usable("ODE_double_precision"));
  EXPECT_FALSE(ode_configuration_usable("ODE ODE_single_precision ODE_EXT_trimesh"));
  EXPECT_FALSE(ode_configuration_usable("ODE ODE_double_precision_not"));
  EXPECT_FALSE(ode_configuration_usable(""));
  EXPECT_FALSE(ode_configuration_usable(nullptr));
  // The library this program runs with.
  char reason[256] = "";
  EXPECT_TRUE(physics_library_usable(reason, sizeof reason)) << reason;
}

// Springs as soft contacts: an ordinary one, and those that would make no
// joint. A rider spring that has gone slack to a rate of almost nothing
// (CFM near 1e15) once made the whole step return NaN.
TEST(SoftJoints, SpringsTooSoftOrNotFiniteMakeNoJoint) {
  struct Case {
    const char* what;
    float k, c;
    bool made;
  } cases[] = {
      {"a tyre", 22583.4f, 2268.41f, true},
      {"a pure damper", 0, 75, true},
      {"a weak spring", 100, 0, true},
      {"a slack rider spring", 8.88178e-14f, 0, false},
      {"nothing at all", 0, 0, false},
      {"a negative rate", -100, 10, false},
      {"an endless rate", INFINITY, 0, false},
      {"not a number", NAN, 10, false},
  };
  for (const Case& k : cases) {
    dReal erp = -1, cfm = -1;
    ASSERT_EQ(soft_parameters(k.k, k.c, erp, cfm), k.made) << k.what;
    if (!k.made) continue;
    EXPECT_GE(erp, 0) << k.what;
    EXPECT_LE(erp, 1) << k.what;
    EXPECT_GT(cfm, 0) << k.what;
    EXPECT_LE(cfm, 1 / min_soft_sum) << k.what;
  }
}
