// Bikes and riders drawn on the stock track: where they cover the screen, the
// rider's hands and feet, roost from a spinning wheel, ghosts.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/messages.h"
#include "core/options.h"
#include "data/files.h"
#include "data/settings.h"
#include "gl_window.h"
#include "graphics/bike_graphics.h"
#include "graphics/frame.h"
#include "graphics/models.h"
#include "graphics/rider_pose.h"
#include "graphics/roost.h"
#include "graphics/text.h"
#include "race/session.h"
#include "recording/history.h"
#include "graphics/textures.h"
#include "scene_fixture.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/crashes.h"
#include "sim/physics_tic.h"
#include "sim/world.h"
#include "track/billboard.h"
#include "track/layout.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Every frame is drawn and read back at this size; changed_pixels clips to it and project scales
// to it.
const int W = 320, H = 240;

// Each test gets fonts, a physics world, bike graphics and the rabbithill track with its centre
// layout; SetUp stops early when the base fixture skips, and TearDown then frees only the layout
// and the hooks.
struct BikeScene : SceneFixture {
  LayoutFile centre;
  void SetUp() override {
    SceneFixture::SetUp();
    if (IsSkipped()) return;
    load_fonts();
    ASSERT_TRUE(create_world());
    install_bike_graphics();
    ASSERT_TRUE(scan_tracks());
    snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
    ASSERT_TRUE(load_track());
    clear_roost();
    ASSERT_TRUE(load_layout("rabbithill", centre));
    ASSERT_GT(centre.points.count, 100);
  }
  void TearDown() override {
    free_layout(centre);
    if (!IsSkipped()) {
      destroy_world();
      free_track();
      free_track_list();
      clear_roost();
      free_fonts();
    }
    // Reset whether or not the test was skipped, so no hooks stay set for the next test.
    g_bike_graphics_hooks = {};
    SceneFixture::TearDown();
  }
  const LayoutPoint& at(float s) { return *layout_point_from(centre, s); }
  // A bike on the centre line at s, shifted sideways, facing along the track.
  BikeState* place(int slot, const char* model, float s, float across, const char* number = "7") {
    const LayoutPoint& p = at(s);
    // (-dz, dx) is the track direction turned a quarter turn in the ground plane, so across moves
    // straight sideways: with dx = 1, dz = 0 and across = 3, z grows by 3 and x stays put.
    float x = p.x - p.dz * across, z = p.z + p.dx * across;
    BikeState* bike = create_bike(model, slot, true, number);
    if (!bike) return nullptr;
    rotate_bike(*bike, 0, 1, 0, atan2f(-p.dx, -p.dz));
    // Set at the ground height of that spot, then lifted so no part starts inside the terrain.
    offset_bike(*bike, x, terrain_height(g_terrain, x, z), z);
    lift_bike_clear_of_terrain(g_terrain, *bike);
    return bike;
  }
  void settle(int tics) {
    // One tic in the order every test here uses: contacts for this clock, the world step, then the
    // bikes' own per-tic step.
    for (int clock = 0; clock < tics; ++clock) {
      bike_contacts_tic(g_terrain, clock);
      world_step();
      bike_steps_tic(g_terrain, clock, 0);
    }
  }
  std::vector<uint8_t> frame(ViewMode mode, int slot) {
    view.view = mode;
    view.viewed_slot = slot;
    draw_view(view, W, H);
    // glFinish makes the read-back see the finished frame.
    glFinish();
    return read_back(W, H);
  }
  // Window pixel of a world point through the last drawn camera; false behind the eye.
  bool project(const float p[3], float* px, float* py) {
    const Camera& c = g_frame.camera;
    // The offset goes into camera space through the transpose of the stored rotation, because each
    // dot product uses a column.
    float d[3] = {p[0] - c.eye[0], p[1] - c.eye[1], p[2] - c.eye[2]};
    float x = d[0] * c.rotation[0] + d[1] * c.rotation[3] + d[2] * c.rotation[6];
    float y = d[0] * c.rotation[1] + d[1] * c.rotation[4] + d[2] * c.rotation[7];
    float z = d[0] * c.rotation[2] + d[1] * c.rotation[5] + d[2] * c.rotation[8];
    // The camera looks along its -z, so points behind the eye or within 0.1 of it are rejected.
    if (z >= -0.1f) return false;
    *px = (x / -z / g_frame.half_width + 1) * 0.5f * float(W);
    *py = (1 - (y / -z / g_frame.half_height + 1) * 0.5f) * float(H);
    return true;
  }
};

