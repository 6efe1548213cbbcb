// The robot riding controller: speed control, the start, following the path,
// the help when stuck, and a robot riding rabbithill on plain lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/tic.h"
#include "race/robot_control.h"
#include "race/robot_lines.h"
#include "race_fixture.h"
#include "robot_test_lines.h"
#include "sim/world.h"
#include "track/timing_gates.h"

TEST(RobotSpeedControl, ThrottleAndBrakesAroundTheTarget) {
  struct Case {
    float v;
    bool fallen;
    float throttle, brakes;
  } cases[] = {
      {18.5f, false, 1, 0},    // 0.5 ft/s below V - 1
      {19.5f, false, 0.5f, 0}, // 0.5 above
      {20.5f, false, 0, 0.5f}, // 1.5 above
      {23, false, 0, 1},
      {10, true, 0, 0},        // fallen: no throttle
  };
  for (const Case& c : cases) {
    SpeedControl s = ground_speed_control(c.v, 20, c.fallen, 2, 5000, 4000);
    EXPECT_FLOAT_EQ(s.throttle, c.throttle) << c.v;
    EXPECT_FLOAT_EQ(s.front_brake, c.brakes) << c.v;
    EXPECT_FLOAT_EQ(s.rear_brake, c.brakes) << c.v;
    EXPECT_FLOAT_EQ(s.clutch, 1) << c.v;
  }
  // In first gear the clutch follows the engine above the downshift speed.
  EXPECT_FLOAT_EQ(ground_speed_control(5, 20, false, 0, 3500, 4000).clutch, 0.5f);
  EXPECT_FLOAT_EQ(ground_speed_control(5, 20, false, 0, 2000, 4000).clutch, 0);
  EXPECT_FLOAT_EQ(ground_speed_control(NAN, 20, false, 1, 2000, 4000).throttle, 0);
}

TEST(RobotTurnRadius, StaysFiniteUprightStandingAndOnItsSide) {
  struct Case {
    float v, load, lean, radius;
  } cases[] = {
      {40, 1, 0, -1e5f},            // upright: the widest circle, not infinity
      {0, 1, 0.3f, 0},              // standing
      {40, 1, 0.5f, -40 * 40 / (32 * std::tan(0.5f))},  // leaning left turns left
      {40, 2, -0.5f, 40 * 40 / (64 * std::tan(0.5f))},
      {40, 1, float(M_PI / 2), 0},  // on its side
      {40, NAN, NAN, -1e5f},
  };
  for (const Case& c : cases) {
    float r = turn_radius(c.v, c.load, c.lean);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_LE(std::fabs(r), 1e5f);
    EXPECT_NEAR(r, c.radius, std::fabs(c.radius) * 1e-3f + 0.1f) << c.v << " " << c.lean;
  }
}

using RobotRiding = RaceFixture;

namespace {

const float choices[3] = {-4, 0, 4};

// A robot alone on rabbithill with plain lines and its path.
void start_robot(RaceFixture& f) {
  ASSERT_TRUE(f.start({slot_robot}));
  ASSERT_TRUE(plan_test_lines(45, choices, 3));
  g_bikes[0].robot.next_choice_tic = 0;
}

// Path points ahead of the chassis along its forward axis.
void path_ahead(BikeState& b, std::initializer_list<float> distances) {
  const dReal* p = dBodyGetPosition(b.bodies[body_frame]);
  const dReal* r = dBodyGetRotation(b.bodies[body_frame]);
  float fx = -float(r[2]), fz = -float(r[10]), l = std::hypot(fx, fz);
  vector_clear(b.robot.path);
  for (float d : distances) {
    LinePoint q = {float(p[0]) + fx / l * d, float(p[1]), float(p[2]) + fz / l * d, 20, 0};
    vector_append(b.robot.path, q);
  }
  b.robot.target = 0;
}

}  // namespace

