// A bike ridden over the stock track's grounds leaves ruts in the dirt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "sim/collision.h"
#include "sim/deformation.h"
#include "sim/physics_tic.h"
#include "sim_fixture.h"
#include "stand_in.h"
#include "track/surfaces.h"
#include "track/terrain_files.h"

namespace {

constexpr int ride_rate = 10 * 1024;  // "--erode 10"

float bike_speed(const BikeState& bike) {
  const dReal* v = dBodyGetLinearVel(bike.bodies[body_frame]);
  return float(sqrt(v[0] * v[0] + v[2] * v[2]));
}

}  // namespace

struct Ruts : SimFixture {
  Terrain stock{};  // the stock track, for its surface table

  void SetUp() override {
    SimFixture::SetUp();
    reset_erosion_queue();
    ASSERT_TRUE(load_terrain(stock, "rabbithill", software_terrain_method));
  }
  void TearDown() override {
    reset_erosion_queue();
    drop_field();
    free_terrain(stock);
    SimFixture::TearDown();
  }

  int surface_index(const char* name) {
    for (int s = 0; s < stock.surface_count; ++s)
      if (strcmp(stock.surfaces[s].name, name) == 0) return s;
    ADD_FAILURE() << "no surface " << name;
    return 0;
  }

  // The surface table belongs to the stock track; the tile map is ours.
  void drop_field() {
    terrain.surfaces = nullptr;
    terrain.surface_count = 0;
    release(terrain.tilemap);
    terrain.tilemap = nullptr;
  }

  // A flat 256 ft field of one stock ground.
  void make_field(const char* ground) {
    ASSERT_TRUE(allocate_terrain(terrain, 7, 1, -10, 10));
    for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k) terrain.heights[k] = 0;
    remember_loaded_heights(terrain);
    terrain.surfaces = stock.surfaces;
    terrain.surface_count = stock.surface_count;
    size_t cells = size_t(1) << (2 * terrain.level);
    terrain.tilemap = static_cast<uint8_t*>(allocate_or_die(cells));
    memset(terrain.tilemap, surface_index(ground), cells);
  }

  // Rides along +x from (x, z) for 5 s, driving up to 40 ft/s and braking
  // down to 20 ft/s by turns. Returns the points (x, z) where the rear wheel
  // touched.
  std::vector<std::pair<float, float>> ride(int passes) { return ride_on(terrain, passes, 30, 128); }
  std::vector<std::pair<float, float>> ride_on(Terrain& ground, int passes, float x, float z) {
    std::vector<std::pair<float, float>> line;
    int clock = 0;
    for (int pass = 0; pass < passes; ++pass) {
      BikeState* bike = place_bike(0, "cr125", x, terrain_height(ground, x, z), z, float(-M_PI / 2));
      if (!bike) return line;
      lift_bike_clear_of_terrain(ground, *bike);
      for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 25, 0, 0);
      const dReal* r = dBodyGetRotation(bike->bodies[body_frame]);
      dBodySetAngularVel(bike->bodies[body_front_wheel], -r[0] * 25 / 1.17, -r[4] * 25 / 1.17, -r[8] * 25 / 1.17);
      dBodySetAngularVel(bike->bodies[body_rear_wheel], -r[0] * 25 / 1.08, -r[4] * 25 / 1.08, -r[8] * 25 / 1.08);
      bool braking = false;
      for (int tic = 0; tic < 640; ++tic, ++clock) {
        float speed = bike_speed(*bike);
        if (speed > 40) braking = true;
        if (speed < 20) braking = false;
        bike_contacts_tic(ground, clock);
        rider_stand_in(*bike, braking ? -150 : 200);
        world_step();
        terrain_erosion_tic(ground, clock, ride_rate, nullptr);
        bike_steps_tic(ground, clock, 0);
        const WheelContact& rear = bike->rear_contact;
        if (rear.depth > 0) line.push_back({rear.position[0], rear.position[2]});
      }
    }
    // Let the queue catch up.
    for (int k = 0; k < 4096 && g_erosion_queue.count > 0; ++k, ++clock) erosion_step(ground, nullptr, ride_rate, clock);
    return line;
  }

  // The deepest cut below the loaded ground and the total height change.
  void measure(float& deepest, float& highest, double& moved) {
    deepest = 0, highest = 0, moved = 0;
    for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k) {
      float d = terrain.heights[k] - terrain.loaded_heights[k];
      deepest = fminf(deepest, d);
      highest = fmaxf(highest, d);
      moved += fabs(double(d));
    }
  }
};