int changed_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  // The box is half-open and clipped to the frame, so a box partly off screen counts only real
  // pixels.
  for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(W, x1); ++x) {
      size_t k = (size_t(y) * W + size_t(x)) * 3;
      // Bytes promote to int, so differences can be negative; a pixel counts when its summed RGB
      // difference exceeds 30.
      if (std::abs(a[k] - b[k]) + std::abs(a[k + 1] - b[k + 1]) + std::abs(a[k + 2] - b[k + 2]) > 30) ++n;
    }
  return n;
}

void body_position(const BikeState& bike, BikeBody b, float out[3]) {
  // ODE returns dReal, which is converted here to the floats that the projection uses.
  const dReal* p = dBodyGetPosition(bike.bodies[b]);
  for (int k = 0; k < 3; ++k) out[k] = float(p[k]);
}

}  // namespace

TEST_F(BikeScene, ABikeAtRestCoversItsBodiesWithTheWheelsOnTheWheelBodies) {
  BikeState* bike = place(0, "crf450(2018)", 20, 0);
  ASSERT_NE(bike, nullptr);
  // 128 tics let the bike come to rest on its suspension before it is drawn.
  settle(128);
  view.orbit_angle = 1.3f;
  view.orbit_distance = 14;
  view.orbit_height = 3;
  std::vector<uint8_t> with = frame(ViewMode::orbit, 0);
  keep_picture("bike-orbit", with, W, H);
  // Hiding the bike and redrawing from the same camera leaves only the bike's pixels different;
  // the bike is unhidden for later frames.
  g_bike_graphics[0].hidden = true;
  std::vector<uint8_t> without = frame(ViewMode::orbit, 0);
  g_bike_graphics[0].hidden = false;
  // Every body's centre, and the top and front of each wheel, lie on drawn bike pixels.
  for (int b = 0; b < bike_body_count; ++b) {
    float p[3], x, y;
    body_position(*bike, BikeBody(b), p);
    ASSERT_TRUE(project(p, &x, &y)) << b;
    EXPECT_GT(changed_pixels(with, without, int(x) - 3, int(y) - 3, int(x) + 4, int(y) + 4), 10) << "body " << b;
  }
  const BikeType& type = type_of(*bike);
  for (BikeBody wheel : {body_front_wheel, body_rear_wheel}) {
    // Rim plus tyre radius, less 0.1, so the point lands on the tyre rather than on the edge of
    // its outline.
    float reach = (wheel == body_front_wheel ? type.front_rim_radius + type.front_tire_radius
                                             : type.rear_rim_radius + type.rear_tire_radius) - 0.1f;
    const float rim[2][3] = {{0, reach, 0}, {0, 0, -reach}};
    for (const float* local : rim) {
      dVector3 w;
      dBodyGetRelPointPos(bike->bodies[wheel], local[0], local[1], local[2], w);
      float p[3] = {float(w[0]), float(w[1]), float(w[2])}, x, y;
      ASSERT_TRUE(project(p, &x, &y));
      EXPECT_GT(changed_pixels(with, without, int(x) - 2, int(y) - 2, int(x) + 3, int(y) + 3), 4) << "wheel " << wheel;
    }
  }
  // Outside the bike (well above the rider) nothing changes.
  float frame_p[3], x, y;
  body_position(*bike, body_frame, frame_p);
  frame_p[1] += 9;
  ASSERT_TRUE(project(frame_p, &x, &y));
  EXPECT_EQ(changed_pixels(with, without, int(x) - 5, int(y) - 5, int(x) + 6, int(y) + 6), 0);
}

