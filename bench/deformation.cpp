// Cost of terrain deformation in a physics tic: 40 and 160 bikes driven and
// braked in turns over a flat field of the stock track's loose dirt (the
// ground that ruts most), with erosion at "--erode 10" and with it off. The
// figures are ratios to the bare ODE world step measured in the same run;
// "tic on/off" compares whole tics (contacts, step, deformation, bike steps).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/deformation.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "stand_in.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/terrain_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Figures {
  double contacts, step, erosion, bikes;
  int queue;
};

Figures run(Terrain& terrain, int count, int rate) {
  create_world();
  reset_erosion_queue();
  for (int k = 0; k < count; ++k) {
    BikeState* bike = create_bike(k % 3 == 0 ? "cr125" : (k % 3 == 1 ? "crf250(2018)" : "crf450(2011)"), k, true, "1");
    float x = 30 + 120 * float(k % 8), z = 30 + 48 * float(k / 8);
    reset_bike(*bike);
    rotate_bike(*bike, 0, 1, 0, float(-M_PI / 2));
    offset_bike(*bike, x, 0, z);
    lift_bike_clear_of_terrain(terrain, *bike);
    for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 25, 0, 0);
  }
  bool braking[bike_slot_count] = {};
  Figures f = {};
  constexpr int warm_up = 256, measured = 512;
  for (int clock = 0; clock < warm_up + measured; ++clock) {
    for (int k = 0; k < count; ++k) {
      const dReal* v = dBodyGetLinearVel(g_bikes[k].bodies[body_frame]);
      float speed = float(sqrt(v[0] * v[0] + v[2] * v[2]));
      if (speed > 40) braking[k] = true;
      if (speed < 20) braking[k] = false;
      rider_stand_in(g_bikes[k], braking[k] ? -150 : 200);
    }
    Clock::time_point t0 = Clock::now();
    bike_contacts_tic(terrain, clock);
    Clock::time_point t1 = Clock::now();
    world_step();
    Clock::time_point t2 = Clock::now();
    terrain_erosion_tic(terrain, clock, rate, nullptr);
    Clock::time_point t3 = Clock::now();
    bike_steps_tic(terrain, clock, 0);
    Clock::time_point t4 = Clock::now();
    if (clock < warm_up) continue;
    f.contacts += seconds(t1 - t0) / measured;
    f.step += seconds(t2 - t1) / measured;
    f.erosion += seconds(t3 - t2) / measured;
    f.bikes += seconds(t4 - t3) / measured;
  }
  f.queue = g_erosion_queue.count;
  destroy_world();
  return f;
}

}  // namespace

int main() {
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 0);
  char home[] = "/tmp/zq-bench-XXXXXX";
  if (mkdtemp(home)) setenv("XDG_DATA_HOME", home, 1);
  if (!load_collision_shape("@generic_frame.shp")) {
    fprintf(stderr, "No stock collision shapes in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  Terrain stock{};
  if (!load_terrain(stock, "rabbithill", software_terrain_method)) {
    fprintf(stderr, "No stock track in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  int dirt = 0;
  for (int s = 0; s < stock.surface_count; ++s)
    if (strcmp(stock.surfaces[s].name, "dirt") == 0) dirt = s;
  // A flat field of loose dirt as large as the stock track.
  Terrain field{};
  allocate_terrain(field, 9, 1, -10, 10);
  for (int k = 0; k < field.grid_size * field.grid_size; ++k) field.heights[k] = 0;
  remember_loaded_heights(field);
  field.surfaces = stock.surfaces;
  field.surface_count = stock.surface_count;
  size_t cells = size_t(1) << (2 * field.level);
  field.tilemap = static_cast<uint8_t*>(allocate_or_die(cells));
  memset(field.tilemap, dirt, cells);

  printf("Deformation in the physics tic: bikes driven and braked over loose dirt, 512 tics after 256\n");
  for (int count : {40, 160}) {
    // Each twice, alternating, keeping the faster: a shared machine adds noise.
    Figures off = run(field, count, 0), on = run(field, count, 10 * 1024);
    Figures off2 = run(field, count, 0), on2 = run(field, count, 10 * 1024);
    if (off2.contacts + off2.step + off2.bikes < off.contacts + off.step + off.bikes) off = off2;
    if (on2.contacts + on2.step + on2.erosion + on2.bikes < on.contacts + on.step + on.erosion + on.bikes) on = on2;
    double tic_off = off.contacts + off.step + off.bikes;
    double tic_on = on.contacts + on.step + on.erosion + on.bikes;
    printf("%4d bikes  deformation %7.1f us/tic = %.3f x ODE step (%7.1f us)  queue %5d  tic on/off %.3f  tic/step on %.2f off %.2f\n",
           count, on.erosion * 1e6, on.erosion / on.step, on.step * 1e6, on.queue, tic_on / tic_off, tic_on / on.step,
           tic_off / off.step);
  }
  field.surfaces = nullptr;
  field.surface_count = 0;
  release(field.tilemap);
  field.tilemap = nullptr;
  release_terrain(field);
  free_terrain(stock);
  free_collision_shapes();
  return 0;
}
