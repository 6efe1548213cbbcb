// The physics tic on the stock track for 1, 40 and 160 bikes resting, riding
// and in a pack that touches, on one thread and on every core: our whole tic
// beside the bare ODE step of our own bodies and joints inside it, with what
// our own code (contacts and bike steps) costs as a share of that step; the
// terrain pass with and without the height bounds; then batch races of 40
// and 160 robots as a multiple of real time.
// Usage: bench_physics [batch seconds past the gate drop, default 20]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/tic.h"
#include "core/batch.h"
#include "core/links.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "platform/workers.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/drivetrain.h"
#include "sim/physics_tic.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/layout.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/track.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// This thread's processor time: on a machine shared with other work, the
// single-thread comparisons stay fair.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum Scene { resting, riding, pack };
const char* const scene_names[] = {"resting", "riding", "pack"};

void apply_setup(BikeState& bike) {
  static BikeSetup setup;
  static bool made = false;
  if (!made) {
    setup_defaults(setup);
    setup.arcade.chosen = 0;
    made = true;
  }
  apply_bike_settings(bike, setup, 0);
  bike.flags |= flag_auto_shift;
}

void controls(int count, Scene scene, int clock) {
  if (scene == resting) return;
  for (int k = 0; k < count; ++k) {
    BikeState& bike = g_bikes[k];
    // Riders open the throttle part way and weave gently; the pack leans
    // on its neighbours at a crawl.
    float steer = scene == riding ? 0.3f * sinf(float(clock + 37 * k) * 0.01f) : 0.2f * (k % 2 ? 1 : -1);
    set_throttle(bike, scene == riding ? 0.5f : 0.15f);
    set_clutch(bike, 1);
    set_front_brake(bike, 0);
    set_rear_brake(bike, 0);
    set_steer(bike, steer);
    shift(bike, 0);
  }
}

// Bike k's place: along the centre line every 16 ft, alternately 3 ft left
// and right of it; in the pack, rows of 8 bikes 2.5 ft apart side by side
// (handlebars overlap) and 6 ft apart front to back, from the first point.
void place(Terrain& terrain, const LayoutFile& centre, int k, Scene scene, float& x, float& z, float& dx,
           float& dz) {
  const LayoutPoint* points = centre.points.data;
  int n = centre.points.count;
  if (n == 0) {
    x = 200 + 20 * float(k % 16), z = 200 + 30 * float(k / 16), dx = 0, dz = -1;
    return;
  }
  if (scene == pack) {
    const LayoutPoint& q = points[0];
    dx = q.dx, dz = q.dz;
    float across = (float(k % 8) - 3.5f) * 2.5f, back = -6.0f * float(k / 8);
    x = q.x + dx * back - dz * across;
    z = q.z + dz * back + dx * across;
    return;
  }
  const LayoutPoint& q = points[(k * 4) % n];
  float side = k % 2 ? 3.0f : -3.0f;
  x = q.x - q.dz * side, z = q.z + q.dx * side, dx = q.dx, dz = q.dz;
}

struct TicCost {
  double tic, step, touching;
};

TicCost measure(Terrain& terrain, const LayoutFile& centre, int count, Scene scene, int threads) {
  create_world();
  set_physics_threads(threads);
  static const char* models[] = {"cr125", "yz250f(2017)", "crf450(2018)", "cr250(2007)"};
  for (int k = 0; k < count; ++k) {
    BikeState* bike = create_bike(models[k % 4], k, true, "1");
    float x, z, dx, dz;
    place(terrain, centre, k, scene, x, z, dx, dz);
    rotate_bike(*bike, 0, 1, 0, atan2f(-dx, -dz));
    offset_bike(*bike, x, terrain_height(terrain, x, z), z);
    lift_bike_clear_of_terrain(terrain, *bike);
    apply_setup(*bike);
    if (scene == riding) {
      float v = 25;
      for (dBodyID body : bike->bodies) dBodySetLinearVel(body, dx * v, 0, dz * v);
    }
  }
  int clock = 0;
  auto tic = [&] {
    bike_contacts_tic(terrain, clock);
    world_step();
    bike_steps_tic(terrain, clock, 0);
  };
  for (; clock < 256; ++clock) controls(count, scene, clock), tic();  // settle
  constexpr int measured = 256;
  double total = 0, step = 0;
  long touching = 0;
  for (int k = 0; k < measured; ++k, ++clock) {
    controls(count, scene, clock);
    Clock::time_point t0 = Clock::now();
    bike_contacts_tic(terrain, clock);
    Clock::time_point t1 = Clock::now();
    world_step();
    Clock::time_point t2 = Clock::now();
    bike_steps_tic(terrain, clock, 0);
    Clock::time_point t3 = Clock::now();
    total += seconds(t3 - t0);
    step += seconds(t2 - t1);
    for (int b = 0; b < count; ++b) touching += g_bikes[b].last_collision_tic == clock;
  }
  destroy_world();
  return {total / measured, step / measured, double(touching) / measured};
}

