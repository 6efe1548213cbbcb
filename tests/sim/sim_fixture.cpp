/*
 * Each test gets a fresh physics world, with data search pointed at the build's game data and a
 * scratch home, and TearDown undoes this in reverse. make_terrain fills the grid from a height
 * function, place_bike creates, resets, turns and then moves a bike, and run_tic steps the world
 * once.
 */
#include "sim_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/files.h"
#include "sim/physics_tic.h"
#include "test_support.h"
#include "track/terrain_files.h"

void SimFixture::SetUp() {
  // The game data of the build, with a scratch home directory.
  std::string scratch = make_scratch_dir("sim");
  // The saved search settings are restored in TearDown; the directory and file index resets make
  // later lookups use the new paths.
  saved_environment = point_data_search(scratch, game_dir());
  reset_data_directories();
  free_file_index();
  ASSERT_TRUE(create_world());
}

void SimFixture::TearDown() {
  destroy_world();
  free_terrain(terrain);  // surfaces and tile map too, when a track was loaded
  restore_data_search(saved_environment);
  reset_data_directories();
}

void SimFixture::make_terrain(float (*height)(float x, float z)) {
  ASSERT_TRUE(allocate_terrain(terrain, 5, 2, -100, 100));
  int q = terrain.grid_size;
  // Point (i, j) samples the function at (i * spacing, j * spacing) and is stored at i + j * q.
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) terrain.heights[i + j * q] = height(i * terrain.spacing, j * terrain.spacing);
  // The loaded heights are kept as the reference that later height changes are measured against.
  remember_loaded_heights(terrain);
}

BikeState* SimFixture::place_bike(int slot, const char* model, float x, float y, float z, float heading) {
  BikeState* bike = create_bike(model, slot, true, "1");
  if (!bike) return nullptr;
  reset_bike(*bike);
  rotate_bike(*bike, 0, 1, 0, heading);
  offset_bike(*bike, x, y, z);
  return bike;
}

void SimFixture::run_tic(int clock) {
  // Contacts are gathered before the world step, and the bike steps run after it.
  bike_contacts_tic(terrain, clock);
  world_step();
  bike_steps_tic(terrain, clock, 0);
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
