// Engine, gears and brakes; the control setters and the settings; crash and
// dab rules: the figures their model is built on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/messages.h"
#include "data/bike_setup.h"
#include "sim/bike_step.h"
#include "sim/crashes.h"
#include "sim/dabbing.h"
#include "sim/drivetrain.h"
#include "sim/rider_controls.h"
#include "sim_fixture.h"
#include "track/surfaces.h"

namespace {

const float nan_value = std::numeric_limits<float>::quiet_NaN();

const char* newest_message() {
  return g_messages.lines[(g_messages.write_position + message_ring_lines - 1) % message_ring_lines];
}

void touch(WheelContact& wheel, float slide_speed) {
  wheel.depth = 0.05f;
  wheel.velocity[0] = slide_speed, wheel.velocity[1] = 0, wheel.velocity[2] = 0;
}

void set_body_velocity(BikeState& bike, float vx, float vy, float vz) {
  for (dBodyID body : bike.bodies) dBodySetLinearVel(body, vx, vy, vz);
}

}  // namespace

struct Drivetrain : SimFixture {
  BikeState* bike = nullptr;
  void SetUp() override {
    SimFixture::SetUp();
    make_terrain([](float, float) { return 0.0f; });
    bike = place_bike(0, "cr125", 60, 0.02f, 60);
    ASSERT_NE(bike, nullptr);
  }
  float brake_limit(BikeJoint axle) { return float(dJointGetHingeParam(bike->joints[axle], dParamFMax)); }
};

