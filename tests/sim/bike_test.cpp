/*
 * Tests the bike model table, the fallback for unknown names, collision shape parsing, and the
 * bike built in the physics world: masses, shapes against the ground, reset, moves, activity, the
 * per-tic step and drift compensation. The table tests run without a world; the rest use
 * SimFixture and its terrain, place_bike and run_tic helpers. Shape parse failures and fallbacks
 * are checked through the newest line of the message ring.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "sim/bike_step.h"
#include "sim/collision.h"
#include "sim_fixture.h"

namespace {

// The line before write_position, wrapping round, is the newest one written.
const char* newest_message() {
  return g_messages.lines[(g_messages.write_position + message_ring_lines - 1) % message_ring_lines];
}

// Each model must be in exactly one of five classes (the class names differ, so at most one
// matches); the counts sum to 80, so the table holds 80 models. find_bike_type giving back k shows
// no earlier model shares the name.
TEST(BikeTypes, TableOrderClassesAndTellingRecords) {
  EXPECT_STREQ(bike_types[0].name, "cr125");
  EXPECT_STREQ(bike_types[8].name, "cr250(2007)");
  EXPECT_STREQ(bike_types[44].name, "yz250f_se(2006)");
  EXPECT_STREQ(bike_types[79].name, "rs50yz");
  int classes[5] = {};
  const char* names[5] = {"250f", "450f", "125", "250", "50"};
  for (int k = 0; k < bike_type_count; ++k) {
    const BikeType& t = bike_types[k];
    SCOPED_TRACE(t.name);
    bool known = false;
    for (int c = 0; c < 5; ++c)
      if (strcmp(t.bike_class, names[c]) == 0) ++classes[c], known = true;
    EXPECT_TRUE(known);
    EXPECT_EQ(find_bike_type(t.name), k);
    // Per-model values inside their ranges.
    EXPECT_GE(t.frame_mass, 3.34125f);
    EXPECT_LE(t.frame_mass, 4.735f);
    EXPECT_GE(t.fork_mass, 0.703125f);
    EXPECT_LE(t.fork_mass, 0.75375f);
    EXPECT_GE(t.swingarm_mass, 0.5025f);
    EXPECT_LE(t.swingarm_mass, 0.589375f);
    EXPECT_GE(t.fork_spring_min, 309.105743f);
    EXPECT_LE(t.fork_spring_max, 913.877747f);
    EXPECT_GE(t.shock_spring_min, 1814.316284f);
    EXPECT_LE(t.shock_spring_max, 5174.160645f);
    EXPECT_GE(t.primary_ratio, 2.321429f);
    EXPECT_LE(t.primary_ratio, 3.714286f);
    EXPECT_GE(t.engine_inertia, 0.001194f);
    EXPECT_LE(t.engine_inertia, 0.00885f);
    EXPECT_GT(t.gear_ratios[0], 0);
    EXPECT_GE(t.downshift_rpm, 6000);
    EXPECT_LE(t.upshift_rpm, 12500);
    EXPECT_GE(t.limit_rpm, 10500);
    EXPECT_LE(t.limit_rpm, 13750);
    EXPECT_TRUE(t.rider_mass == 4.6875f || t.rider_mass == 5.46875f);
    EXPECT_STREQ(t.files[file_frame_shape], "@generic_frame.shp");
    EXPECT_STREQ(t.files[file_rider_shape], "@generic_rider.shp");
  }
  EXPECT_EQ(classes[0], 38);
  EXPECT_EQ(classes[1], 28);
  EXPECT_EQ(classes[2], 5);
  EXPECT_EQ(classes[3], 5);
  EXPECT_EQ(classes[4], 4);

  // Five models whose every tested value is pinned; sixth_gear is compared as stored.
  struct Telling {
    const char* name;
    float frame, fork, fork_spring_min, fork_spring_max, rebound, swingarm, shock_min, shock_max, shock_rebound,
        primary, countershaft, rear, first_gear, sixth_gear, inertia, clutch, down, up, limit, rider;
  };
  const Telling telling[] = {
      {"cr125", 3.65375f, 0.739688f, 322.545135f, 860.1203f, 30, 0.541875f, 1814.316284f, 4502.191895f, 600, 3.15f,
       13, 52, 2.357143f, -1, 0.004883f, 7500, 9400, 12000, 12750, 4.6875f},
      {"crf250(2018)", 4.24f, 0.703125f, 335.984467f, 873.559631f, 30, 0.504375f, 2217.497803f, 4905.373535f, 600,
       3.473684f, 13, 49, 2.230769f, -1, 0.004883f, 7500, 8000, 12500, 13250, 4.6875f},
      {"cr250(2007)", 4.365625f, 0.75375f, 322.545135f, 860.1203f, 30, 0.589375f, 2083.10376f, 4770.97998f, 600, 3.0f,
       13, 49, 1.8f, -1, 0.006836f, 7500, 6000, 9000, 10500, 5.46875f},
      {"crf450(2011)", 4.735f, 0.703125f, 376.302643f, 913.877747f, 32, 0.5025f, 2486.2854f, 5174.160645f, 650,
       2.73913f, 13, 48, 1.8f, -1, 0.00885f, 7500, 6000, 10500, 12000, 5.46875f},
      {"rs50cr", 3.34125f, 0.739688f, 309.105743f, 846.680847f, 30, 0.541875f, 1814.316284f, 4502.191895f, 600,
       3.714286f, 12, 55, 3.090909f, 0.956522f, 0.001194f, 1200, 9400, 12000, 12750, 4.6875f},
  };
  for (const Telling& e : telling) {
    SCOPED_TRACE(e.name);
    int k = find_bike_type(e.name);
    ASSERT_GE(k, 0);
    const BikeType& t = bike_types[k];
    // EXPECT_EQ on floats is exact, so these literals must equal the table's values bit for bit,
    // unlike the FLOAT_EQ checks of the torque curves below.
    EXPECT_EQ(t.frame_mass, e.frame);
    EXPECT_EQ(t.fork_mass, e.fork);
    EXPECT_EQ(t.fork_spring_min, e.fork_spring_min);
    EXPECT_EQ(t.fork_spring_max, e.fork_spring_max);
    EXPECT_EQ(t.fork_rebound_high, e.rebound);
    EXPECT_EQ(t.swingarm_mass, e.swingarm);
    EXPECT_EQ(t.shock_spring_min, e.shock_min);
    EXPECT_EQ(t.shock_spring_max, e.shock_max);
    EXPECT_EQ(t.shock_rebound_high, e.shock_rebound);
    EXPECT_EQ(t.primary_ratio, e.primary);
    EXPECT_EQ(t.countershaft_teeth, e.countershaft);
    EXPECT_EQ(t.rear_sprocket_teeth, e.rear);
    EXPECT_EQ(t.gear_ratios[0], e.first_gear);
    EXPECT_EQ(t.gear_ratios[5], e.sixth_gear);
    EXPECT_EQ(t.engine_inertia, e.inertia);
    EXPECT_EQ(t.clutch_stiffness, e.clutch);
    EXPECT_EQ(t.downshift_rpm, e.down);
    EXPECT_EQ(t.upshift_rpm, e.up);
    EXPECT_EQ(t.limit_rpm, e.limit);
    EXPECT_EQ(t.rider_mass, e.rider);
  }
  // Torque curves are checked at a few indexes, including 49, which all three models have.
  const BikeType& cr125 = bike_types[0];
  EXPECT_FLOAT_EQ(cr125.full_throttle_torque[20], 15.966f);
  EXPECT_FLOAT_EQ(cr125.full_throttle_torque[49], -11);
  EXPECT_FLOAT_EQ(cr125.closed_throttle_torque[21], -9);
  EXPECT_FLOAT_EQ(cr125.closed_throttle_torque[49], -23);
  const BikeType& crf450 = bike_types[find_bike_type("crf450(2011)")];
  EXPECT_FLOAT_EQ(crf450.full_throttle_torque[13], 34.6f);
  EXPECT_FLOAT_EQ(crf450.full_throttle_torque[49], -34);
  EXPECT_FLOAT_EQ(crf450.closed_throttle_torque[5], -1);
  const BikeType& rs50 = bike_types[find_bike_type("rs50cr")];
  EXPECT_FLOAT_EQ(rs50.closed_throttle_torque[4], -0.5f);
  EXPECT_FLOAT_EQ(rs50.closed_throttle_torque[49], -11.5f);
  EXPECT_FLOAT_EQ(rs50.closed_throttle_torque[1], 2);
  EXPECT_STREQ(bike_types[find_bike_type("crf250(2018)")].files[file_bike_texture], "@crf250v2018.png");
  EXPECT_STREQ(cr125.files[file_side_plates_model], "@cr125_side_plates.jm");
}

// An unknown name picks a model and writes one message naming both the request and the choice;
// "yz125x" falls back to cr125 while the other names, the empty one too, fall back to
// crf250(2007).
TEST(BikeTypes, UnknownNamesFallBackWithAMessage) {
  struct Case {
    const char* requested;
    const char* chosen;
  };
  const Case cases[] = {{"yz125x", "cr125"}, {"foo", "crf250(2007)"}, {"", "crf250(2007)"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(bike_types[choose_bike_type(c.requested)].name, c.chosen);
    EXPECT_EQ(std::string(newest_message()),
              std::string("bike info for '") + c.requested + "' not found using '" + c.chosen + "' instead");
  }
  // A known name writes nothing: write_position does not move.
  int before = g_messages.write_position;
  EXPECT_STREQ(bike_types[choose_bike_type("kx450f(2016)")].name, "kx450f(2016)");
  EXPECT_EQ(g_messages.write_position, before);
}

// A file holds a sphere count, then seven numbers per sphere, with any whitespace between. The
// bound is the farthest reach from the origin: in the second case the sphere at (3, 4, 0) with
// radius 1 reaches 5 + 1 = 6, more than 1 + 2 = 3 for the other.
TEST(ShapeFiles, UsableAndUnusable) {
  struct Case {
    const char* text;
    int count;  // -1: unusable
    float bound;
  };
  const Case cases[] = {
      {"1\n0 0 0 0.5 1 2500 250\n", 1, 0.5f},
      {"2  3 4 0 1 0.5 10 1   0 0 -1 2 1 1 1", 2, 6},
      {"0\n", 0, 0},
      {"2\n0 0 0 1 1 1 1\n0 0 0 1 1\n", -1, 0},  // second sphere cut short
      {"-1\n", -1, 0},
      {"99999999999\n0 0 0 1 1 1 1\n", -1, 0},
      {"1\n0 0 nan 1 1 1 1\n", -1, 0},
      {"1\n0 0 inf 1 1 1 1\n", -1, 0},
      {"1\n0 0 1e39 1 1 1 1\n", -1, 0},  // beyond single precision
      {"1\n0 0 0 -1 1 1 1\n", -1, 0},
      {"1\n0 0 0 1 1 -5 1\n", -1, 0},
      {"1\n0 0 0 64 1 1 1\n", 1, 64},
      {"1\n0 0 0 64.5 1 1 1\n", -1, 0},  // larger than any part needs; costly on the terrain
      {"1\n0 0 0 1600 1 1 1\n", -1, 0},
      {"x\n", -1, 0},
      {"", -1, 0},
  };
  // An unusable text gives no shape and a message naming the file, so a maintainer can find the
  // bad file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CollisionShape* shape = parse_collision_shape(c.text, strlen(c.text), "@test.shp");
    if (c.count < 0) {
      EXPECT_EQ(shape, nullptr);
      EXPECT_NE(strstr(newest_message(), "@test.shp"), nullptr);
      continue;
    }
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->count, c.count);
    EXPECT_FLOAT_EQ(shape->bound, c.bound);
    // Each parsed shape is freed here; the cache of loaded files is freed at the end with
    // free_collision_shapes.
    free_collision_shape(shape);
  }
  // A missing file leaves the part without a shape, once per run.
  EXPECT_EQ(load_collision_shape("@no_such_shape.shp"), nullptr);
  EXPECT_EQ(load_collision_shape("@no_such_shape.shp"), nullptr);
  free_collision_shapes();
}

struct BikeFixture : SimFixture {};

// Reads the mass ODE holds for the body, not a value kept by the bike.
float body_mass(dBodyID body) {
  dMass m;
  dBodyGetMass(body, &m);
  return float(m.mass);
}

TEST_F(BikeFixture, MassesOfTheCr125) {
  BikeState* bike = create_bike("cr125", 3, true, "7");
  ASSERT_NE(bike, nullptr);
  // The bike lives in the g_bikes slot it was given, not in a new allocation.
  EXPECT_EQ(bike, &g_bikes[3]);
  EXPECT_EQ(bike->slot, 3);
  EXPECT_TRUE(bike->locally_simulated);
  EXPECT_STREQ(bike->number_text, "7");
  EXPECT_NEAR(body_mass(bike->bodies[body_frame]), 6.77875f, 1e-5);
  EXPECT_NEAR(body_mass(bike->bodies[body_rider]), 1.5625f, 1e-5);
  EXPECT_NEAR(body_mass(bike->bodies[body_front_wheel]), 0.5625f, 1e-5);
  EXPECT_NEAR(body_mass(bike->bodies[body_rear_wheel]), 0.78125f, 1e-5);
  EXPECT_NEAR(body_mass(bike->bodies[body_fork_upper]), 0.739688f, 1e-5);
  // Besides the five bodies above, the total takes in the other bodies, so it is larger than their
  // sum.
  EXPECT_NEAR(bike->total_mass, 11.706f, 1e-3);
  // Fork inertia follows the rake: the legs' long axis tilts back with the steering axis.
  dMass fork;
  dBodyGetMass(bike->bodies[body_fork_lower], &fork);
  EXPECT_NE(fork.I[6], 0);  // I_yz couples y and z once rotated
  // The rider's share moves between the rider body and the frame.
  set_rider_mass_distribution(*bike, 0.9f);
  EXPECT_NEAR(body_mass(bike->bodies[body_rider]), 0.5f * 4.6875f, 1e-5);
  EXPECT_NEAR(bike->total_mass, 11.706f, 1e-3);
  set_rider_mass_distribution(*bike, NAN);
  EXPECT_NEAR(body_mass(bike->bodies[body_rider]), 0.33f * 4.6875f, 1e-5);

  // For the cr125, 52 rear teeth over 13 on the countershaft gives 4.
  EXPECT_FLOAT_EQ(bike->final_drive, 4);
  // Only the low byte is checked: 1 | 4 | 8 | 0x80 is 0x8d.
  EXPECT_EQ(bike->flags & 0xff, 1 | 4 | 8 | 0x80);
  EXPECT_FLOAT_EQ(bike->landing_damping, 1);
  EXPECT_EQ(bike->last_collision_tic, -1);
  EXPECT_FLOAT_EQ(bike->physics_activity, 1);
  // Slots 160 and -1 are refused, as in the history test, and leave no bike.
  EXPECT_EQ(create_bike("cr125", 160, true, "1"), nullptr);
  EXPECT_EQ(create_bike("cr125", -1, true, "1"), nullptr);
}

TEST_F(BikeFixture, StockShapesFitTheBike) {
  // Flat ground at height 0, so contacts depend only on the bike's own shapes.
  make_terrain([](float, float) { return 0.0f; });
  BikeState* bike = place_bike(0, "cr125", 64, 0, 64);
  ASSERT_NE(bike, nullptr);
  for (int b = 0; b < bike_body_count; ++b) {
    ASSERT_NE(bike->shapes[b].shape, nullptr) << b;
    EXPECT_GT(bike->shapes[b].shape->count, 0);
  }
  // Every model shares the shapes, loaded once.
  BikeState* other = place_bike(1, "yz450f(2018)", 20, 0, 20);
  // Models share one loaded shape, compared by pointer.
  EXPECT_EQ(other->shapes[body_frame].shape, bike->shapes[body_frame].shape);
  // Sunk a little on its tires, no other part reaches the ground.
  offset_bike(*bike, 0, -0.15f, 0);
  for (BikeBody part : {body_frame, body_fork_upper, body_fork_lower, body_swingarm, body_rider}) {
    const dReal* p = dBodyGetPosition(bike->bodies[part]);
    const dReal* r = dBodyGetRotation(bike->bodies[part]);
    EXPECT_FALSE(shape_terrain_contacts(terrain, bike->shapes[part], nullptr, p, r)) << part;
  }
  TerrainContact contact;
  // Both wheels report a contact at that depth.
  EXPECT_TRUE(wheel_terrain_contact(terrain, bike->front_contact, contact));
  EXPECT_TRUE(wheel_terrain_contact(terrain, bike->rear_contact, contact));
}

TEST_F(BikeFixture, ResetPutsTheRiderBackOnTheFrame) {
  BikeState* bike = create_bike("crf450(2011)", 0, true, "1");
  ASSERT_NE(bike, nullptr);
  // A crash detaches the mount and throws the rider off.
  dJointAttach(bike->joints[joint_rider_mount], nullptr, nullptr);
  dBodySetPosition(bike->bodies[body_rider], 30, 2, -7);
  dBodySetLinearVel(bike->bodies[body_frame], 5, 1, 0);
  bike->crash_timer = 300;
  bike->controls[throttle_control] = 1;
  bike->gear = 3;
  reset_bike(*bike);
  const BikeType& t = type_of(*bike);
  const dReal* rider = dBodyGetPosition(bike->bodies[body_rider]);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(rider[m], t.rider_pos[m], 1e-9);
  // The mount is attached with the rider as body 0 and the frame as body 1.
  EXPECT_EQ(dJointGetBody(bike->joints[joint_rider_mount], 0), bike->bodies[body_rider]);
  EXPECT_EQ(dJointGetBody(bike->joints[joint_rider_mount], 1), bike->bodies[body_frame]);
  EXPECT_EQ(dBodyGetLinearVel(bike->bodies[body_frame])[0], 0);
  EXPECT_EQ(bike->crash_timer, 0);
  EXPECT_EQ(bike->controls[throttle_control], 0);
  EXPECT_EQ(bike->gear, 0);
  // The mount holds the rider in place through a few steps of the bare bike.
  for (int k = 0; k < 32; ++k) world_step();
  const dReal* frame = dBodyGetPosition(bike->bodies[body_frame]);
  rider = dBodyGetPosition(bike->bodies[body_rider]);
  EXPECT_NEAR(rider[1] - frame[1], t.rider_pos[1] - t.frame_pos[1], 0.05);
  EXPECT_NEAR(rider[0] - frame[0], 0, 1e-6);
  // Destroying frees the slot and nulls its body handles, so a later create can reuse it.
  destroy_bike(*bike);
  EXPECT_FALSE(g_bikes[0].occupied);
  EXPECT_EQ(g_bikes[0].bodies[body_frame], nullptr);
}

TEST_F(BikeFixture, RotateAndOffsetMoveTheRestPose) {
  BikeState* bike = create_bike("cr125", 0, true, "1");
  ASSERT_NE(bike, nullptr);
  // The turn is applied first and the offset after, so the offset is not turned.
  rotate_bike(*bike, 0, 1, 0, float(M_PI / 2));
  offset_bike(*bike, 10, 1, 20);
  // A quarter turn about y takes the rest position (x, y, z) to (z, y, -x), then the offset.
  const BikeType& t = type_of(*bike);
  const dReal* p = dBodyGetPosition(bike->bodies[body_rear_wheel]);
  EXPECT_NEAR(p[0], t.rear_wheel_pos[2] + 10, 1e-5);
  EXPECT_NEAR(p[1], t.rear_wheel_pos[1] + 1, 1e-5);
  EXPECT_NEAR(p[2], -t.rear_wheel_pos[0] + 20, 1e-5);
  const dReal* r = dBodyGetRotation(bike->bodies[body_rider]);
  // In ODE's 3 by 4 row-major matrix, index 2 is row 0, column 2: the world x part of the body's z
  // axis.
  EXPECT_NEAR(r[2], 1, 1e-9);  // the bike's z axis now points along world x
}

TEST_F(BikeFixture, ActivityOperations) {
  BikeState* bike = create_bike("cr125", 0, false, "1");
  ASSERT_NE(bike, nullptr);
  // Freezing disables the bodies; a frozen bike shows activity 0 to wake_bike.
  freeze_bike(*bike);
  EXPECT_FALSE(dBodyIsEnabled(bike->bodies[body_frame]));
  dBodyAddForce(bike->bodies[body_frame], 1, 2, 3);
  wake_bike(*bike);  // 0 becomes 1, and the stale force is cleared first
  EXPECT_FLOAT_EQ(bike->physics_activity, 1);
  EXPECT_TRUE(dBodyIsEnabled(bike->bodies[body_frame]));
  EXPECT_EQ(dBodyGetForce(bike->bodies[body_frame])[1], 0);
  // Each fade takes seconds_per_tic off the activity: 100 fades from 1 leave 1 - 100 *
  // seconds_per_tic.
  for (int k = 0; k < 100; ++k) fade_activity(*bike);
  EXPECT_NEAR(bike->physics_activity, 1 - 100 * seconds_per_tic, 1e-5);
  bike->physics_activity = 0.1f;
  // A wake raises 0.1 to 0.25, the least it leaves; activity must be above 0.25 for the bike to be
  // simulated, so its bodies stay disabled.
  wake_bike(*bike);
  EXPECT_FLOAT_EQ(bike->physics_activity, 0.25f);
  EXPECT_FALSE(bike_simulated(*bike));  // 0.25 is not above 0.25
  EXPECT_FALSE(dBodyIsEnabled(bike->bodies[body_rider]));
  bike->physics_activity = 0.5f;
  // A wake does not lower an activity already above 0.25.
  wake_bike(*bike);
  EXPECT_FLOAT_EQ(bike->physics_activity, 0.5f);
  // Fading stops at exactly 0 rather than going below it.
  for (int k = 0; k < 200; ++k) fade_activity(*bike);
  EXPECT_EQ(bike->physics_activity, 0);
  // activate_bike enables the bodies without regard to the activity value.
  activate_bike(*bike);
  EXPECT_TRUE(dBodyIsEnabled(bike->bodies[body_swingarm]));
}

TEST_F(BikeFixture, CollisionTimerAndRiderDownInTheBikeStep) {
  make_terrain([](float, float) { return 0.0f; });
  BikeState* bike = place_bike(0, "cr125", 60, 0.02f, 60);
  ASSERT_NE(bike, nullptr);
  // A timer below one tic's worth drops to 0, not below it.
  bike->collision_timer = 0.5f;
  bike_step(terrain, *bike, 10, 0);
  EXPECT_EQ(bike->collision_timer, 0);
  // The timer falls by 1 per step, so 128 takes exactly 128 steps.
  bike->collision_timer = 128;
  int tics = 0;
  while (bike->collision_timer > 0 && tics < 1000) bike_step(terrain, *bike, 10, 0), ++tics;
  EXPECT_EQ(tics, 128);
  // Standing still within 2 s of the gate drop is not down; later it is, until a reset.
  bike_step(terrain, *bike, 256, 0);
  EXPECT_EQ(bike->rider_down, 0);
  bike_step(terrain, *bike, 257, 0);
  EXPECT_EQ(bike->rider_down, 1);
  bike_step(terrain, *bike, 300, 290);
  EXPECT_EQ(bike->rider_down, 1);
  reset_bike(*bike);
  EXPECT_EQ(bike->rider_down, 0);
  // A frozen bike is only animated.
  freeze_bike(*bike);
  bike->collision_timer = 5;
  bike_step(terrain, *bike, 400, 0);
  EXPECT_EQ(bike->collision_timer, 5);
}

TEST_F(BikeFixture, DriftCompensationCancelsTheJointsNetForceAndTorque) {
  make_terrain([](float, float) { return 0.0f; });
  BikeState* bike = place_bike(0, "cr125", 60, 0.3f, 60);
  ASSERT_NE(bike, nullptr);
  // 40 tics of riding leave joint feedback from a loaded bike.
  for (int clock = 0; clock < 40; ++clock) run_tic(clock);
  // Sum of the joint forces after the last step, against the force the compensation added.
  dBodySetForce(bike->bodies[body_frame], 0, 0, 0);
  dBodySetTorque(bike->bodies[body_frame], 0, 0, 0);
  joint_drift_compensation(*bike);
  // The joints' forces on their two bodies cancel; what drifts is their moment
  // about the frame, from the bodies' separation and the joints' own torques.
  dReal sum[3] = {0, 0, 0}, moment[3] = {0, 0, 0};
  const dReal* o = dBodyGetPosition(bike->bodies[body_frame]);
  for (int k = 0; k < bike_joint_count; ++k) {
    const dJointFeedback& f = bike->joint_feedback[k];
    for (int side = 0; side < 2; ++side) {
      // Each joint pushes on both its bodies; the moment about the frame's position is the joint
      // torque plus the lever arm crossed with the force, r × F.
      const dReal* at = dBodyGetPosition(dJointGetBody(bike->joints[k], side));
      const dReal* force = side ? f.f2 : f.f1;
      const dReal* torque = side ? f.t2 : f.t1;
      dReal r[3] = {at[0] - o[0], at[1] - o[1], at[2] - o[2]};
      dReal cross[3] = {r[1] * force[2] - r[2] * force[1], r[2] * force[0] - r[0] * force[2],
                        r[0] * force[1] - r[1] * force[0]};
      for (int m = 0; m < 3; ++m) {
        sum[m] += force[m];
        moment[m] += torque[m] + cross[m];
      }
    }
  }
  const dReal* added = dBodyGetForce(bike->bodies[body_frame]);
  // The tolerance grows with the size of the sum, so large forces are checked relatively.
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(added[m], -sum[m], 1e-3 * (1 + fabs(sum[m])));
  // A torque worth compensating, and the compensation cancels it.
  EXPECT_GT(fabs(moment[0]) + fabs(moment[1]) + fabs(moment[2]), 1e-3);
  const dReal* turned = dBodyGetTorque(bike->bodies[body_frame]);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(turned[m], -moment[m], 1e-4 * (1 + fabs(moment[m]))) << m;
  // Without a rider mount (a crash) nothing is added.
  dBodySetForce(bike->bodies[body_frame], 0, 0, 0);
  dBodySetTorque(bike->bodies[body_frame], 0, 0, 0);
  // Detaching the mount leaves the compensation with nothing to add, so force and torque stay at
  // zero.
  dJointAttach(bike->joints[joint_rider_mount], nullptr, nullptr);
  joint_drift_compensation(*bike);
  EXPECT_EQ(dBodyGetForce(bike->bodies[body_frame])[1], 0);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(dBodyGetTorque(bike->bodies[body_frame])[m], 0);
}

}  // namespace
