// The tic's work spread over threads changes nothing: a race whose robots
// bump into each other on rutting ground ends in the same state to the bit
// with one thread and with two, and run twice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/start_options.h"
#include "race_fixture.h"
#include "sim/bike_state.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

struct RaceState {
  std::vector<double> bodies;
  std::vector<float> ground;
  std::vector<int> collisions;
};

RaceState race_state() {
  RaceState s;
  for (const BikeState& bike : g_bikes) {
    if (!bike.occupied) continue;
    for (dBodyID body : bike.bodies) {
      const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body),
                               dBodyGetRotation(body)};
      for (int p = 0; p < 4; ++p) s.bodies.insert(s.bodies.end(), parts[p], parts[p] + (p == 3 ? 12 : 3));
    }
    s.collisions.push_back(bike.last_collision_tic);
    s.collisions.push_back(bike.crash_count);
  }
  const Terrain& t = g_terrain;
  s.ground.assign(t.heights, t.heights + size_t(t.grid_size) * size_t(t.grid_size));
  return s;
}

}  // namespace

TEST_F(RaceFixture, ThreadCountsAndRepeatsGiveTheSameRace) {
  const int saved_erode = g_options.erode;
  g_options.erode = 10 * 1024;
  std::vector<RaceState> states;
  for (int threads : {1, 2, 2}) {
    // A fresh world and ground, and the same seed, for every run.
    free_race();
    free_bikes();
    destroy_world();
    if (track_loaded()) free_track();
    ASSERT_TRUE(create_world());
    clear_bike_slots();
    ASSERT_EQ(set_physics_threads(threads), threads);
    g_race.clock = 0;
    ASSERT_TRUE(start({slot_robot, slot_robot, slot_robot, slot_robot, slot_robot, slot_robot}));
    g_race.gate_drop_tic = 16;
    // Each odd gate's robot starts leaning into its neighbour's side, so
    // the pack bumps from the first tic on.
    for (int slot = 1; slot < 6; slot += 2) {
      const dReal* a = dBodyGetPosition(g_bikes[slot - 1].bodies[body_frame]);
      const dReal* b = dBodyGetPosition(g_bikes[slot].bodies[body_frame]);
      offset_bike(g_bikes[slot], float(a[0] - b[0]) * 0.5f, 0.5f, float(a[2] - b[2]) * 0.5f);
    }
    run(1100);
    states.push_back(race_state());
  }
  g_options.erode = saved_erode;
  int collided = 0;
  for (size_t k = 0; k < states[0].collisions.size(); k += 2) collided += states[0].collisions[k] >= 0;
  EXPECT_GE(collided, 2);  // the robots did touch each other
  for (size_t run = 1; run < states.size(); ++run) {
    const RaceState& a = states[0];
    const RaceState& b = states[run];
    ASSERT_EQ(a.bodies.size(), b.bodies.size());
    EXPECT_EQ(memcmp(a.bodies.data(), b.bodies.data(), a.bodies.size() * sizeof(double)), 0) << "run " << run;
    ASSERT_EQ(a.ground.size(), b.ground.size());
    EXPECT_EQ(memcmp(a.ground.data(), b.ground.data(), a.ground.size() * sizeof(float)), 0) << "run " << run;
    EXPECT_EQ(a.collisions, b.collisions) << "run " << run;
  }
}