TEST_F(Ruts, LooseDirtRutsReadilyHardPackSlowlyGrassBarely) {
  float depth[3];
  double moved[3];
  const char* grounds[3] = {"dirt", "hardpack", "grass"};
  for (int g = 0; g < 3; ++g) {
    make_field(grounds[g]);
    std::vector<std::pair<float, float>> line = ride(3);
    ASSERT_GT(line.size(), 1500u) << grounds[g];  // the rear wheel stayed on the ground
    ASSERT_TRUE(bike_is_finite(g_bikes[0])) << grounds[g];
    ASSERT_EQ(g_erosion_queue.count, 0);
    float high;
    measure(depth[g], high, moved[g]);
    for (int k = 0; k < terrain.grid_size * terrain.grid_size; ++k) ASSERT_TRUE(std::isfinite(terrain.heights[k]));
    if (g == 0) {
      // The rut follows the wheel: lower where it rolled, untouched a few feet aside.
      double along = 0;
      int count = 0;
      for (const auto& p : line)
        if (p.first > 40 && p.first < 170) {
          along += double(terrain_height(terrain, p.first, p.second));
          ++count;
        }
      EXPECT_LT(along / count, -0.02) << "mean height change along the wheel's line";
      int q = terrain.grid_size;
      for (int j = 0; j < q; ++j)
        for (int i = 0; i < q; ++i)
          if (fabsf(float(j) - 128) >= 8) {
            ASSERT_EQ(terrain.heights[i + j * q], 0) << i << "," << j;
          }
    }
    drop_field();
    destroy_world();
    ASSERT_TRUE(create_world());
  }
  EXPECT_LT(depth[0], -0.08f);
  EXPECT_GT(depth[1], depth[0] / 4);
  EXPECT_LT(moved[1], moved[0] / 4);
  EXPECT_LT(moved[2], moved[0] / 100);
}

TEST_F(Ruts, TwoRidesDigTheSameGroundBitForBit) {
  std::vector<float> first;
  for (int run = 0; run < 2; ++run) {
    make_field("dirt");
    ride(1);
    std::vector<float> heights(terrain.heights, terrain.heights + terrain.grid_size * terrain.grid_size);
    if (run == 0) {
      first = heights;
    } else {
      ASSERT_EQ(heights.size(), first.size());
      EXPECT_EQ(memcmp(heights.data(), first.data(), heights.size() * sizeof(float)), 0);
    }
    drop_field();
    destroy_world();
    ASSERT_TRUE(create_world());
  }
  double moved = 0;
  for (float h : first) moved += fabs(double(h));
  EXPECT_GT(moved, 1.0);
}

TEST_F(Ruts, TheStockTracksStartStraightRutsInTheDirtAndNotOnTheGrass) {
  // The start straight runs along +x at z = 180 from x = 300; past the gate.
  std::vector<std::pair<float, float>> line = ride_on(stock, 3, 370, 180);
  ASSERT_GT(line.size(), 1000u);
  ASSERT_TRUE(bike_is_finite(g_bikes[0]));
  ASSERT_EQ(g_erosion_queue.count, 0);
  float farthest = 0;
  double along = 0;
  int count = 0;
  for (const auto& p : line) {
    ASSERT_LT(fabsf(p.second - 180), 8) << "the bike left the dirt at x " << p.first;
    farthest = fmaxf(farthest, p.first);
    Terrain loaded = stock;
    loaded.heights = stock.loaded_heights;
    along += double(terrain_height(stock, p.first, p.second) - terrain_height(loaded, p.first, p.second));
    ++count;
  }
  EXPECT_GT(farthest, 450);
  EXPECT_LT(along / count, -0.02) << "mean height change along the wheel's line";
  // The grass beside the straight is as it was loaded.
  int q = stock.grid_size, grass = 0;
  for (int j = 0; j < q; ++j)
    for (int i = 300; i < 700; ++i) {
      float x = float(i) * stock.spacing, z = float(j) * stock.spacing;
      if (strcmp(surface_type_at(stock, x, z).name, "grass") != 0) continue;
      ++grass;
      ASSERT_EQ(stock.heights[i + j * q], stock.loaded_heights[i + j * q]) << "grass at " << i << "," << j;
    }
  EXPECT_GT(grass, 1000);
  for (int k = 0; k < q * q; ++k) ASSERT_TRUE(std::isfinite(stock.heights[k]));
}

