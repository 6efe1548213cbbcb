// Riding figures: for one bike of each class, the time from rest to 30 and
// 60 mph and the top speed on flat hard-pack at full throttle with automatic
// shifting; then the cost of a tic with 1, 40 and 160 bikes ridden along the
// stock track (the full bike step), beside the bare ODE step inside it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/bike_setup.h"
#include "data/files.h"
#include "data/stream.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/drivetrain.h"
#include "sim/physics_tic.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "track/layout.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/terrain_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// One mile an hour in feet per second (5280 / 3600), so 30 * mph is 44 ft/s; frame_speed is
// compared against it, and the report prints top / mph beside the raw ft/s.
constexpr float mph = 1.4666666666666666f;  // ft/s

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Contacts, the world step, then the bike steps: the same three calls, in the same order, that
// tic_cost times one by one.
void tic(Terrain& terrain, int clock) {
  bike_contacts_tic(terrain, clock);
  world_step();
  bike_steps_tic(terrain, clock, 0);
}

// The rider's setup at its defaults, with the balancing steering controller.
void apply_setup(BikeState& bike) {
  // Built once and then shared by every bike that this run sets up.
  static BikeSetup setup;
  static bool made = false;
  if (!made) {
    setup_defaults(setup);
    // Choice 0 is what the heading printed in main reports as arcade off.
    setup.arcade.chosen = 0;
    made = true;
  }
  apply_bike_settings(bike, setup, 0);
}

// Every control is set again on each tic before the step; gear changes are left to shift(0) and,
// in tic_cost, to automatic shifting.
void ride(BikeState& bike, float throttle, float steer) {
  set_throttle(bike, throttle);
  set_clutch(bike, 1);
  set_front_brake(bike, 0);
  set_rear_brake(bike, 0);
  set_steer(bike, steer);
  shift(bike, 0);
}

// Settles the bike for 128 tics at zero throttle, then runs at full throttle for at most 128 * 60
// tics, noting when 30 and 60 mph are first reached and the highest speed seen.
void acceleration(Terrain& flat, const char* model) {
  create_world();
  BikeState* bike = create_bike(model, 0, true, "1");
  // Off the grid's axes: a bike standing exactly symmetric on exactly flat
  // ground can stall the solver's pivoting.
  rotate_bike(*bike, 0, 1, 0, 0.5f);
  offset_bike(*bike, 256, 0, 256);
  lift_bike_clear_of_terrain(flat, *bike);
  apply_setup(*bike);
  int clock = 0;
  for (; clock < 128; ++clock) ride(*bike, 0, 0), tic(flat, clock);  // settle
  int start = clock;
  double to30 = -1, to60 = -1;
  float last = 0, top = 0;
  for (; clock < start + 128 * 60; ++clock) {
    ride(*bike, 1, 0);
    tic(flat, clock);
    float s = frame_speed(*bike);
    // Speed is read after the tic, so the first full-throttle tic counts as one whole tic of time.
    double t = (clock + 1 - start) * seconds_per_tic;
    if (to30 < 0 && s >= 30 * mph) to30 = t;
    if (to60 < 0 && s >= 60 * mph) to60 = t;
    top = fmaxf(top, s);
    // Checked once every 128 tics (offsets 127, 255, ...); the run ends early at the first check
    // past 640 tics where the speed moved less than 0.01 ft/s since the previous check.
    if ((clock - start) % 128 == 127) {
      if (clock - start > 128 * 5 && fabsf(s - last) < 0.01f) break;
      last = s;
    }
  }
  char t30[16], t60[16];
  // A mark that was never reached prints as "-"; the unused argument is ignored.
  snprintf(t30, sizeof t30, to30 < 0 ? "-" : "%.2f s", to30);
  snprintf(t60, sizeof t60, to60 < 0 ? "-" : "%.2f s", to60);
  printf("%-14s %-5s  0-30 mph %8s  0-60 mph %8s  top %6.1f mph (%5.1f ft/s) in gear %d at %5.0f rpm%s\n", model,
         type_of(*bike).bike_class, t30, t60, top / mph, top, bike->gear + 1, engine_rpm(*bike),
         bike->crash_timer > 0 ? "  (crashed)" : "");
  destroy_world();
}

// A ground position and the direction a bike faces there.
struct Spot {
  float x, z, dx, dz;
};

