// A bike on the stock track: it settles onto the generated ground and stays put.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/files.h"
#include "data/scan.h"
#include "sim/collision.h"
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