TEST_F(RobotRiding, BlipsBeforeFiveSecondsThenWaitsAtFullThrottle) {
  start_robot(*this);
  BikeState& b = g_bikes[0];
  std::vector<float> throttle;
  std::vector<float> clutch, brake;
  int end = int(5.75 / seconds_per_tic);
  for (int k = 0; k < end; ++k) {
    race_tic();
    throttle.push_back(b.controls[throttle_control]);
    clutch.push_back(b.controls[clutch_control]);
    brake.push_back(b.controls[front_brake_control]);
  }
  ASSERT_GT(b.robot.path.count, 0);
  // Stretches of full throttle before 5 s, and the pauses between them.
  std::vector<std::pair<int, int>> blips;
  int five = int(5 / seconds_per_tic);
  for (int k = 0; k < five; ++k) {
    if (throttle[k] != 1) continue;
    int e = k;
    while (e < five && throttle[e] == 1) ++e;
    blips.push_back({k, e});
    k = e;
  }
  ASSERT_GE(blips.size(), 1u);
  const int tic_tolerance = 2;
  for (size_t i = 0; i < blips.size(); ++i) {
    int length = blips[i].second - blips[i].first;
    if (blips[i].second < five) {
      EXPECT_GE(length, 32 - tic_tolerance) << i;
      EXPECT_LE(length, 96 + tic_tolerance) << i;
    }
    if (i > 0) {
      int pause = blips[i].first - blips[i - 1].second;
      EXPECT_GE(pause, 256 - tic_tolerance) << i;
      EXPECT_LE(pause, 320 + tic_tolerance) << i;
    }
  }
  // After a pause ending between 5.125 and 5.5 s: full throttle, clutch out,
  // brakes on.
  int wait = -1;
  for (int k = five; k < end && wait < 0; ++k)
    if (throttle[k] == 1) wait = k;
  ASSERT_GE(wait, int(5.125 / seconds_per_tic));
  EXPECT_LE(wait, int(5.5 / seconds_per_tic) + 1);
  for (int k = wait; k < end; ++k) {
    EXPECT_EQ(throttle[k], 1) << k;
    EXPECT_EQ(clutch[k], 0) << k;
    EXPECT_EQ(brake[k], 1) << k;
  }
}

TEST_F(RobotRiding, TheTargetMovesOnWithinReach) {
  ASSERT_TRUE(start({slot_robot}));
  clear_robot_lines();
  BikeState& b = g_bikes[0];
  g_race.clock = g_race.gate_drop_tic + int(10 / seconds_per_tic);
  struct Case {
    int recovery;
    float distance;
    int target;
  } cases[] = {{0, 59, 1}, {0, 61, 0}, {1, 59, 1}, {3, 29, 1}, {3, 31, 0}};
  for (const Case& c : cases) {
    path_ahead(b, {c.distance, c.distance + 100, c.distance + 200});
    b.robot.recovery = c.recovery;
    b.robot.last_advance_tic = g_race.clock;
    robot_control(b);
    EXPECT_EQ(b.robot.target, c.target) << c.recovery << " " << c.distance;
    if (c.target == 1) {
      EXPECT_EQ(b.robot.recovery, c.recovery > 0 ? c.recovery - 1 : 0);
    }
  }
}

TEST_F(RobotRiding, AfterTwentySecondsWithoutProgressTheBikeIsLifted) {
  ASSERT_TRUE(start({slot_robot}));
  clear_robot_lines();
  BikeState& b = g_bikes[0];
  g_race.clock = g_race.gate_drop_tic + int(60 / seconds_per_tic);
  dBodyID frame = b.bodies[body_frame];
  for (float stalled : {18.0f, 20.0f}) {
    path_ahead(b, {200, 300, 400});
    b.robot.recovery = 3;
    b.robot.last_advance_tic = g_race.clock - int(stalled / seconds_per_tic);
    dBodySetForce(frame, 0, 0, 0);
    robot_control(b);
    float lift = float(dBodyGetForce(frame)[1]);
    if (stalled > 19)
      EXPECT_NEAR(lift, 16 * b.total_mass, 1e-3f);
    else
      EXPECT_EQ(lift, 0);
    for (float c : b.controls) EXPECT_TRUE(std::isfinite(c));
  }
  // The target right on the chassis: nothing undefined reaches the controls.
  path_ahead(b, {0, 0, 0, 0});
  b.robot.recovery = 3;
  b.robot.last_advance_tic = g_race.clock;
  b.robot.target = 0;
  vector_clear(b.robot.path);
  const dReal* p = dBodyGetPosition(frame);
  for (int k = 0; k < 20; ++k) vector_append(b.robot.path, LinePoint{float(p[0]), float(p[1]), float(p[2]), 0, 0});
  b.robot.target = 5;
  robot_control(b);
  for (float c : b.controls) EXPECT_TRUE(std::isfinite(c));
}

