// Riding: scripted rides through the control setters on flat ground and on the stock track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/bike_setup.h"
#include "sim/collision.h"
#include "sim/crashes.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim_fixture.h"
#include "track/terrain_files.h"

namespace {

float flat(float, float) { return 0.0f; }

struct Controls {
  float throttle = 0, clutch = 1, front_brake = 0, rear_brake = 0, steer = 0, sit_dab = 0, back_up = 0, lean = 0;
  int shift = 0;
};

void feed(BikeState& bike, const Controls& c) {
  set_throttle(bike, c.throttle);
  set_clutch(bike, c.clutch);
  set_front_brake(bike, c.front_brake);
  set_rear_brake(bike, c.rear_brake);
  set_steer(bike, c.steer);
  set_sit_dab(bike, c.sit_dab);
  set_back_up(bike, c.back_up);
  set_lean(bike, c.lean);
  shift(bike, c.shift);
}

// Heading of the bike's forward axis, radians (0 toward -z, positive turning left toward -x).
float heading_of(const BikeState& bike) {
  const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
  return atan2f(float(r[2]), float(r[10]));
}

float pitch_of(const BikeState& bike) {
  const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
  return asinf(fminf(fmaxf(-float(r[6]), -1), 1));  // nose up positive
}

}  // namespace

struct Riding : SimFixture {
  int clock = 0;
  BikeState* bike = nullptr;

  void start(const char* model, float heading = 0) {
    make_terrain(flat);
    bike = place_bike(0, model, 60, 0, 60, heading);
    ASSERT_NE(bike, nullptr);
    lift_bike_clear_of_terrain(terrain, *bike);
  }
  // The rider's setup at its defaults, with the steering controller in place of arcade handling.
  void use_setup(bool arcade) {
    BikeSetup setup;
    setup_defaults(setup);
    setup.arcade.chosen = arcade ? 1 : 0;
    ASSERT_TRUE(apply_bike_settings(*bike, setup, 0));
  }
  void ride(const Controls& c, int tics) {
    for (int k = 0; k < tics; ++k, ++clock) {
      feed(*bike, c);
      run_tic(clock);
      ASSERT_TRUE(bike_is_finite(*bike)) << "tic " << clock;
    }
  }
  // Accelerates in first and second gear to the speed, then lets go.
  void get_up_to(float speed) {
    Controls c;
    c.throttle = 1;
    while (frame_speed(*bike) < speed && clock < 128 * 20) ride(c, 1);
  }
};

// Rolls the frame about its forward axis, as a gust or a bump would.
void kick_roll(BikeState& bike, float rate) {
  dBodyID frame = bike.bodies[body_frame];
  dVector3 axis;
  dBodyVectorToWorld(frame, 0, 0, 1, axis);
  const dReal* w = dBodyGetAngularVel(frame);
  dBodySetAngularVel(frame, w[0] + rate * axis[0], w[1] + rate * axis[1], w[2] + rate * axis[2]);
}

TEST_F(Riding, FromRestFullThrottleShiftsUpToASteadyTopSpeed) {
  start("cr125");
  bike->flags |= flag_auto_shift;
  Controls c;
  c.throttle = 1;
  ride(c, 128);
  float one_second = frame_speed(*bike);
  EXPECT_GT(one_second, 5);
  ride(c, 128 * 12);
  float before = frame_speed(*bike);
  ride(c, 128 * 2);
  float top = frame_speed(*bike);
  EXPECT_GE(bike->gear, 3);  // shifted up on its own
  EXPECT_GT(top, 80);        // a 125 flat out: over 55 mph
  EXPECT_LT(top, 150);
  EXPECT_LT(fabsf(top - before), 0.01f * top);  // steady
  EXPECT_LT(engine_rpm(*bike), 14000);
  EXPECT_LT(fabsf(frame_lean(*bike)), 0.02f);
  EXPECT_EQ(bike->crash_timer, 0);
}