TEST_F(Drivetrain, RatioTorqueAndClutchFigures) {
  bike->final_drive = 4;
  EXPECT_NEAR(overall_ratio(*bike), 2.357143 * 3.15 * 4, 1e-4);
  EXPECT_NEAR(overall_ratio(*bike), 29.7, 0.01);
  // Construction's sprockets, then adjustments clamped to two teeth.
  set_sprockets(*bike, 0, 0);
  EXPECT_FLOAT_EQ(bike->final_drive, 4);
  set_sprockets(*bike, -5, 5);
  EXPECT_FLOAT_EQ(bike->final_drive, 54.0f / 11);
  set_sprockets(*bike, nan_value, 1);
  EXPECT_FLOAT_EQ(bike->final_drive, 53.0f / 11);

  struct Case {
    float rpm, clutch, engagement;
  } cases[] = {{4000, 1, 0}, {5000, 1, 0}, {6000, 1, 0.5f}, {7000, 1, 1}, {9000, 1, 1}, {7000, 0.25f, 0.25f},
               {6000, 0.25f, 0.25f}, {5500, 1, 0.25f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(clutch_engagement(c.rpm, 5000, c.clutch), c.engagement) << c.rpm << " " << c.clutch;

  // Table entry 20 exactly: 10000 rpm.
  bike->engine_speed = 10000 / rpm_per_rad_per_second;
  bike->controls[throttle_control] = 1;
  EXPECT_NEAR(engine_torque(*bike), 15.966f, 2e-3);
  bike->controls[throttle_control] = 0;
  EXPECT_NEAR(engine_torque(*bike), -8, 2e-3);
  bike->controls[throttle_control] = 0.5f;
  EXPECT_NEAR(engine_torque(*bike), (15.966f - 8) / 2, 2e-3);
  // Beyond the table the last entry holds; a negative speed reads the first.
  bike->engine_speed = 1e9f;
  EXPECT_TRUE(std::isfinite(engine_torque(*bike)));
  bike->engine_speed = -100;
  EXPECT_NEAR(engine_torque(*bike), 5 * 0.5f + 2 * 0.5f, 1e-4);
}

TEST_F(Drivetrain, WheelieCutOnlyWhileTheNoseIsNotFalling) {
  bike->flags = (unsigned char)((bike->flags & ~flag_stop_wheelies) | (3 << 1));
  bike->engine_speed = 10000 / rpm_per_rad_per_second;
  bike->controls[throttle_control] = 1;
  touch(bike->rear_contact, 0);
  EXPECT_EQ(engine_torque(*bike), 0);  // front up, nose steady
  dBodySetAngularVel(bike->bodies[body_frame], -1, 0, 0);  // nose coming down
  EXPECT_NEAR(engine_torque(*bike), 15.966f, 2e-3);
  dBodySetAngularVel(bike->bodies[body_frame], 0, 0, 0);
  touch(bike->front_contact, 0);
  EXPECT_NEAR(engine_torque(*bike), 15.966f, 2e-3);
  // Engine braking stays.
  bike->front_contact.depth = 0;
  bike->controls[throttle_control] = 0;
  EXPECT_LT(engine_torque(*bike), 0);
}

TEST_F(Drivetrain, HeldShiftShiftsOnceAndMissingGearsAreSkipped) {
  EXPECT_EQ(bike->gear, 0);
  shift(*bike, 1);
  shift(*bike, 1);
  shift(*bike, 1);
  EXPECT_EQ(bike->gear, 1);
  shift(*bike, 0);
  shift(*bike, 1);
  EXPECT_EQ(bike->gear, 2);
  for (int k = 0; k < 5; ++k) shift(*bike, 0), shift(*bike, 1);
  EXPECT_EQ(bike->gear, 4);  // the cr125 has five speeds
  shift(*bike, 2);
  EXPECT_EQ(bike->last_shift, 1);  // out of range: ignored
  for (int k = 0; k < 8; ++k) shift(*bike, 0), shift(*bike, -1);
  EXPECT_EQ(bike->gear, 0);
  shift(*bike, 0);
  bike->crash_timer = 10;
  shift(*bike, 1);
  EXPECT_EQ(bike->gear, 0);
  EXPECT_EQ(bike->last_shift, 0);
}

TEST_F(Drivetrain, AntilockAndStoppiePreventionOpenTheBrakes) {
  bike->controls[front_brake_control] = 1;
  bike->controls[rear_brake_control] = 1;
  bike->flags |= flag_rear_antilock;
  struct Case {
    float rear_slide;
    bool front_touches;
    float front_slide;
    float rear_limit, front_limit;
  } cases[] = {
      {3, true, 0, 0, 250},       // the rear slides: released
      {1.5f, true, 0, 250, 250},  // rolling: full torque
      {1.5f, true, 3, 250, 0},    // front antilock
      {-1, true, 0, 250, 0},      // rear in the air, front down: stoppie prevention
      {-1, false, 0, 250, 250},   // both in the air
  };
  for (const Case& c : cases) {
    memset(&bike->rear_contact.velocity, 0, sizeof bike->rear_contact.velocity);
    bike->rear_contact.depth = 0;
    bike->front_contact.depth = 0;
    if (c.rear_slide >= 0) touch(bike->rear_contact, c.rear_slide);
    if (c.front_touches) touch(bike->front_contact, c.front_slide);
    drivetrain_step(*bike, 1);
    EXPECT_FLOAT_EQ(brake_limit(joint_rear_axle), c.rear_limit) << c.rear_slide << " " << c.front_slide;
    EXPECT_FLOAT_EQ(brake_limit(joint_front_axle), c.front_limit) << c.rear_slide << " " << c.front_slide;
  }
  // Antilock off: a sliding rear still brakes.
  bike->flags &= ~flag_rear_antilock;
  touch(bike->rear_contact, 3);
  drivetrain_step(*bike, 1);
  EXPECT_FLOAT_EQ(brake_limit(joint_rear_axle), 250);
}

TEST_F(Drivetrain, NonFiniteEngineSpeedAndHugePhaseBecomeUsable) {
  struct Case {
    float speed, phase;
  } cases[] = {{nan_value, 0}, {INFINITY, 1}, {0, nan_value}, {100, 1e30f}, {100, -1e30f}, {100, INFINITY}};
  for (const Case& c : cases) {
    bike->engine_speed = c.speed;
    bike->driveline_phase = c.phase;
    drivetrain_step(*bike, 1);
    EXPECT_TRUE(std::isfinite(bike->engine_speed)) << c.speed << " " << c.phase;
    EXPECT_GE(bike->driveline_phase, -float(M_PI)) << c.speed << " " << c.phase;
    EXPECT_LE(bike->driveline_phase, float(M_PI)) << c.speed << " " << c.phase;
    world_step();
    EXPECT_TRUE(bike_is_finite(*bike));
  }
}

TEST_F(Drivetrain, AutomaticShiftingEveryThirtyTwoTicsAndNotWhileSpinning) {
  bike->flags |= flag_auto_shift;
  // Settled on its suspension the swingarm is compressed, so shifting is allowed.
  for (int clock = 0; clock < 200; ++clock) run_tic(clock);
  ASSERT_LT(dJointGetHingeAngle(bike->joints[joint_swingarm_pivot]), -0.01);
  dBodySetAngularVel(bike->bodies[body_rear_wheel], -200, 0, 0);  // about 17000 wheel-side rpm in first
  bike->rear_contact.depth = 0;  // in the air: no spin test
  drivetrain_step(*bike, 33);
  EXPECT_EQ(bike->gear, 0);  // not a multiple of 32
  drivetrain_step(*bike, 64);
  EXPECT_EQ(bike->gear, 1);
  touch(bike->rear_contact, 10);  // spinning on the ground
  drivetrain_step(*bike, 96);
  EXPECT_EQ(bike->gear, 1);
}

using Controls = Drivetrain;

TEST_F(Controls, SettersClampAndCrashRules) {
  using Setter = void (*)(BikeState&, float);
  struct Case {
    Setter set;
    BikeControl control;
    float lo, hi;
    bool zero_when_crashed;
  } cases[] = {
      {set_throttle, throttle_control, 0, 1, true},       {set_clutch, clutch_control, 0, 1, false},
      {set_front_brake, front_brake_control, 0, 1, false}, {set_rear_brake, rear_brake_control, 0, 1, false},
      {set_steer, steer_control, -1, 1, false},            {set_sit_dab, sit_dab_control, 0, 1, true},
      {set_back_up, back_up_control, 0, 1, true},          {set_lean, lean_control, -1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.control));
    bike->crash_timer = 0;
    c.set(*bike, 5);
    EXPECT_EQ(bike->controls[c.control], c.hi);
    c.set(*bike, -5);
    EXPECT_EQ(bike->controls[c.control], c.lo);
    c.set(*bike, nan_value);
    EXPECT_EQ(bike->controls[c.control], c.lo);
    c.set(*bike, 0.5f);
    EXPECT_EQ(bike->controls[c.control], 0.5f);
    bike->crash_timer = 600;
    c.set(*bike, 0.75f);
    EXPECT_EQ(bike->controls[c.control], c.zero_when_crashed ? 0 : 0.75f);
  }
}

TEST_F(Controls, SettingsRefusedWhileMovingAndConverted) {
  BikeSetup setup;
  setup_defaults(setup);
  setup.roll_limit_angle.value = 45;
  setup.max_dab_speed.value = 60;
  setup.arcade.chosen = 1;
  setup.rear_brake.chosen = 1;
  setup.stop_wheelies.chosen = 1;
  forget_settings_refusal();
  set_body_velocity(*bike, 0.2f, 0, 0);
  EXPECT_FALSE(apply_bike_settings(*bike, setup, 100));
  EXPECT_FLOAT_EQ(bike->stability[max_dab_speed], 30);  // unchanged
  // A second refusal within 10 s tells the rider.
  int before = g_messages.write_position;
  EXPECT_FALSE(apply_bike_settings(*bike, setup, 105));
  EXPECT_NE(g_messages.write_position, before);
  EXPECT_STREQ(newest_message(), "Settings not applied.  Mechanic can't keep up error.");

  set_body_velocity(*bike, 0.1f, 0, 0);
  EXPECT_TRUE(apply_bike_settings(*bike, setup, 106));
  EXPECT_NEAR(bike->stability[roll_limit_angle], 0.785398f, 1e-6);
  EXPECT_NEAR(bike->stability[max_dab_speed], 88, 1e-4);
  EXPECT_NEAR(bike->stability[restricted_lock], 1 * M_PI / 180, 1e-6);
  EXPECT_FLOAT_EQ(bike->stability[direct_steering], 0.125f);
  EXPECT_EQ(bike->arcade, 1);
  EXPECT_EQ(bike->flags & (flag_stop_wheelies | flag_front_antilock | flag_rear_antilock),
            (3 << 1) | flag_front_antilock | flag_rear_antilock);
  EXPECT_TRUE(bike->flags & flag_auto_shift);
  EXPECT_TRUE(bike->flags & flag_auto_dab);
  EXPECT_TRUE(bike->flags & flag_direct_steering);  // construction's, never a setting

  // Below the range, above it, not a number; the server may forbid arcade physics.
  setup.max_dab_speed.value = 4;
  setup.slow_damping_factor.value = 0;
  setup.max_steering_force.value = nan_value;
  setup.rider_mass_distribution.value = 0.9;
  EXPECT_TRUE(apply_bike_settings(*bike, setup, 106, false));
  EXPECT_FLOAT_EQ(bike->stability[max_dab_speed], 7);
  EXPECT_FLOAT_EQ(bike->stability[slow_damping_factor], 1);
  EXPECT_FLOAT_EQ(bike->stability[max_steering_force], 0);
  EXPECT_EQ(bike->arcade, 0);
  for (float s : bike->stability) EXPECT_TRUE(std::isfinite(s));
}

TEST_F(Controls, SteeringLockBySpeedAndSurface) {
  struct Case {
    float wheel_speed, friction, lock;
  } cases[] = {{5, 1, float(M_PI / 4)},  {10, 1, float(M_PI / 4)}, {50, 1, 0.0872665f}, {80, 1, 0.0872665f},
               {20, 1, 0.3491f},         {50, 0.1f, 0.698132f},   {-3, 1, float(M_PI / 4)}};
  for (const Case& c : cases)
    EXPECT_NEAR(allowed_lock(*bike, c.wheel_speed, c.friction), c.lock, 2e-4) << c.wheel_speed << " " << c.friction;
  // A restricted-lock speed below the full-lock speed is raised to one above it.
  bike->stability[restricted_lock_speed] = 3;
  EXPECT_NEAR(allowed_lock(*bike, 11, 1), 0.0872665f, 1e-6);
  EXPECT_GT(allowed_lock(*bike, 10.5f, 1), 0.0872665f);
}

TEST_F(Controls, LeanOfAnUprightTippedAndStandingBike) {
  EXPECT_NEAR(frame_lean(*bike), 0, 1e-6);
  struct Case {
    float ax, ay, az, angle, lean;
  } cases[] = {{0, 0, 1, 0.3f, 0.3f},  // rolled toward the rider's left
               {0, 0, 1, -0.5f, -0.5f},
               {1, 0, 0, float(M_PI / 2), 0},    // standing on its tail
               {1, 0, 0, -float(M_PI / 2), 0}};  // on its nose
  for (const Case& c : cases) {
    reset_bike(*bike);
    rotate_bike(*bike, c.ax, c.ay, c.az, c.angle);
    float lean = frame_lean(*bike);
    EXPECT_TRUE(std::isfinite(lean));
    EXPECT_NEAR(lean, c.lean, 1e-4) << c.angle;
  }
  // Standing on its tail and rolled: the frame's own right axis still gives a lean.
  reset_bike(*bike);
  rotate_bike(*bike, 0, 0, 1, 0.4f);
  dMatrix3 r;
  dRFromAxisAndAngle(r, 1, 0, 0, M_PI / 2);
  dMatrix3 both;
  dMultiply0_333(both, r, dBodyGetRotation(bike->bodies[body_frame]));
  dBodySetRotation(bike->bodies[body_frame], both);
  EXPECT_TRUE(std::isfinite(frame_lean(*bike)));
}

TEST_F(Controls, NoLockAtSpeedGivesAFiniteDabTorqueScale) {
  // restricted_lock 0 above restricted_lock_speed: the dab range has no width.
  bike->stability[restricted_lock] = 0;
  touch(bike->front_contact, 0);
  dBodySetAngularVel(bike->bodies[body_front_wheel], -60, 0, 0);
  set_body_velocity(*bike, 0, 0, -70);
  for (float roll : {0.0f, 0.2f, -0.2f}) {
    reset_bike(*bike);
    rotate_bike(*bike, 0, 0, 1, roll);
    offset_bike(*bike, 60, 0.02f, 60);
    set_body_velocity(*bike, 1, 0, -70);
    dBodySetAngularVel(bike->bodies[body_front_wheel], -60, 0, 0);
    touch(bike->front_contact, 0);
    steering_controller(terrain, *bike);
    EXPECT_TRUE(std::isfinite(bike->dab_torque_scale)) << roll;
    EXPECT_GE(bike->dab_torque_scale, 0);
    EXPECT_LE(bike->dab_torque_scale, 1);
    const dReal* t = dBodyGetTorque(bike->bodies[body_front_wheel]);
    EXPECT_TRUE(std::isfinite(t[0] + t[1] + t[2]));
  }
}

TEST_F(Controls, SteeringServoDeadBandAndBound) {
  EXPECT_EQ(steering_servo(*bike, 0.02f), 0);  // within 1/32 rad
  EXPECT_NEAR(steering_servo(*bike, 0.1f), 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400), 1e-6);
  EXPECT_NEAR(steering_servo(*bike, 1), 2.0f / 3, 1e-6);
  EXPECT_NEAR(steering_servo(*bike, -1), -2.0f / 3, 1e-6);
}