TEST_F(BikeScene, RiderOrbitAndTvViewsShowTheField) {
  const char* models[] = {"cr125", "kx250f(2018)", "yz450f(2016)", "450sxf(2018)", "rmz250(2013)", "fc450(2018)",
                          "crf250(2018)", "rs50kx"};
  int n = 0;
  for (const char* model : models) {
    char number[16];
    snprintf(number, sizeof number, "%d", 11 + n * 7);
    // Bikes stand in pairs side by side: n / 2 steps 9 along from 30 and n % 2 alternates 3.5 to
    // either side; e.g. n = 3 sits at 39, 3.5 across, numbered 32.
    ASSERT_NE(place(n, model, 30 + float(n / 2) * 9, float(n % 2) * 7 - 3.5f, number), nullptr);
    ++n;
  }
  settle(96);
  view.orbit_angle = 2.2f;
  view.orbit_distance = 22;
  view.orbit_height = 6;
  std::vector<uint8_t> orbit = frame(ViewMode::orbit, 0);
  keep_picture("field-orbit", orbit, W, H);
  std::vector<uint8_t> rider = frame(ViewMode::rider, 1);
  keep_picture("field-rider", rider, W, H);
  // The TV view: a free camera beside the straight looking at the field.
  const LayoutPoint& p = at(40);
  frame(ViewMode::tv_camera, 0);  // places the free camera for this ground first
  g_free_camera.placed = true;
  // 25 to the side of the point and 10 back along the track, 6 above the ground under the point.
  g_free_camera.position[0] = p.x - p.dz * 25 - p.dx * 10;
  g_free_camera.position[1] = terrain_height(g_terrain, p.x, p.z) + 6;
  g_free_camera.position[2] = p.z + p.dx * 25 - p.dz * 10;
  // Yaw aims the camera from its position at the point, and a small negative pitch tilts it down
  // onto the field.
  g_free_camera.yaw = atan2f(p.x - g_free_camera.position[0], p.z - g_free_camera.position[2]);
  g_free_camera.pitch = -0.15f;
  std::vector<uint8_t> tv = frame(ViewMode::tv_camera, 0);
  keep_picture("field-tv", tv, W, H);
  for (int slot = 0; slot < n; ++slot) g_bike_graphics[slot].hidden = true;
  std::vector<uint8_t> empty_rider = frame(ViewMode::rider, 1);
  // Hiding every bike must change more than a fiftieth of the rider view: 320 * 240 / 50 = 1536
  // pixels.
  EXPECT_GT(changed_pixels(rider, empty_rider, 0, 0, W, H), W * H / 50);
}