TEST_F(Riding, CoastingUprightRecoversFromARollKick) {
  struct Case {
    const char* name;
    bool setup, arcade;
  } cases[] = {{"construction", false, false}, {"setup", true, false}, {"arcade", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    clock = 0;
    start("cr125");
    if (k.setup) use_setup(k.arcade);
    get_up_to(30);
    kick_roll(*bike, 0.3f);
    Controls coast;
    coast.clutch = 0;
    ride(coast, 256);
    float worst = 0;
    for (int t = 0; t < 128 * 8; ++t) {
      ride(coast, 1);
      worst = fmaxf(worst, fabsf(frame_lean(*bike)));
    }
    EXPECT_LT(worst, 5 * float(M_PI) / 180);
    EXPECT_GT(frame_speed(*bike), 15);
    EXPECT_EQ(bike->crash_timer, 0);
    destroy_bike(*bike);
  }
}

TEST_F(Riding, HeldSteerLeansTowardTheLimitAndTurns) {
  struct Case {
    bool arcade;
    float steer;
  } cases[] = {{false, -1}, {false, 1}, {true, -1}, {true, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "arcade " << k.arcade << " steer " << k.steer);
    clock = 0;
    start("cr125");
    use_setup(k.arcade);
    get_up_to(35);
    float heading = heading_of(*bike);
    Controls c;
    c.throttle = 0.3f;
    c.steer = k.steer;
    ride(c, 256);
    // The full steer input asks for the roll limit angle, leaning into the turn (steer -1 leans left).
    float lean = frame_lean(*bike) * -k.steer;
    EXPECT_GT(lean, 0.6f);
    EXPECT_LT(lean, 1.0f);
    float turned = remainderf(heading_of(*bike) - heading, 2 * float(M_PI)) * -k.steer;
    EXPECT_GT(turned, 0.6f);  // radians in two seconds, toward the lean
    EXPECT_EQ(bike->crash_timer, 0);
    destroy_bike(*bike);
  }
}

TEST_F(Riding, HardBrakingStopsWithoutAStoppie) {
  start("cr125");
  use_setup(false);
  get_up_to(60);
  Controls c;
  c.front_brake = 1, c.rear_brake = 1, c.clutch = 0;
  float worst_pitch = 0, highest_rear = 0;
  int tics = 0;
  while (frame_speed(*bike) > 0.5f && tics < 128 * 8) {
    ride(c, 1);
    ++tics;
    worst_pitch = fminf(worst_pitch, pitch_of(*bike));
    const dReal* rear = dBodyGetPosition(bike->bodies[body_rear_wheel]);
    highest_rear = fmaxf(highest_rear, float(rear[1]));
  }
  EXPECT_LT(tics, 128 * 5);
  EXPECT_GT(worst_pitch, -0.2f);  // nose down no more than about 11 degrees
  EXPECT_LT(highest_rear, 1.08f + 0.5f);  // the rear wheel stays near the ground
  EXPECT_LT(fabsf(frame_lean(*bike)), 0.1f);
  EXPECT_EQ(bike->crash_timer, 0);
}

TEST_F(Riding, NoseFirstDropCrashesAndTheRiderIsPutBack) {
  make_terrain(flat);
  bike = place_bike(0, "cr125", 0, 0, 0);
  ASSERT_NE(bike, nullptr);
  rotate_bike(*bike, 1, 0, 0, -1.3f);  // diving nose first
  offset_bike(*bike, 60, 15, 60);
  for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, -20);
  Controls none;
  int tics = 0;
  while (bike->crash_timer == 0 && tics < 128 * 3) ride(none, 1), ++tics;
  ASSERT_GT(bike->crash_timer, 0) << "no crash";
  EXPECT_EQ(bike->crash_count, 1);
  EXPECT_EQ(dJointGetBody(bike->joints[joint_rider_mount], 0), nullptr);
  // Offline there is no knockout delay: once still, 512 tics bring the rider back.
  int still = 0;
  tics = 0;
  while (bike->crash_timer > 0 && tics < 128 * 60) {
    const dReal* v = dBodyGetLinearVel(bike->bodies[body_rider]);
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 4) ++still;
    ride(none, 1);
    ++tics;
  }
  ASSERT_EQ(bike->crash_timer, 0) << "still crashed";
  EXPECT_GE(still, 511);  // counted before each step's own decrement
  EXPECT_EQ(dJointGetBody(bike->joints[joint_rider_mount], 0), bike->bodies[body_rider]);
  for (const FootState& f : bike->feet)
    for (float x : f.position) EXPECT_TRUE(std::isfinite(x));
  ride(none, 128);
  EXPECT_EQ(bike->crash_timer, 0);
}