using Crashes = Drivetrain;

TEST_F(Crashes, ThresholdsFollowTheToleranceAfterLandings) {
  struct Case {
    int descent_tic, landing_tic, clock;
    float tolerance;
  } cases[] = {
      {0, 64, 64, 1.5f},     // a 0.5 s drop
      {0, 90, 90, 1.0f},     // a 0.7 s drop, just landed
      {0, 90, 106, 1.0f},    // 0.125 s after touchdown
      {0, 90, 122, 1.5f},    // 0.25 s after
      {100, 90, 200, 1.5f},  // falling now
  };
  for (const Case& c : cases) {
    bike->descent_tic = c.descent_tic;
    bike->landing_tic = c.landing_tic;
    EXPECT_NEAR(crash_tolerance(*bike, c.clock), c.tolerance, 1e-5) << c.landing_tic << " " << c.clock;
  }
  EXPECT_NEAR(crash_speed_per_tolerance * 1.5f, 46.5f, 1e-5);
  EXPECT_NEAR(crash_acceleration_per_tolerance * 1.5f, 2064, 1e-3);

  // At f = 1.5: relative speed just under and just over the limit, then the impact.
  struct Hit {
    float rider_vx, history_vx;
    bool crashes;
  } hits[] = {{46, 46, false}, {47, 47, true}, {0, -64, false}, {0, -65, true}};
  for (const Hit& h : hits) {
    reset_bike(*bike);
    dBodySetLinearVel(bike->bodies[body_rider], h.rider_vx, 0, 0);
    for (float* entry : bike->rider_velocity_history) entry[0] = h.history_vx, entry[1] = 0, entry[2] = 0;
    crash_check(*bike, 10);
    EXPECT_EQ(bike->crash_timer > 0, h.crashes) << h.rider_vx << " " << h.history_vx;
  }
  // In arcade mode the check never starts a crash.
  reset_bike(*bike);
  bike->arcade = 1;
  dBodySetLinearVel(bike->bodies[body_rider], 200, 0, 0);
  crash_check(*bike, 10);
  EXPECT_EQ(bike->crash_timer, 0);
  start_crash(*bike);  // the terrain and object contacts still can
  EXPECT_GT(bike->crash_timer, 0);
}