TEST_F(BikeScene, HandsStayOnTheBarsAndFeetOnThePegsWhileRiding) {
  BikeState* bike = place(0, "kx250f(2018)", 20, 0);
  ASSERT_NE(bike, nullptr);
  settle(64);
  const BikeType& type = type_of(*bike);
  RiderJoints bind;
  rider_bind_pose(type, bind);
  float worst_hand = 0, worst_foot = 0;
  for (int clock = 0; clock < 256; ++clock) {
    // Push the bike along and steer a little; the rider rides on his springs.
    const dReal* q = dBodyGetRotation(bike->bodies[body_frame]);
    // q[2] and q[10] are the world x and z of the frame's local z axis in ODE's 3x4 rotation, so
    // the push is horizontal along local -z.
    dBodyAddForce(bike->bodies[body_frame], -q[2] * 400, 0, -q[10] * 400);
    // A steering torque about world y that swings with period 2π/0.05, about 126 tics.
    dBodyAddTorque(bike->bodies[body_fork_upper], 0, 20 * sinf(float(clock) * 0.05f), 0);
    bike_contacts_tic(g_terrain, clock);
    world_step();
    bike_steps_tic(g_terrain, clock, 0);
    // Joints are checked on every 8th tic, 32 times in all.
    if (clock % 8) continue;
    float p[3], R[9], grips[2][3], pegs[2][3];
    body_position(*bike, body_rider, p);
    const dReal* r = dBodyGetRotation(bike->bodies[body_rider]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R[3 * i + j] = float(r[4 * i + j]);
    for (int side = 0; side < 2; ++side) {
      dVector3 w;
      // Grips are in the upper fork's frame, so they follow the steering into world space.
      dBodyGetRelPointPos(bike->bodies[body_fork_upper], type.pose.grips[side][0], type.pose.grips[side][1],
                          type.pose.grips[side][2], w);
      for (int k = 0; k < 3; ++k) grips[side][k] = float(w[k]);
    }
    rider_foot_points(*bike, pegs);  // where the simulation puts the feet
    RiderJoints world;
    // The pose is solved from the rider body and the grip and peg targets; hands and feet must
    // land within 0.01 of those targets.
    rider_world_joints(type, p, R, grips, pegs, world);
    for (int side = 0; side < 2; ++side) {
      auto gap = [](const float* a, const float* b) {
        return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
      };
      worst_hand = std::max(worst_hand, gap(world.hand[side], grips[side]));
      worst_foot = std::max(worst_foot, gap(world.foot[side], pegs[side]));
    }
  }
  const dReal* v = dBodyGetLinearVel(bike->bodies[body_frame]);
  EXPECT_GT(sqrt(v[0] * v[0] + v[2] * v[2]), 5.0);  // it did ride
  EXPECT_LT(worst_hand, 0.01f);
  EXPECT_LT(worst_foot, 0.01f);
  // The drawn frame shows the rider (not hidden) on the moving bike.
  view.orbit_angle = 1.57f;
  view.orbit_distance = 12;
  view.orbit_height = 2;
  std::vector<uint8_t> rgb = frame(ViewMode::orbit, 0);
  keep_picture("riding", rgb, W, H);
}

TEST_F(BikeScene, RoostFliesBehindASpinningRearWheelOnDirtAndNotOnGrass) {
  // A high emission frequency and a fixed seed give plenty of particles, the same ones each run.
  g_options.roost_frequency = 1000;
  std::mt19937 random(3);
  const char* places[] = {"dirt", "grass"};
  for (int k = 0; k < 2; ++k) {
    // On the centre line (dirt), then well beside the track (grass).
    BikeState* bike = place(k, "yz250(2012)", 60, k == 0 ? 0 : 45);
    ASSERT_NE(bike, nullptr);
    settle(64);
    clear_roost();
    int most = 0;
    for (int clock = 64; clock < 96; ++clock) {
      const dReal* q = dBodyGetRotation(bike->bodies[body_rear_wheel]);
      // Each tic, before the contacts, this forces a spin of 60 the negative way about the wheel's
      // local x axis, which is the first column of its rotation.
      dBodySetAngularVel(bike->bodies[body_rear_wheel], -60 * q[0], -60 * q[4], -60 * q[8]);
      bike_contacts_tic(g_terrain, clock);
      emit_roost(*bike, g_terrain, clock, g_options.roost_frequency, random);
      world_step();
      bike_steps_tic(g_terrain, clock, 0);
      update_roost(g_terrain);
      // Peak count of live particles over the 32 spinning tics.
      most = std::max(most, active_roost_count());
    }
    // The surface under the rear wheel tells whether the ground there makes roost at all.
    const SurfaceType& ground = surface_type_at(g_terrain, float(dBodyGetPosition(bike->bodies[body_rear_wheel])[0]),
                                                float(dBodyGetPosition(bike->bodies[body_rear_wheel])[2]));
    if (k == 0) {
      EXPECT_NE(ground.roost[0].kind, roost_disabled);
      EXPECT_GT(most, 20) << places[k];
      // Seen from beside, particles show behind the rear wheel.
      view.orbit_angle = 1.57f;
      view.orbit_distance = 14;
      view.orbit_height = 2;
      view.viewed_slot = k;
      std::vector<uint8_t> with = frame(ViewMode::orbit, k);
      keep_picture("roost", with, W, H);
      Billboard* slots = roost_billboards();
      float behind = 0;
      int counted = 0;
      float rear[3], front[3];
      body_position(*bike, body_rear_wheel, rear);
      body_position(*bike, body_front_wheel, front);
      // Points from the front wheel to the rear wheel in the ground plane; it is left unnormalised
      // because only the sign of the average matters.
      float back[3] = {rear[0] - front[0], 0, rear[2] - front[2]};
      for (int s = 0; s < roost_pool_size; ++s) {
        // Slots without a texture are unused.
        if (!slots[s].texture) continue;
        // Positive when the particle lies past the rear axle, away from the front wheel.
        behind += (slots[s].x - rear[0]) * back[0] + (slots[s].z - rear[2]) * back[2];
        ++counted;
      }
      ASSERT_GT(counted, 0);
      EXPECT_GT(behind / float(counted), 0);  // on average behind the rear axle
      clear_roost();
      std::vector<uint8_t> without = frame(ViewMode::orbit, k);
      // With the particles cleared, the same view must differ in more than 20 pixels.
      EXPECT_GT(changed_pixels(with, without, 0, 0, W, H), 20);
      destroy_bike(*bike);
    } else {
      EXPECT_EQ(ground.roost[0].kind, roost_disabled) << "not grass beside the track";
      EXPECT_EQ(most, 0) << places[k];
    }
  }
}

TEST_F(BikeScene, NumberPlatesTakeTheirColoursFromThePaintClampedToRange) {
  float background[3] = {9, 9, 9}, foreground[3] = {9, 9, 9};
  // Text without directives reports false.
  EXPECT_FALSE(plate_colours("no directives", background, foreground));
  // Components clamp to 0..1 and nan becomes 0: 2 gives 1, while -1 and nan give 0.
  EXPECT_TRUE(plate_colours("[numberbackground:2,-1,nan][numberforeground:0.25,0.5,0.75]", background, foreground));
  EXPECT_FLOAT_EQ(background[0], 1);
  EXPECT_FLOAT_EQ(background[1], 0);
  EXPECT_FLOAT_EQ(background[2], 0);
  EXPECT_FLOAT_EQ(foreground[2], 0.75f);
  // The stock paint of a 250f: black plate, white digits, painted from the numbers font.
  BikeState* bike = place(0, "crf250(2018)", 20, 0, "42");
  ASSERT_NE(bike, nullptr);
  const BikeGraphics& g = g_bike_graphics[0];
  ASSERT_TRUE(g.made);
  EXPECT_NE(g.plate, 0u);
  EXPECT_FLOAT_EQ(g.plate_background[0], 0.05f);
  EXPECT_FLOAT_EQ(g.plate_foreground[0], 1);
  // Static keeps the 128 by 128 RGB image, 49152 bytes, off the stack.
  static unsigned char rgb[128 * 128 * 3];
  paint_number_plate("42", g.plate_background, g.plate_foreground, rgb);
  int bright = 0, dark_corners = 0;
  for (int k = 0; k < 128 * 128; ++k) bright += rgb[3 * k] > 200 ? 1 : 0;
  // The four corner pixels of the 128 by 128 image.
  for (int k : {0, 127, 127 * 128, 128 * 128 - 1}) dark_corners += rgb[3 * k] < 30 ? 1 : 0;
  // White digits on black: between a twentieth and half of the pixels are bright.
  EXPECT_GT(bright, 128 * 128 / 20);
  EXPECT_LT(bright, 128 * 128 / 2);
  EXPECT_EQ(dark_corners, 4);
  // Every part of the bike has its model; the paint and gear came with it.
  for (int p = 0; p < bike_part_count; ++p) EXPECT_NE(g.parts[p], nullptr) << p;
  for (int s = 0; s < bike_texture_set_count; ++s) EXPECT_NE(g.textures[s].texture, 0u) << s;
  EXPECT_STREQ(texture_name(g.textures[set_rider].texture), "@gear_red.png");
}

TEST_F(BikeScene, TimeTrialGhostsFadeNearTheViewedBikeAndUncoveredReplaysAreHidden) {
  BikeState* rider = place(0, "cr125", 200, 0);
  BikeState* near_ghost = place(1, "cr125", 200, 3);
  BikeState* far_ghost = place(2, "cr125", 260, 0);
  ASSERT_TRUE(rider && near_ghost && far_ghost);
  // A replayed rider not simulated here, with no history at all.
  BikeState* uncovered = create_bike("cr125", 3, false, "9");
  ASSERT_TRUE(uncovered);
  clear_history(3);
  // g_race is global, so the slot kinds and the trial flag are saved here and put back at the end.
  int saved_kinds[max_slots];
  memcpy(saved_kinds, g_race.kind, sizeof saved_kinds);
  bool saved_trial = g_race.time_trial;
  g_race.kind[0] = rider_human;
  g_race.kind[1] = g_race.kind[2] = g_race.kind[3] = rider_replayed;

  float fades[bike_slot_count];
  g_race.time_trial = true;
  // Fades as seen from slot 0, the human rider.
  bike_fades(0, fades);
  EXPECT_FLOAT_EQ(fades[0], 1);
  EXPECT_FLOAT_EQ(fades[1], 0);  // 3 ft away: gone
  EXPECT_FLOAT_EQ(fades[2], 1);  // 60 ft away: whole
  EXPECT_FLOAT_EQ(fades[3], 0);  // nothing recorded covers the clock

  // In a played race the same riders are plain replays, drawn whole.
  g_race.time_trial = false;
  bike_fades(0, fades);
  EXPECT_FLOAT_EQ(fades[1], 1);
  EXPECT_FLOAT_EQ(fades[2], 1);
  EXPECT_FLOAT_EQ(fades[3], 0);

  memcpy(g_race.kind, saved_kinds, sizeof g_race.kind);
  g_race.time_trial = saved_trial;
  // All four bikes are removed so the next test starts with empty slots.
  for (int slot = 0; slot < 4; ++slot) destroy_bike(g_bikes[slot]);
}
