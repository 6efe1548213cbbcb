/*
 * Builds a physics world over a generated slope, places bikes on it and drives them one tic at a
 * time for the recording tests. SetUp points the data variables at a scratch home, creates the
 * world and fills the terrain grid from ground(). TearDown destroys occupied bikes before the
 * world, then frees the terrain and clears the histories. place_bike lifts a bike until it clears
 * the ground. run_tic sets controls on locally simulated bikes, then runs contacts, the world step
 * and the bike steps in that order.
 */
#include "recording_fixture.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/rider_controls.h"
#include "track/terrain_files.h"
#include "test_support.h"

namespace {

// A sine ridge across x with amplitude 2, plus a rise of 0.04 per unit of z; at x = 0, z = 200 the
// height is 8.
float ground(float x, float z) { return 2 * sinf(x * 0.05f) + 0.04f * z; }

}  // namespace

void RecordingFixture::SetUp() {
  home = make_scratch_dir("recording");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  // Both variables are set before reset_data_directories and free_file_index run, so those calls
  // see the scratch home.
  setenv("ZQ_HOME", game_dir().c_str(), 1);
  reset_data_directories();
  free_file_index();
  ASSERT_TRUE(create_world());
  ASSERT_TRUE(allocate_terrain(terrain, 6, 2, -100, 100));
  int q = terrain.grid_size;
  // Heights are stored row by row, index i + j * q, and each grid step is terrain.spacing apart in
  // world units.
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) terrain.heights[i + j * q] = ground(i * terrain.spacing, j * terrain.spacing);
  remember_loaded_heights(terrain);
  clear_histories();
}

void RecordingFixture::TearDown() {
  // Bikes hold bodies in the world, so they are destroyed before destroy_world.
  for (BikeState& bike : g_bikes)
    if (bike.occupied) destroy_bike(bike);
  destroy_world();
  free_terrain(terrain);
  clear_histories();
}

BikeState* RecordingFixture::place_bike(int slot, float x, float z, bool local) {
  BikeState* bike = create_bike("cr125", slot, local, "7");
  if (!bike) return nullptr;
  float y = terrain_height(terrain, x, z);
  // Each try resets the bike and offsets it from its rest pose, so lifts do not add up; the height
  // rises 0.25 a try, up to 50 above the ground, and the last height stays if every try touches.
  for (int tries = 0; tries < 200; ++tries, y += 0.25f) {
    reset_bike(*bike);
    offset_bike(*bike, x, y, z);
    if (!bike_touches_terrain(terrain, *bike)) break;
  }
  // A replayed bike is frozen and gets no setup or auto shift.
  if (!local) {
    freeze_bike(*bike);
    return bike;
  }
  BikeSetup setup;
  setup_defaults(setup);
  setup.arcade.chosen = 0;
  apply_bike_settings(*bike, setup, 0);
  bike->flags |= flag_auto_shift;
  return bike;
}

void RecordingFixture::run_tic(int clock) {
  for (BikeState& bike : g_bikes) {
    if (!bike.occupied || !bike.locally_simulated) continue;
    set_throttle(bike, 0.7f);
    set_clutch(bike, 1);
    // The slot shifts the phase, so bikes in different slots weave differently.
    set_steer(bike, 0.2f * sinf(clock * 0.01f + bike.slot));
  }
  bike_contacts_tic(terrain, clock);
  world_step();
  bike_steps_tic(terrain, clock, 0);
}

std::string last_message() {
  // The newest line is the one before write_position, wrapping round: a write_position of 0 reads
  // line message_ring_lines - 1.
  int i = (g_messages.write_position + message_ring_lines - 1) % message_ring_lines;
  return g_messages.lines[i];
}