// Pulling away down the start straight: full throttle from rest would spin
// the rear wheel at the rev limit, where it has no side grip and the gearbox
// does not shift. The robot keeps the slip down and gets going.
TEST_F(RobotRiding, PullsAwayWithoutSpinningUpTheRearWheel) {
  ASSERT_TRUE(start({slot_robot}));
  clear_robot_lines();
  BikeState& b = g_bikes[0];
  g_race.clock = g_race.gate_drop_tic + int(10 / seconds_per_tic);
  std::vector<float> ahead;
  for (int i = 1; i <= 40; ++i) ahead.push_back(10.0f * float(i));
  const dReal* p = dBodyGetPosition(b.bodies[body_frame]);
  const dReal* r = dBodyGetRotation(b.bodies[body_frame]);
  float fx = -float(r[2]), fz = -float(r[10]), l = std::hypot(fx, fz);
  vector_clear(b.robot.path);
  for (float d : ahead)
    vector_append(b.robot.path, LinePoint{float(p[0]) + fx / l * d, float(p[1]), float(p[2]) + fz / l * d, 60, 0});
  b.robot.target = 0;
  b.robot.last_advance_tic = g_race.clock;
  int spinning = 0, tics = int(4 / seconds_per_tic);
  for (int k = 0; k < tics; ++k) {
    race_tic();
    const float* v = b.rear_contact.velocity;
    if (b.rear_contact.depth > 0 && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 25 * 25) ++spinning;
  }
  const dReal* w = dBodyGetLinearVel(b.bodies[body_frame]);
  EXPECT_GT(b.gear, 0);
  EXPECT_GT(std::hypot(w[0], w[2]), 40);
  EXPECT_LT(spinning, tics / 10);
  EXPECT_EQ(b.crash_count, 0);
}

// Moves every body of a bike by (dx, dz).
void shift_bike(BikeState& b, float dx, float dz) {
  for (dBodyID body : b.bodies) {
    const dReal* p = dBodyGetPosition(body);
    dBodySetPosition(body, p[0] + dx, p[1], p[2] + dz);
  }
}

// Puts bike b `ahead` ft in front of bike a and `side` ft to its right.
void place_beside(const BikeState& a, BikeState& b, float ahead, float side) {
  const dReal* pa = dBodyGetPosition(a.bodies[body_frame]);
  const dReal* pb = dBodyGetPosition(b.bodies[body_frame]);
  const dReal* r = dBodyGetRotation(a.bodies[body_frame]);
  float fx = -float(r[2]), fz = -float(r[10]), l = std::hypot(fx, fz);
  fx /= l, fz /= l;
  shift_bike(b, float(pa[0] - pb[0]) + ahead * fx - side * fz, float(pa[2] - pb[2]) + ahead * fz + side * fx);
}

