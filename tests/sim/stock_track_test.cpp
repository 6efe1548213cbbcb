// A bike on the stock track: it settles onto the generated ground and stays put.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/bike_setup.h"
#include "data/files.h"
#include "data/scan.h"
#include "sim/collision.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim_fixture.h"
#include "track/terrain_files.h"

namespace {

struct LayoutPoint {
  float s, x, z, dx, dz;
};

// The centre line the track generator writes beside the track.
std::vector<LayoutPoint> read_centre_line(const char* track) {
  std::vector<LayoutPoint> points;
  std::string name = std::string("@") + track + "/layout";
  Stream* s = open_data(name.c_str(), "rb");
  if (!s) return points;
  char line[256];
  while (read_line(s, line, sizeof line)) {
    LayoutPoint p;
    float curvature;
    if (sscanf(line, "point %f %f %f %f %f %f", &p.s, &p.x, &p.z, &p.dx, &p.dz, &curvature) == 6) points.push_back(p);
  }
  close_data(s);
  return points;
}

const LayoutPoint* point_at(const std::vector<LayoutPoint>& points, float s) {
  for (const LayoutPoint& p : points)
    if (p.s >= s) return &p;
  return nullptr;
}

}  // namespace

using StockTrack = SimFixture;

TEST_F(StockTrack, Cr125StandsOnTheGroundAtTheStartAndOnTheBackStraight) {
  ASSERT_TRUE(load_terrain(terrain, "rabbithill", software_terrain_method));
  std::vector<LayoutPoint> centre = read_centre_line("rabbithill");
  ASSERT_GT(centre.size(), 100u);
  // Behind the start gate, and halfway down the back straight.
  const float places[] = {20.0f, 2050.0f};
  for (int k = 0; k < 2; ++k) {
    const LayoutPoint* p = point_at(centre, places[k]);
    ASSERT_NE(p, nullptr);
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
  std::vector<LayoutPoint> centre = read_centre_line("rabbithill");
  const LayoutPoint* p = point_at(centre, 20);
  ASSERT_NE(p, nullptr);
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
