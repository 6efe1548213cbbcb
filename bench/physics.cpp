// Cost of one physics tic for 1, 40 and 160 bikes, resting and rolling, beside
// the ODE world step inside it: the ratio shows what our own contacts and bike
// steps add to the bare step.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "track/terrain.h"

namespace {

using Clock = std::chrono::steady_clock;

void make_rolling_terrain(Terrain& terrain) {
  allocate_terrain(terrain, 9, 2, -50, 50);
  int q = terrain.grid_size;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) {
      float x = i * terrain.spacing, z = j * terrain.spacing;
      terrain.heights[i + j * q] = 6 * sinf(x * 0.013f) * cosf(z * 0.011f) + 1.5f * sinf(x * 0.05f + z * 0.031f);
    }
  remember_loaded_heights(terrain);
}

void place_bikes(const Terrain& terrain, int count, bool rolling) {
  for (int k = 0; k < count; ++k) {
    BikeState* bike = create_bike(k % 3 == 0 ? "cr125" : (k % 3 == 1 ? "crf250(2018)" : "crf450(2011)"), k, true, "1");
    float x = 200 + 20 * float(k % 16), z = 200 + 30 * float(k / 16);
    reset_bike(*bike);
    offset_bike(*bike, x, terrain_height(terrain, x, z), z);
    lift_bike_clear_of_terrain(terrain, *bike);
    if (rolling) {
      // Forward (-z) at 25 ft/s with the wheels turning to match.
      for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, -25);
      dBodySetAngularVel(bike->bodies[body_front_wheel], -25 / (0.833333 + 0.333333), 0, 0);
      dBodySetAngularVel(bike->bodies[body_rear_wheel], -25 / (0.75 + 0.333333), 0, 0);
    }
  }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void run(const Terrain& terrain, int count, bool rolling) {
  create_world();
  place_bikes(terrain, count, rolling);
  int clock = 0;
  if (!rolling)
    for (; clock < 256; ++clock) {  // settle onto the suspension first
      bike_contacts_tic(terrain, clock);
      world_step();
      bike_steps_tic(clock, 0);
    }
  constexpr int measured = 256;
  double contacts = 0, step = 0, bikes = 0;
  for (int k = 0; k < measured; ++k, ++clock) {
    Clock::time_point t0 = Clock::now();
    bike_contacts_tic(terrain, clock);
    Clock::time_point t1 = Clock::now();
    world_step();
    Clock::time_point t2 = Clock::now();
    bike_steps_tic(clock, 0);
    Clock::time_point t3 = Clock::now();
    contacts += seconds(t1 - t0);
    step += seconds(t2 - t1);
    bikes += seconds(t3 - t2);
  }
  double total = contacts + step + bikes;
  printf("%4d bikes %-8s  tic %9.1f us  (contacts %8.1f, bike steps %7.1f)  ODE step %9.1f us  tic/step %.2f\n",
         count, rolling ? "rolling" : "resting", total / measured * 1e6, contacts / measured * 1e6,
         bikes / measured * 1e6, step / measured * 1e6, total / step);
  destroy_world();
}

}  // namespace

int main() {
  // The stock shapes come from the build's game data unless ZQ_HOME says otherwise.
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 0);
  if (!load_collision_shape("@generic_frame.shp")) {
    fprintf(stderr, "No stock collision shapes in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  Terrain terrain{};
  make_rolling_terrain(terrain);
  printf("Physics tic on a generated 1024 ft terrain, 256 tics each\n");
  for (int count : {1, 40, 160})
    for (bool rolling : {false, true}) run(terrain, count, rolling);
  release_terrain(terrain);
  free_collision_shapes();
  return 0;
}