// Two robots tangled together: after tangle_seconds of unbroken contact the
// robot stops colliding with the other bike until they are apart.
TEST_F(RobotRiding, TangledRobotsStopCollidingUntilApart) {
  ASSERT_TRUE(start({slot_robot, slot_robot}));
  clear_robot_lines();
  g_race.clock = g_race.gate_drop_tic + int(10 / seconds_per_tic);
  BikeState& a = g_bikes[0];
  BikeState& b = g_bikes[1];
  place_beside(a, b, 5, 0);
  for (BikeState* bike : {&a, &b}) {
    path_ahead(*bike, {100, 200, 300});
    bike->robot.last_advance_tic = g_race.clock;
  }
  int tangle = int(tangle_seconds / seconds_per_tic);
  for (int k = 0; k <= tangle; ++k) {
    a.last_collision_tic = g_race.clock;
    robot_control(a);
    EXPECT_EQ(a.untangle_slot, k < tangle ? -1 : 1) << k;
    ++g_race.clock;
  }
  // A break in the contact starts the count again.
  robot_control(b);
  EXPECT_EQ(b.untangle_slot, -1);

  // Overlapping bikes: no contact between the untangled pair, contact again
  // once the robot has let go.
  place_beside(a, b, 0.5f, 0.5f);
  a.last_collision_tic = b.last_collision_tic = -1;
  race_tic();
  EXPECT_EQ(a.last_collision_tic, -1);
  EXPECT_EQ(a.untangle_slot, 1);
  place_beside(a, b, 20, 0);
  robot_control(a);
  EXPECT_EQ(a.untangle_slot, -1);
  place_beside(a, b, 0.5f, 0.5f);
  race_tic();
  EXPECT_GE(a.last_collision_tic, 0);
}

// The throttle scale for rear wheelspin.
TEST(RobotTraction, ThrottleEasesWithRearSlip) {
  EXPECT_FLOAT_EQ(rear_traction_scale(true, 8), 1);
  EXPECT_FLOAT_EQ(rear_traction_scale(true, 14), 0.5f);
  EXPECT_FLOAT_EQ(rear_traction_scale(true, 20), 0);
  EXPECT_FLOAT_EQ(rear_traction_scale(false, 40), 1);  // in the air the wheel may spin
  EXPECT_FLOAT_EQ(rear_traction_scale(true, NAN), 1);
}

TEST_F(RobotRiding, ARobotRidesALapOfPlainLines) {
  start_robot(*this);
  BikeState& b = g_bikes[0];
  const RiderTiming& t = g_race.timing[0];
  int limit = g_race.gate_drop_tic + int(240 / seconds_per_tic);
  int lap_end = lap_to_index(g_timing, 1);
  while (g_race.clock < limit && t.position <= lap_end) {
    race_tic();
    for (float c : b.controls) ASSERT_TRUE(std::isfinite(c)) << g_race.clock;
  }
  const dReal* p = dBodyGetPosition(b.bodies[body_frame]);
  EXPECT_GT(t.position, lap_end) << "stuck at gate " << t.position << " at " << p[0] << " " << p[2] << " after "
                                 << (g_race.clock - g_race.gate_drop_tic) * seconds_per_tic << " s, crashes "
                                 << b.crash_count;
  printf("lap in %.1f s, %d crashes\n", (timing_tic(t, lap_end) - g_race.gate_drop_tic) * seconds_per_tic,
         b.crash_count);
}

TEST_F(RobotRiding, LostForFortySecondsItAimsPastTheNearestPathPoint) {
  ASSERT_TRUE(start({slot_robot}));
  clear_robot_lines();
  BikeState& b = g_bikes[0];
  g_race.clock = g_race.gate_drop_tic + int(90 / seconds_per_tic);
  // 200 points 4 ft apart along the bike's forward axis, point 150 at the chassis.
  std::initializer_list<float> none = {};
  path_ahead(b, none);
  const dReal* p = dBodyGetPosition(b.bodies[body_frame]);
  const dReal* r = dBodyGetRotation(b.bodies[body_frame]);
  float fx = -float(r[2]), fz = -float(r[10]), l = std::hypot(fx, fz);
  for (int i = 0; i < 200; ++i) {
    float d = 4.0f * float(i - 150);
    vector_append(b.robot.path, LinePoint{float(p[0]) + fx / l * d, float(p[1]), float(p[2]) + fz / l * d, 15, 0});
  }
  b.robot.target = 120;  // 120 ft behind, out of reach
  b.robot.recovery = 3;
  b.robot.last_advance_tic = g_race.clock - int(41 / seconds_per_tic);
  robot_control(b);
  EXPECT_EQ(b.robot.target, 151);
  EXPECT_EQ(b.robot.last_advance_tic, g_race.clock);
  EXPECT_EQ(b.robot.recovery, 3);
}
