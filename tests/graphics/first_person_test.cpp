// The first-person camera: where the eye sits on the rider body and where it looks.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/first_person.h"
#include "graphics/frame.h"
#include "graphics/rider_pose.h"
#include "sim/bike_types.h"

TEST(FirstPerson, EyeAndAxesFollowTheBodyPose) {
  const float low[3] = {0, 1, -0.5f}, high[3] = {0, 2, -0.5f};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Turned a quarter to the left: body x (right) is world -z, body z (back) world +x.
  const float yawed[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float s = std::sin(0.5235988f), c = std::cos(0.5235988f);
  struct Case {
    const char* what;
    const float* rotation;
    float height, angle;
    float eye[3];
    float forward[3];  // the camera's -z column
  } cases[] = {
      {"upright, low point, level", identity, 0, 0, {10, 21, 29.5f}, {0, 0, -1}},
      {"the high point", identity, 1, 0, {10, 22, 29.5f}, {0, 0, -1}},
      {"height clamped into 0 ... 1", identity, 3, 0, {10, 22, 29.5f}, {0, 0, -1}},
      {"tipped down 30 degrees", identity, 0.5f, 30, {10, 21.5f, 29.5f}, {0, -s, -c}},
      {"turned left", yawed, 0, 0, {9.5f, 21, 30}, {-1, 0, 0}},
      {"turned left and tipped down", yawed, 0, 30, {9.5f, 21, 30}, {-c, -s, 0}},
  };
  const float position[3] = {10, 20, 30};
  for (const Case& k : cases) {
    Camera camera = {};
    first_person_from_pose(camera, position, k.rotation, low, high, k.height, k.angle);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(camera.eye[i], k.eye[i], 1e-5) << k.what;
      EXPECT_NEAR(-camera.rotation[i * 3 + 2], k.forward[i], 1e-5) << k.what;
      // The right axis stays the body's.
      EXPECT_NEAR(camera.rotation[i * 3], k.rotation[i * 3], 1e-5) << k.what;
    }
  }
}

TEST(FirstPerson, TheEyeIsAboveAndAheadOfTheShouldersForEveryBikeClass) {
  for (const char* name : {"cr125", "crf450(2018)", "rs50kx"}) {
    int type = find_bike_type(name);
    ASSERT_GE(type, 0) << name;
    float low[3], high[3];
    first_person_eye_points(bike_types[type], low, high);
    RiderJoints bind;
    rider_bind_pose(bike_types[type], bind);
    float shoulders[3];
    for (int k = 0; k < 3; ++k) shoulders[k] = (bind.shoulder[0][k] + bind.shoulder[1][k]) / 2;
    EXPECT_GT(low[1], shoulders[1] + 0.3f) << name;
    EXPECT_LT(low[2], shoulders[2]) << name;  // ahead: the bike faces -z
    EXPECT_GT(high[1], low[1]) << name;
    EXPECT_NEAR(low[0], shoulders[0], 1e-4) << name;
  }
}
