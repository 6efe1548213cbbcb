// The TV cameras' update, the automatic zoom and the keyed camera path.
#include <gtest/gtest.h>

#include <cmath>

#include "base/tic.h"
#include "graphics/cameras.h"
#include "track/lighting.h"

namespace {

constexpr float pi = 3.14159265358979f;
const float dt = float(seconds_per_tic);

TrackCamera at_origin() {
  TrackCamera c = {};
  c.fov = 90;
  return c;
}

}  // namespace

TEST(TrackCameraUpdate, ASelectedCameraLooksAtTheRiderAndTakesItsTurnRateOnlyWhenNotNegative) {
  const float p[3] = {30, 10, 40};
  const float zero[3] = {0, 0, 0};
  struct Case {
    float vx, vz;
    bool positive;
  };
  // Moving across the view to +x as seen from the camera turns the yaw up.
  for (const Case& k : {Case{20, -15, true}, Case{-20, 15, false}, Case{0, 0, true}}) {
    TrackCamera c = at_origin();
    c.yaw = 2, c.pitch = -1, c.yaw_rate = 5;
    const float v[3] = {k.vx, 0, k.vz};
    update_track_camera(c, true, 0, 0, p, v, true);
    float yaw = atan2f(30, 40), pitch = atan2f(10, 50);
    float ahead = atan2f(30 + k.vx * dt, 40 + k.vz * dt);
    float turn = (ahead - yaw) / dt;
    float rate = k.positive ? turn : 0;
    EXPECT_NEAR(c.yaw_rate, rate, 1e-3) << k.vx;
    EXPECT_NEAR(c.yaw, yaw + dt * rate, 1e-5) << k.vx;
    EXPECT_NEAR(c.pitch, pitch, 1e-4) << k.vx;
  }
  (void)zero;
}

TEST(TrackCameraUpdate, FreeLookWithoutInputStopsTurningAfterAboutAThirdOfASecond) {
  TrackCamera c = at_origin();
  c.yaw_rate = 1;
  const float zero[3] = {0, 0, 0};
  update_track_camera(c, false, 0, 0, zero, zero, false);
  EXPECT_NEAR(c.yaw_rate, 1 - pi * dt, 1e-6);
  int tics = 1;
  while (c.yaw_rate > 0 && tics < 1000) update_track_camera(c, false, 0, 0, zero, zero, false), ++tics;
  EXPECT_NEAR(tics * dt, 1 / pi, 2 * dt);
  EXPECT_EQ(c.yaw_rate, 0);
  // Steering at full deflection settles at 3 pi / 8 per second.
  for (int k = 0; k < 256; ++k) update_track_camera(c, false, 1, 0, zero, zero, false);
  EXPECT_NEAR(c.yaw_rate, 3 * pi / 8, 1e-5);
  // Pitch stops at straight up.
  for (int k = 0; k < 2000; ++k) update_track_camera(c, false, 0, 1, zero, zero, false);
  EXPECT_FLOAT_EQ(c.pitch, pi / 2);
  EXPECT_GE(c.yaw, -pi);
  EXPECT_LE(c.yaw, pi);
}

TEST(TrackCameraUpdate, AutomaticZoomFillsTheViewAndNeverFolds) {
  EXPECT_NEAR(auto_fov(10, 10), 90, 1e-4);
  // At distance 0 the full angle would be a half turn.
  EXPECT_FLOAT_EQ(auto_fov(10, 0), max_camera_fov);
  EXPECT_FLOAT_EQ(auto_fov(0.001f, 1e6f), min_camera_fov);

  TrackCamera c = at_origin();
  c.auto_size = 10;
  const float p[3] = {0, 0, 10}, v[3] = {0, 0, 0};
  c.fov = 40;
  update_track_camera(c, true, 0, 0, p, v, false);
  EXPECT_NEAR(c.fov, 40 + dt * (2 * 50 + 1), 1e-4);  // moving toward 90
  update_track_camera(c, true, 0, 0, p, v, true);
  EXPECT_NEAR(c.fov, 90, 1e-4);
  const float on_top[3] = {0, 0, 0};
  update_track_camera(c, true, 0, 0, on_top, v, true);
  EXPECT_FLOAT_EQ(c.fov, max_camera_fov);
  EXPECT_TRUE(std::isfinite(c.yaw) && std::isfinite(c.pitch));
}

TEST(KeyedCameraPath, KeysHoldAtTheEndsAndInterpolateBetween) {
  FreeCamera f = {true, {0, 10, 0}, 0.5f, -0.2f};
  CameraKey keys[3] = {free_camera_key(f, 60, 100), {}, {}};
  f.position[0] = 100, f.yaw = 1.0f;
  keys[1] = free_camera_key(f, 80, 200);
  f.position[0] = 200, f.yaw = 1.5f;
  keys[2] = free_camera_key(f, 90, 300);
  float position[3], rotation[4], fov;
  keyed_camera_at(keys, 3, 50, position, rotation, &fov);
  EXPECT_EQ(position[0], 0);
  EXPECT_EQ(fov, 60);
  keyed_camera_at(keys, 3, 400, position, rotation, &fov);
  EXPECT_EQ(position[0], 200);
  keyed_camera_at(keys, 3, 150, position, rotation, &fov);
  // The first key has no key before it: the path leaves it from rest, so
  // halfway in time it has covered 3/8 of the way (tangent 0 there, 100 at the next).
  EXPECT_NEAR(position[0], 37.5f, 1e-3);
  EXPECT_NEAR(fov, 70, 1e-4);
  float length = sqrtf(rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] +
                       rotation[3] * rotation[3]);
  EXPECT_NEAR(length, 1, 1e-5);
  // A key equal to the tic is passed: the segment after it starts there.
  keyed_camera_at(keys, 3, 200, position, rotation, &fov);
  EXPECT_NEAR(position[0], 100, 1e-4);
  EXPECT_NEAR(fov, 80, 1e-4);
}

TEST(KeyedCameraPath, AKeyShowsExactlyTheFreeCamerasView) {
  for (float yaw : {0.0f, 0.7f, -2.5f, 3.0f})
    for (float pitch : {0.0f, -0.4f, 1.2f}) {
      FreeCamera f = {true, {1, 2, 3}, yaw, pitch};
      CameraKey key = free_camera_key(f, 70, 0);
      Camera from_key = {}, free = {};
      camera_from_key(from_key, key.position, key.rotation, key.fov);
      camera_from_angles(free, f.position, yaw, pitch);
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(from_key.rotation[k], free.rotation[k], 1e-5) << yaw << " " << pitch;
    }
}