void tic_cost(Terrain& terrain, const LayoutFile& centre, int count) {
  create_world();
  static const char* models[] = {"cr125", "yz250f(2017)", "crf450(2018)", "cr250(2007)"};
  for (int k = 0; k < count; ++k) {
    BikeState* bike = create_bike(models[k % 4], k, true, "1");
    Spot at = {200 + 20 * float(k % 16), 200 + 30 * float(k / 16), 0, -1};
    if (centre.points.count > 0) {
      // Bikes take every 4th centre-line point, wrapping around, so bike 3 stands at point 12.
      const LayoutPoint& q = centre.points.data[(k * 4) % centre.points.count];
      at = {q.x, q.z, q.dx, q.dz};
    }
    float side = k % 2 ? 3.0f : -3.0f;
    // Shifts the bike 3 ft along the perpendicular (-dz, dx), alternating sides; for heading (0,
    // -1), x moves by 3 or -3.
    at.x += -at.dz * side, at.z += at.dx * side;
    // The grid fallback's heading (0, -1) gives atan2(0, 1) = 0.
    rotate_bike(*bike, 0, 1, 0, atan2f(-at.dx, -at.dz));
    offset_bike(*bike, at.x, terrain_height(terrain, at.x, at.z), at.z);
    lift_bike_clear_of_terrain(terrain, *bike);
    apply_setup(*bike);
    bike->flags |= flag_auto_shift;
  }
  int clock = 0;
  auto controls = [&](int clock) {
    for (int k = 0; k < count; ++k) {
      // Riders open the throttle part way and weave gently.
      float steer = 0.3f * sinf(float(clock + 37 * k) * 0.01f);
      ride(g_bikes[k], 0.5f, steer);
    }
  };
  // 256 untimed tics, so the timed tics start from bikes already under way.
  for (; clock < 256; ++clock) controls(clock), tic(terrain, clock);
  constexpr int measured = 256;
  double contacts = 0, step = 0, bikes = 0;
  // Each phase is timed separately; the sums are divided by measured to give microseconds per tic.
  for (int k = 0; k < measured; ++k, ++clock) {
    controls(clock);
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
  int crashed = 0;
  for (int k = 0; k < count; ++k) crashed += g_bikes[k].crash_timer > 0;
  // tic/step compares the whole tic with the ODE step alone; own/step leaves that step out.
  double total = contacts + step + bikes;
  printf("%4d bikes riding  tic %8.1f us  (contacts %7.1f, bike steps %7.1f)  ODE step %8.1f us  tic/step %.2f  "
         "own/step %.2f  crashed %d\n",
         count, total / measured * 1e6, contacts / measured * 1e6, bikes / measured * 1e6, step / measured * 1e6,
         total / step, (contacts + bikes) / step, crashed);
  destroy_world();
}

}  // namespace

int main() {
  // Overwrite 0 keeps a ZQ_HOME the caller already set.
  setenv("ZQ_HOME", ZQ_BENCH_GAME_DIR, 0);
  char home[] = "/tmp/zq-bench-XXXXXX";  // so nothing in the user's home hides the stock data
  if (mkdtemp(home)) setenv("XDG_DATA_HOME", home, 1);
  // This shape doubles as the check that the stock data can be found at all.
  if (!load_collision_shape("@generic_frame.shp")) {
    fprintf(stderr, "No stock collision shapes in %s\n", getenv("ZQ_HOME"));
    return 1;
  }
  Terrain track{};
  // When this fails, stock is false and the flat ground stands in for the track everywhere below.
  bool stock = load_terrain(track, "rabbithill", software_terrain_method);

  // Flat ground covered by the stock track's hard-pack (the default surface without it).
  Terrain flat{};
  allocate_terrain(flat, 9, 1, -10, 10);
  for (int k = 0; k < flat.grid_size * flat.grid_size; ++k) flat.heights[k] = 0;
  remember_loaded_heights(flat);
  SurfaceType hardpack = default_surface();
  for (int k = 0; stock && k < track.surface_count; ++k)
    if (strcmp(track.surfaces[k].name, "hardpack") == 0) hardpack = track.surfaces[k];
  flat.surfaces = &hardpack;
  flat.surface_count = 1;

  printf("Full throttle from rest on flat %s, automatic shifting, the default setup (arcade off)\n",
         hardpack.name[0] ? hardpack.name : "ground");
  for (const char* model : {"rs50cr", "cr125", "yz250f(2017)", "cr250(2007)", "crf450(2018)"})
    acceleration(flat, model);

  LayoutFile centre;
  // Without the stock track, centre stays unloaded and tic_cost places bikes on its grid.
  if (stock) load_layout("rabbithill", centre);
  printf("\nTic cost with bikes ridden along %s, 256 tics each\n", stock ? "the stock track" : "a flat grid");
  for (int count : {1, 40, 160}) tic_cost(stock ? track : flat, centre, count);
  free_layout(centre);
  flat.surfaces = nullptr;
  flat.surface_count = 0;
  release_terrain(flat);
  free_terrain(track);
  free_collision_shapes();
  return 0;
}