TEST_F(Crashes, KnockoutDelaysAndASecondCrashInOneTic) {
  start_crash(*bike);
  EXPECT_EQ(bike->crash_timer, 512);
  EXPECT_EQ(bike->crash_count, 1);
  EXPECT_EQ(dJointGetBody(bike->joints[joint_rider_mount], 0), nullptr);
  start_crash(*bike);
  EXPECT_EQ(bike->crash_count, 1);
  int delays[16];
  for (int k = 0; k < 16; ++k) delays[k] = 100 * (k + 1);
  delays[3] = 1 << 30;  // beyond the largest delay a server may set
  set_knockout_delays(delays, 16);
  EXPECT_EQ(knockout_delay(3), max_knockout_tics);
  for (int count : {1, 15, 16, 40}) {
    reset_bike(*bike);
    bike->crash_count = count;
    start_crash(*bike);
    EXPECT_EQ(bike->crash_timer, 512 + delays[count < 15 ? count : 15]) << count;
  }
  set_knockout_delays(nullptr, 0);
  EXPECT_EQ(knockout_delay(15), 0);
}

TEST_F(Crashes, TethersAreSlackUpToTheirLength) {
  dBodyID a = bike->bodies[body_rider], b = bike->bodies[body_fork_upper];
  const dReal* pa = dBodyGetPosition(a);
  const dReal* pb = dBodyGetPosition(b);
  float origin[3] = {0, 0, 0};
  // Points on B chosen so that they lie 1.7 ft and 2 ft from A's centre.
  for (float gap : {1.7f, 2.0f}) {
    float on_b[3] = {float(pa[0] - pb[0]) + gap, float(pa[1] - pb[1]), float(pa[2] - pb[2])};
    dJointID j = tether(a, origin, b, on_b, 1.79375f);
    EXPECT_EQ(j != nullptr, gap > 1.79375f) << gap;
  }
  dJointGroupEmpty(g_physics.contact_group);
}

