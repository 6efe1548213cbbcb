#include "sim_fixture.h"

#include <cmath>
#include <cstring>

#include "sim/physics_tic.h"

// Spheres in each body's own axes: x, y, z, radius, friction, stiffness, damping.
const char* const test_shape_texts[bike_body_count] = {
    // frame: engine, tank, seat, rear fender
    "4\n0 -0.2 0  0.6 0.6 10000 500\n0 0.5 -0.8  0.4 0.6 10000 500\n"
    "0 0.6 0.8  0.45 0.6 10000 500\n0 0.3 1.8  0.35 0.6 10000 500\n",
    // front wheel: the tire as eight spheres round the axle
    "8\n0 0.833333 0 0.333333 1 25000 2500\n0 0.589256 0.589256 0.333333 1 25000 2500\n"
    "0 0 0.833333 0.333333 1 25000 2500\n0 -0.589256 0.589256 0.333333 1 25000 2500\n"
    "0 -0.833333 0 0.333333 1 25000 2500\n0 -0.589256 -0.589256 0.333333 1 25000 2500\n"
    "0 0 -0.833333 0.333333 1 25000 2500\n0 0.589256 -0.589256 0.333333 1 25000 2500\n",
    // rear wheel
    "8\n0 0.75 0 0.333333 1 25000 2500\n0 0.53033 0.53033 0.333333 1 25000 2500\n"
    "0 0 0.75 0.333333 1 25000 2500\n0 -0.53033 0.53033 0.333333 1 25000 2500\n"
    "0 -0.75 0 0.333333 1 25000 2500\n0 -0.53033 -0.53033 0.333333 1 25000 2500\n"
    "0 0 -0.75 0.333333 1 25000 2500\n0 0.53033 -0.53033 0.333333 1 25000 2500\n",
    // fork upper: bar ends and the clamps
    "3\n-0.9 1.1 0.75 0.2 0.5 10000 500\n0.9 1.1 0.75 0.2 0.5 10000 500\n0 0.3 0 0.35 0.5 10000 500\n",
    // fork lower: the legs above the axle
    "2\n0 0 0 0.3 0.5 10000 500\n0 -0.4 -0.28 0.25 0.5 10000 500\n",
    // swingarm
    "2\n0 0 0 0.3 0.5 10000 500\n0 0.13 -0.45 0.25 0.5 10000 500\n",
    // rider: torso, head, hips
    "3\n0 0 0 0.7 0.8 5000 500\n0 1.2 -0.2 0.45 0.8 5000 500\n0 -0.6 0.6 0.45 0.8 5000 500\n",
};

void SimFixture::SetUp() {
  ASSERT_TRUE(create_world());
  for (int b = 0; b < bike_body_count; ++b) {
    shapes[b] = parse_collision_shape(test_shape_texts[b], strlen(test_shape_texts[b]), "test shape");
    ASSERT_NE(shapes[b], nullptr);
  }
}

void SimFixture::TearDown() {
  destroy_world();
  for (CollisionShape*& shape : shapes) {
    free_collision_shape(shape);
    shape = nullptr;
  }
  release_terrain(terrain);
}

void SimFixture::make_terrain(float (*height)(float x, float z)) {
  ASSERT_TRUE(allocate_terrain(terrain, 5, 2, -100, 100));
  int q = terrain.grid_size;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) terrain.heights[i + j * q] = height(i * terrain.spacing, j * terrain.spacing);
  remember_loaded_heights(terrain);
}

BikeState* SimFixture::place_bike(int slot, const char* model, float x, float y, float z, float heading) {
  BikeState* bike = create_bike(model, slot, true, "1");
  if (!bike) return nullptr;
  for (int b = 0; b < bike_body_count; ++b) {
    free_shape_instance(bike->shapes[b]);
    bike->shapes[b] = make_shape_instance(shapes[b]);
  }
  reset_bike(*bike);
  rotate_bike(*bike, 0, 1, 0, heading);
  offset_bike(*bike, x, y, z);
  return bike;
}

void SimFixture::run_tic(int clock) {
  bike_contacts_tic(terrain, clock);
  world_step();
  bike_steps_tic(clock, 0);
}

bool bike_is_finite(const BikeState& bike) {
  for (dBodyID body : bike.bodies) {
    const dReal* values[4] = {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body),
                              dBodyGetRotation(body)};
    for (int v = 0; v < 4; ++v)
      for (int m = 0; m < 3; ++m)
        if (!std::isfinite(values[v][m])) return false;
  }
  return true;
}