TEST_F(Riding, StoppedTheRiderDabsAndTheBikeStaysUp) {
  struct Case {
    bool dab;
  } cases[] = {{true}, {false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dab ? "dab" : "no dab");
    clock = 0;
    make_terrain(flat);
    bike = place_bike(0, "cr125", 0, 0, 0);
    ASSERT_NE(bike, nullptr);
    rotate_bike(*bike, 0, 0, 1, 0.08f);
    offset_bike(*bike, 60, 0, 60);
    lift_bike_clear_of_terrain(terrain, *bike);
    if (k.dab) bike->flags |= flag_auto_dab;
    ride(Controls(), 128 * 10);
    if (k.dab) {
      EXPECT_LT(fabsf(frame_lean(*bike)), 0.15f);
      EXPECT_GT(bike->controls[dab_extension_control], 0);
      // The dabbing foot is out and down on the low side.
      int low = frame_lean(*bike) >= 0 ? 0 : 1;
      EXPECT_LT(bike->feet[low].position[1], bike->feet[1 - low].position[1]);
    } else {
      EXPECT_GT(fabsf(frame_lean(*bike)), 0.5f);  // nobody holds it up
    }
    EXPECT_EQ(bike->crash_timer, 0);
    destroy_bike(*bike);
  }
}

TEST_F(Riding, WalkingBackwardMovesItBackwardAndSteerTurnsIt) {
  start("cr125");
  bike->flags |= flag_auto_dab;
  ride(Controls(), 128);
  const dReal* p = dBodyGetPosition(bike->bodies[body_frame]);
  float z0 = float(p[2]), heading = heading_of(*bike);
  Controls c;
  c.back_up = 1;
  ride(c, 128 * 4);
  EXPECT_GT(dBodyGetPosition(bike->bodies[body_frame])[2] - z0, 2.0);  // backward is +z
  EXPECT_LT(fabsf(frame_lean(*bike)), 0.2f);
  c.steer = 1;
  ride(c, 128 * 4);
  EXPECT_GT(fabsf(remainderf(heading_of(*bike) - heading, 2 * float(M_PI))), 0.2f);
  EXPECT_EQ(bike->crash_timer, 0);
}

namespace {

// Every body's pose and velocity, as bits.
std::vector<dReal> bike_state_bits(const BikeState& bike) {
  std::vector<dReal> out;
  for (dBodyID body : bike.bodies) {
    const dReal* parts[4] = {dBodyGetPosition(body), dBodyGetRotation(body), dBodyGetLinearVel(body),
                             dBodyGetAngularVel(body)};
    for (int k = 0; k < 4; ++k) out.insert(out.end(), parts[k], parts[k] + (k == 1 ? 12 : 3));
  }
  out.push_back(bike.engine_speed);
  out.push_back(bike.driveline_phase);
  out.push_back(bike.gear);
  return out;
}

}  // namespace

TEST_F(Riding, ScriptedRideTwiceIsBitIdentical) {
  std::vector<dReal> runs[2];
  for (int run = 0; run < 2; ++run) {
    if (run) {
      destroy_world();
      free_terrain(terrain);
      ASSERT_TRUE(create_world());
    }
    clock = 0;
    // Off the grid's axes: a bike standing exactly symmetric on exactly flat
    // ground can stall the solver's pivoting.
    start("yz250f(2017)", 0.3f);
    use_setup(false);
    bike->flags |= flag_auto_shift;
    Controls c;
    c.throttle = 1;
    ride(c, 128 * 3);
    c.throttle = 0.4f, c.steer = -0.6f;
    ride(c, 128 * 2);
    c = Controls();
    c.front_brake = 1, c.rear_brake = 0.5f, c.clutch = 0;
    ride(c, 128 * 3);
    c = Controls();
    c.back_up = 1;
    ride(c, 128);
    runs[run] = bike_state_bits(*bike);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(dReal)), 0);
}