TEST_F(Crashes, FeetOnTheGroundAndTheFootToThePeg) {
  start_crash(*bike);
  // The rider sinks within a leg's reach of the ground; a crashed foot below
  // the ground rests 0.25 ft above it.
  const dReal* p = dBodyGetPosition(bike->bodies[body_rider]);
  dBodySetPosition(bike->bodies[body_rider], p[0], p[1] - 1.5, p[2]);
  bike->feet[0].position[1] = -3;
  bike->feet[0].velocity[1] = -10;
  foot_animation_step(terrain, *bike);
  EXPECT_NEAR(bike->feet[0].position[1], 0.25f, 1e-5);
  EXPECT_EQ(bike->feet[0].velocity[0], 0);
  EXPECT_EQ(bike->feet[0].velocity[1], 0);
  // At 320 the feet are free; at 319 the low side's foot heads for its peg.
  for (FootState& f : bike->feet) memset(f.velocity, 0, sizeof f.velocity);
  bike->crash_timer = 320;
  recovery_tethers(*bike);
  for (FootState& f : bike->feet) EXPECT_EQ(f.velocity[0] * f.velocity[0] + f.velocity[2] * f.velocity[2], 0);
  bike->feet[1].position[0] += 3;  // move the right foot away from its peg
  bike->crash_timer = 319;
  recovery_tethers(*bike);
  const FootState& right = bike->feet[1];  // upright: the right foot
  float speed = sqrtf(right.velocity[0] * right.velocity[0] + right.velocity[1] * right.velocity[1] +
                      right.velocity[2] * right.velocity[2]);
  EXPECT_NEAR(speed, 4, 1e-4);
  EXPECT_LT(right.velocity[0], 0);
  dJointGroupEmpty(g_physics.contact_group);
}