namespace {

// Every body's pose and motion, as bytes.
std::vector<double> bike_values(const BikeState& bike) {
  std::vector<double> values;
  for (dBodyID body : bike.bodies) {
    const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body),
                             dBodyGetRotation(body)};
    for (int p = 0; p < 4; ++p) values.insert(values.end(), parts[p], parts[p] + (p == 3 ? 12 : 3));
  }
  return values;
}

// Spheres and wheels of several sizes at and around the ground over a patch,
// from high above down to sunk through, each tested with and without the
// height bounds: the contacts must be the same to the bit.
void expect_same_contacts(const Terrain& ground, float x0, float z0, float size, const char* when) {
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() & 0xffff) / 65535.0f; };
  int found = 0;
  for (int k = 0; k < 4000; ++k) {
    float c[3] = {uniform(x0, x0 + size), 0, uniform(z0, z0 + size)};
    float radius = k % 3 == 0 ? uniform(0.05f, 0.5f) : uniform(0.2f, 3.0f);
    c[1] = terrain_height(ground, c[0], c[2]) + uniform(-2.5f * radius, 2.5f * radius);
    float axle[3] = {uniform(-1, 1), uniform(-0.3f, 0.3f), uniform(-1, 1)};
    float l = sqrtf(axle[0] * axle[0] + axle[1] * axle[1] + axle[2] * axle[2]);
    for (float& a : axle) a /= l;
    TerrainContact with[2], without[2];
    memset(with, 0x5a, sizeof with);
    memset(without, 0x5a, sizeof without);
    bool hit_with[2], hit_without[2];
    g_contact_bounds = true;
    hit_with[0] = sphere_terrain_contact(ground, c, radius, with[0]);
    hit_with[1] = torus_terrain_contact(ground, c, axle, radius, radius * 0.35f, with[1]);
    g_contact_bounds = false;
    hit_without[0] = sphere_terrain_contact(ground, c, radius, without[0]);
    hit_without[1] = torus_terrain_contact(ground, c, axle, radius, radius * 0.35f, without[1]);
    g_contact_bounds = true;
    for (int m = 0; m < 2; ++m) {
      ASSERT_EQ(hit_with[m], hit_without[m]) << when << " case " << k << (m ? " wheel" : " sphere");
      ASSERT_EQ(memcmp(&with[m], &without[m], sizeof with[m]), 0) << when << " case " << k << (m ? " wheel" : " sphere");
      found += hit_with[m];
    }
  }
  EXPECT_GT(found, 2000) << when;  // the cases reach the ground often enough to mean something
}

}  // namespace

// The terrain tests skip ground out of reach by the height bounds; they must
// find exactly what the full search finds, also after the ground has changed.
TEST_F(Ruts, HeightBoundsChangeNoContactOnRuttedGround) {
  // A ride with the bounds, then the same ride without them: the same bike
  // and the same ruts, bit for bit.
  std::vector<double> bikes[2];
  std::vector<float> grounds[2];
  for (int pass = 0; pass < 2; ++pass) {
    g_contact_bounds = pass == 0;
    destroy_world();
    ASSERT_TRUE(create_world());
    reset_erosion_queue();
    drop_field();
    make_field("dirt");
    ride(1);
    bikes[pass] = bike_values(g_bikes[0]);
    grounds[pass].assign(terrain.heights, terrain.heights + terrain.grid_size * terrain.grid_size);
  }
  g_contact_bounds = true;
  ASSERT_EQ(memcmp(bikes[0].data(), bikes[1].data(), bikes[0].size() * sizeof(double)), 0);
  ASSERT_EQ(memcmp(grounds[0].data(), grounds[1].data(), grounds[0].size() * sizeof(float)), 0);
  float deepest, highest;
  double moved;
  measure(deepest, highest, moved);
  ASSERT_LT(deepest, -0.01f);  // the ride did rut the ground

  refresh_height_bounds(terrain);
  expect_same_contacts(terrain, 20, 110, 160, "rutted");

  // Dig and pile by hand: first with the bounds only widened, then made exact.
  for (int j = 100; j < 140; ++j)
    for (int i = 40; i < 120; ++i) {
      float h = terrain.heights[i + j * terrain.grid_size];
      set_height(terrain, i, j, h + ((i / 7 + j / 5) % 3 - 1) * 1.5f);
    }
  expect_same_contacts(terrain, 30, 90, 100, "widened");
  refresh_height_bounds(terrain);
  expect_same_contacts(terrain, 30, 90, 100, "refreshed");
  // Heights written directly leave the bounds stale: they are then not used.
  terrain.heights[60 + 120 * terrain.grid_size] += 4;
  mark_height_bounds_stale(terrain);
  expect_same_contacts(terrain, 50, 110, 20, "stale");
}