// The terrain pass alone on one thread, over the same poses, with and
// without the bounds, in processor time.
void terrain_pass(Terrain& terrain, const LayoutFile& centre, int count) {
  create_world();
  set_physics_threads(1);
  for (int k = 0; k < count; ++k) {
    BikeState* bike = create_bike("cr125", k, true, "1");
    float x, z, dx, dz;
    place(terrain, centre, k, resting, x, z, dx, dz);
    rotate_bike(*bike, 0, 1, 0, atan2f(-dx, -dz));
    offset_bike(*bike, x, terrain_height(terrain, x, z), z);
    lift_bike_clear_of_terrain(terrain, *bike);
  }
  for (int clock = 0; clock < 256; ++clock) {
    bike_contacts_tic(terrain, clock);
    world_step();
    bike_steps_tic(terrain, clock, 0);
  }
  double spent[2] = {0, 0};
  for (int round = 0; round < 64; ++round)
    for (int bounded = 0; bounded < 2; ++bounded) {
      g_contact_bounds = bounded;
      double t0 = thread_seconds();
      for (int k = 0; k < count; ++k) generate_bike_contacts(terrain, g_bikes[k]);
      spent[bounded] += thread_seconds() - t0;
      dJointGroupEmpty(g_physics.contact_group);
    }
  g_contact_bounds = true;
  printf("%4d bikes resting: terrain pass %8.1f us without the height bounds, %8.1f us with them (%.1fx)\n", count,
         spent[0] / 64 * 1e6, spent[1] / 64 * 1e6, spent[0] / spent[1]);
  destroy_world();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 1);
  char home[] = "/tmp/zq-bench-XXXXXX";  // so nothing in the user's home hides the stock data
  if (!mkdtemp(home)) return 1;
  setenv("XDG_DATA_HOME", home, 1);
  reset_data_directories();
  double batch_seconds = argc > 1 ? atof(argv[1]) : 20;
  if (!load_collision_shape("@generic_frame.shp")) {
    fprintf(stderr, "No stock collision shapes in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  Terrain terrain{};
  LayoutFile centre;
  if (!load_terrain(terrain, "rabbithill", software_terrain_method)) return 1;
  load_layout("rabbithill", centre);
  int cores = machine_cores();
  printf("Physics tic on the stock track, 256 tics each after 256 to settle; %d cores\n", cores);
  printf("%7s %8s %7s %10s %10s %10s %9s %9s\n", "threads", "bikes", "scene", "tic us", "ODE us", "own us", "own/ODE",
         "touching");
  for (int threads : {1, cores}) {
    for (int count : {1, 40, 160})
      for (Scene scene : {resting, riding, pack}) {
        if (count == 1 && scene == pack) continue;
        TicCost c = measure(terrain, centre, count, scene, threads);
        printf("%7d %8d %7s %10.1f %10.1f %10.1f %9.2f %9.1f\n", threads, count, scene_names[scene], c.tic * 1e6,
               c.step * 1e6, (c.tic - c.step) * 1e6, (c.tic - c.step) / c.step, c.touching);
        fflush(stdout);
      }
    if (cores == 1) break;
  }
  printf("\n");
  for (int count : {40, 160}) terrain_pass(terrain, centre, count);
  free_layout(centre);
  free_terrain(terrain);

  // Batch races: robots of mixed skill, to the gate drop and batch_seconds past it.
  if (!scan_tracks() || !create_world()) return 1;
  select_start_track("rabbithill");
  clear_bike_slots();
  link_batch_layers();
  auto report = std::make_unique<BatchReport>();
  printf("\nBatch race on rabbithill, %.0f s past the gate drop\n%7s %7s %10s %12s\n", batch_seconds, "threads",
         "robots", "race s", "x real time");
  for (int threads : {1, cores}) {
    set_physics_threads(threads);
    for (int robots : {40, 160}) {
      BatchSetup setup = {robots, 3, "Mixed", 1, int((15 + batch_seconds) / seconds_per_tic), false};
      auto start = Clock::now();
      if (!run_batch_race(setup, *report)) return 1;
      double wall = seconds(Clock::now() - start);
      double race = report->tics * seconds_per_tic;
      printf("%7d %7d %10.1f %12.2f\n", threads, robots, race, race / wall);
      fflush(stdout);
    }
    if (cores == 1) break;
  }
  free_race();
  free_bikes();
  destroy_world();
  free_track();
  free_track_list();
  unlink_layers();
  free_collision_shapes();
  return 0;
}