TEST_F(Crashes, WakingABikeRefillsTheRiderVelocityHistory) {
  run_tic(0);
  freeze_bike(*bike);
  // Moving while frozen (placed from a replay), then woken by a touch.
  for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 70, 0, 0);
  for (float* entry : bike->rider_velocity_history) entry[0] = entry[1] = entry[2] = 0;
  wake_bike(*bike);
  EXPECT_EQ(bike->rider_velocity_history[2][0], 70);  // stale zeros would read as 2240 ft/s²
  crash_check(*bike, 2);
  EXPECT_EQ(bike->crash_timer, 0);
}

using Dabbing = Drivetrain;

TEST_F(Dabbing, VelocityServoPushesHorizontallyOnly) {
  dBodyID frame = bike->bodies[body_frame];
  struct Case {
    float vx, vy, vz, fx, fz;
  } cases[] = {{0.2f, 0, 0, 0, 0},                    // inside the dead band
               {0, 5, 0, 0, 0},                       // only vertical: counted, not pushed
               {3, 0, 0, -1000 * 1, 0},               // k = 1 from 1.5 ft/s
               {0, 0, -0.5f, 0, 1000 * 0.2f}};        // k = (0.5 - 0.25) * 0.8
  for (const Case& c : cases) {
    dBodySetForce(frame, 0, 0, 0);
    dBodySetLinearVel(frame, c.vx, c.vy, c.vz);
    const float still[3] = {0, 0, 0};
    velocity_servo(frame, 1000, still);
    const dReal* f = dBodyGetForce(frame);
    EXPECT_NEAR(f[0], c.fx, 1e-3) << c.vx << " " << c.vy << " " << c.vz;
    EXPECT_EQ(f[1], 0);
    EXPECT_NEAR(f[2], c.fz, 1e-3);
  }
}

