// A bike on the stock track: it settles onto the generated ground and stays put.
#include <gtest/gtest.h>

#include <cmath>

#include "data/bike_setup.h"
#include "data/files.h"
#include "data/scan.h"
#include "sim/collision.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim_fixture.h"
#include "test_support.h"
#include "track/terrain_files.h"

using StockTrack = SimFixture;

TEST_F(StockTrack, Cr125StandsOnTheGroundAtTheStartAndOnTheBackStraight) {
  ASSERT_TRUE(load_terrain(terrain, "rabbithill", software_terrain_method));
  CentreLine centre("rabbithill");
  ASSERT_GT(centre.count(), 100);
  // Behind the start gate, and halfway down the back straight.
  const float places[] = {20.0f, 2050.0f};
  for (int k = 0; k < 2; ++k) {
    const LayoutPoint* p = &centre.from(places[k]);
    // The bike faces -z in its rest pose; turn it to face along the track.
    float heading = atan2f(-p->dx, -p->dz);
    BikeState* bike = place_bike(k, "cr125", p->x + 40 * k, terrain_height(terrain, p->x, p->z), p->z, heading);
    ASSERT_NE(bike, nullptr);
    lift_bike_clear_of_terrain(terrain, *bike);
  }
  // Within a second it stands on both wheels.
  int clock = 0;
  for (; clock < 128; ++clock) run_tic(clock);
  for (int k = 0; k < 2; ++k) {
    BikeState& bike = g_bikes[k];
    ASSERT_TRUE(bike_is_finite(bike)) << k;
    EXPECT_GT(bike.front_contact.depth, 0) << k;
    EXPECT_GT(bike.rear_contact.depth, 0) << k;
    const dReal* frame = dBodyGetPosition(bike.bodies[body_frame]);
    float ground = terrain_height(terrain, float(frame[0]), float(frame[2]));
    EXPECT_GT(frame[1] - ground, 1.0) << k;  // on its wheels, not lying in the dirt
    EXPECT_LT(frame[1] - ground, 3.5) << k;
    EXPECT_EQ(bike.rider_down, 0) << k;
  }
  // With nobody balancing it, it may topple later, but nothing sinks into the ground.
  for (; clock < 512; ++clock) {
    run_tic(clock);
    for (int k = 0; k < 2; ++k)
      for (dBodyID body : g_bikes[k].bodies) {
        const dReal* at = dBodyGetPosition(body);
        ASSERT_GT(at[1], terrain_height(terrain, float(at[0]), float(at[2])) - 0.25) << "bike " << k << " tic " << clock;
      }
  }
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(bike_is_finite(g_bikes[k]));
}

TEST_F(StockTrack, NewcomerRidesDownTheStartStraightAndStopsUpright) {
  ASSERT_TRUE(load_terrain(terrain, "rabbithill", software_terrain_method));
  CentreLine centre("rabbithill");
  ASSERT_GT(centre.count(), 0);
  const LayoutPoint* p = &centre.from(20);
  float heading = atan2f(-p->dx, -p->dz);
  BikeState* bike = place_bike(0, "yz250f(2017)", p->x, terrain_height(terrain, p->x, p->z), p->z, heading);
  ASSERT_NE(bike, nullptr);
  lift_bike_clear_of_terrain(terrain, *bike);
  // The setup a newcomer starts with: arcade handling, automatic shifting, dabbing.
  BikeSetup setup;
  setup_defaults(setup);
  ASSERT_TRUE(apply_bike_settings(*bike, setup, 0));
  int clock = 0;
  auto ride = [&](float throttle, float brakes, float clutch, int tics) {
    for (int k = 0; k < tics; ++k, ++clock) {
      set_throttle(*bike, throttle);
      set_front_brake(*bike, brakes);
      set_rear_brake(*bike, brakes);
      set_clutch(*bike, clutch);
      set_steer(*bike, 0);
      shift(*bike, 0);
      run_tic(clock);
      ASSERT_TRUE(bike_is_finite(*bike)) << clock;
    }
  };
  ride(0, 0, 1, 128);
  ride(1, 0, 1, 128 * 4);
  const dReal* at = dBodyGetPosition(bike->bodies[body_frame]);
  float along = (float(at[0]) - p->x) * p->dx + (float(at[2]) - p->z) * p->dz;
  float across = (float(at[0]) - p->x) * p->dz - (float(at[2]) - p->z) * p->dx;
  EXPECT_GT(along, 150);
  EXPECT_LT(fabsf(across), 12);  // still on the straight
  EXPECT_GT(bike->gear, 0);
  EXPECT_EQ(bike->crash_timer, 0);
  ride(0, 1, 0, 128 * 4);
  EXPECT_LT(frame_speed(*bike), 0.5f);
  ride(0, 0, 1, 128 * 3);
  EXPECT_LT(fabsf(frame_lean(*bike)), 0.3f);
  EXPECT_EQ(bike->crash_timer, 0);
}
