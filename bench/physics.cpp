// Cost of one physics tic for 1, 40 and 160 bikes, resting and rolling, beside
// the ODE world step inside it: the ratio shows what our own contacts and bike
// steps add to the bare step.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "track/layout.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "data/files.h"
#include "data/stream.h"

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

struct Spot {
  float x, z, dx, dz;  // position and unit forward direction
};

// Where bike k goes: every 16 ft along the centre line (every 4th point, which
// lie 4 ft apart), alternately left and right of it; without a centre line, a grid.
Spot spot_for(const LayoutFile& centre, int k) {
  if (centre.points.count == 0) return {200 + 20 * float(k % 16), 200 + 30 * float(k / 16), 0, -1};
  const LayoutPoint& q = centre.points.data[(k * 4) % centre.points.count];
  Spot p = {q.x, q.z, q.dx, q.dz};
  float side = (k % 2 ? 3.0f : -3.0f);
  p.x += -p.dz * side;
  p.z += p.dx * side;
  return p;
}

void place_bikes(const Terrain& terrain, const LayoutFile& centre, int count, bool rolling) {
  for (int k = 0; k < count; ++k) {
    BikeState* bike = create_bike(k % 3 == 0 ? "cr125" : (k % 3 == 1 ? "crf250(2018)" : "crf450(2011)"), k, true, "1");
    Spot at = spot_for(centre, k);
    reset_bike(*bike);
    // The rest pose faces -z; turn it to face along the track.
    rotate_bike(*bike, 0, 1, 0, atan2f(-at.dx, -at.dz));
    offset_bike(*bike, at.x, terrain_height(terrain, at.x, at.z), at.z);
    lift_bike_clear_of_terrain(terrain, *bike);
    if (rolling) {
      // Forward at 25 ft/s with the wheels turning to match (their axles lie along x).
      float v = 25;
      for (dBodyID body : bike->bodies) dBodySetLinearVel(body, at.dx * v, 0, at.dz * v);
      const dReal* r = dBodyGetRotation(bike->bodies[body_frame]);
      dReal front = -v / (0.833333 + 0.333333), rear = -v / (0.75 + 0.333333);
      dBodySetAngularVel(bike->bodies[body_front_wheel], r[0] * front, r[4] * front, r[8] * front);
      dBodySetAngularVel(bike->bodies[body_rear_wheel], r[0] * rear, r[4] * rear, r[8] * rear);
    }
  }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void run(Terrain& terrain, const LayoutFile& centre, int count, bool rolling) {
  create_world();
  place_bikes(terrain, centre, count, rolling);
  int clock = 0;
  if (!rolling)
    for (; clock < 256; ++clock) {  // settle onto the suspension first
      bike_contacts_tic(terrain, clock);
      world_step();
      bike_steps_tic(terrain, clock, 0);
    }
  constexpr int measured = 256;
  double contacts = 0, step = 0, bikes = 0;
  for (int k = 0; k < measured; ++k, ++clock) {
    Clock::time_point t0 = Clock::now();
    bike_contacts_tic(terrain, clock);
    Clock::time_point t1 = Clock::now();
    world_step();
    Clock::time_point t2 = Clock::now();
    bike_steps_tic(terrain, clock, 0);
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
  char home[] = "/tmp/zq-bench-XXXXXX";  // so nothing in the user's home hides the stock data
  if (mkdtemp(home)) setenv("XDG_DATA_HOME", home, 1);
  if (!load_collision_shape("@generic_frame.shp")) {
    fprintf(stderr, "No stock collision shapes in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  Terrain terrain{};
  LayoutFile centre;
  if (load_terrain(terrain, "rabbithill", software_terrain_method)) {
    load_layout("rabbithill", centre);
    printf("Physics tic on the stock track, bikes along its centre line, 256 tics each\n");
  } else {
    make_rolling_terrain(terrain);
    printf("Physics tic on a generated 1024 ft terrain (no stock track), 256 tics each\n");
  }
  for (int count : {1, 40, 160})
    for (bool rolling : {false, true}) run(terrain, centre, count, rolling);
  free_layout(centre);
  free_terrain(terrain);
  free_collision_shapes();
  return 0;
}