TEST_F(Dabbing, StoppingHoldsTheBikeAndDabs) {
  bike->flags |= flag_auto_dab;
  touch(bike->front_contact, 0);
  touch(bike->rear_contact, 0);
  set_body_velocity(*bike, 0, 0, -3);
  back_up_and_dab(*bike, 100, 0);
  EXPECT_EQ(bike->controls[front_brake_control], 1);
  EXPECT_EQ(bike->controls[rear_brake_control], 1);
  EXPECT_NEAR(bike->controls[sit_dab_control], 0.9f, 1e-5);
  // With the throttle open and the clutch in at walking pace it still dabs, but does not brake.
  memset(bike->controls, 0, sizeof bike->controls);
  bike->controls[throttle_control] = 1;
  bike->controls[clutch_control] = 1;
  back_up_and_dab(*bike, 100, 0);
  EXPECT_EQ(bike->controls[front_brake_control], 0);
  EXPECT_NEAR(bike->controls[sit_dab_control], 0.9f, 1e-5);
  // Above 15 ft/s only a leaning bike dabs; max_dab_speed 15 divides nothing by zero.
  memset(bike->controls, 0, sizeof bike->controls);
  bike->stability[max_dab_speed] = 15;
  set_body_velocity(*bike, 0, 0, -15);
  back_up_and_dab(*bike, 100, 0);
  EXPECT_EQ(bike->controls[sit_dab_control], 0);
  dab_support(terrain, *bike, 100);
  for (int k = 0; k < bike_control_count; ++k) EXPECT_TRUE(std::isfinite(bike->controls[k]));
}

TEST_F(Dabbing, BackingUpOnlyWhenSlowAndBeforeTheStartOneBeatInFour) {
  dBodyID frame = bike->bodies[body_frame];
  bike->controls[back_up_control] = 1;
  set_body_velocity(*bike, 0, 0, -5);
  back_up_and_dab(*bike, 1000 + 64, 0);
  EXPECT_EQ(dBodyGetForce(frame)[2], 0);
  EXPECT_EQ(bike->controls[sit_dab_control], 0);
  set_body_velocity(*bike, 0, 0, 0);
  // After the start: pushed backward (+z) mid-beat.
  back_up_and_dab(*bike, 1000 * 128 + 64, 0);
  EXPECT_GT(dBodyGetForce(frame)[2], 0);
  EXPECT_EQ(bike->controls[sit_dab_control], 1);
  // Before the gate drop at 2048: beats 0 and 4 move, 1 to 3 do not.
  for (int beat = 0; beat < 8; ++beat) {
    dBodySetForce(frame, 0, 0, 0);
    back_up_and_dab(*bike, beat * 128 + 64, 2048);
    EXPECT_EQ(dBodyGetForce(frame)[2] > 0, beat % 4 == 0) << beat;
  }
  dJointGroupEmpty(g_physics.contact_group);
}
