/*
 * Tests how the bike's suspension and tires turn setup adjustments and motion into forces. They
 * cover settings clamped from adjustments, menu display values, damping and spring forces, and the
 * shock linkage curve. They also cover surface friction curves, tire softness, rolling resistance,
 * and a wheel touching flat terrain. Suspension tests share a fixture that makes a fresh cr125
 * bike, while the tire curve tests need no bike.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/suspension.h"
#include "sim/tires.h"
#include "track/surfaces.h"
#include "sim_fixture.h"

namespace {

// Each test gets a new bike after the base fixture's setup; a failed ASSERT in SetUp stops the
// test before its body runs.
struct Suspension : SimFixture {
  BikeState* bike = nullptr;
  void SetUp() override {
    SimFixture::SetUp();
    bike = create_bike("cr125", 0, true, "1");
    ASSERT_NE(bike, nullptr);
  }
};

// Adjustments run 0..100 with 50 neutral: high-speed scale 1, low-speed offset 0, fraction 0.5;
// the ends 0 and 100 give scales 0.25 and 4.
TEST_F(Suspension, SettingsFromAdjustments) {
  EXPECT_FLOAT_EQ(high_speed_scale(50), 1);
  EXPECT_FLOAT_EQ(high_speed_scale(0), 0.25f);
  EXPECT_FLOAT_EQ(high_speed_scale(100), 4);
  EXPECT_FLOAT_EQ(low_speed_offset(50), 0);
  EXPECT_FLOAT_EQ(adjustment_fraction(50), 0.5f);
  const BikeType& t = type_of(*bike);
  // Neutral settings with fractions 0.5: compression takes the type's high-speed value unchanged,
  // the spring rate is the midpoint of its range and the air gap is the midpoint of 0.416667 and
  // 0.25.
  set_fork(*bike, high_speed_scale(50), low_speed_offset(50), 1, 0, 0.5f, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_compression_coeff], t.fork_compression_high);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_compression_offset], 0);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_spring_rate], (t.fork_spring_min + t.fork_spring_max) / 2);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_air_gap], (0.416667f + 0.25f) / 2);
  // Out-of-range values clamp.
  set_fork(*bike, 9, -5, 0, 2, -1, 7, NAN);
  // Each argument of the call above clamps separately: scale 9 stops at 4, offset -5 at -1 times
  // the low-speed value, rebound scale 0 at 0.25, rebound offset 2 at +1, spring -1 at the
  // minimum, preload 7 at the maximum, and a NaN air gap gives the minimum-oil gap.
  EXPECT_FLOAT_EQ(bike->fork_params[fork_compression_coeff], 4 * t.fork_compression_high);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_compression_offset], -t.fork_compression_low);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_rebound_coeff], 0.25f * t.fork_rebound_high);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_rebound_offset], t.fork_rebound_low);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_spring_rate], t.fork_spring_min);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_preload], t.fork_preload_max);
  EXPECT_FLOAT_EQ(bike->fork_params[fork_air_gap], t.fork_air_gap_min_oil);
  // For the shock, a rebound offset of 1 gives the full low-speed value, and a preload fraction of
  // 0.5 gives half the maximum rather than a midpoint of a range.
  set_shock(*bike, 2, 0, 2, 1, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(bike->shock_params[shock_rebound_offset], t.shock_rebound_low);
  EXPECT_FLOAT_EQ(bike->shock_params[shock_preload], t.shock_preload_max / 2);

  // Setup menu display values.
  EXPECT_NEAR(fork_spring_display(0, 0), 0.240f, 0.0005f);
  EXPECT_NEAR(shock_preload_display(0, 100), 101.60f, 0.005f);
  EXPECT_NEAR(fork_oil_display(0, 100), 76.2f, 0.005f);
}

TEST_F(Suspension, DampingAndSpringForces) {
  // Damping: no force standing still, the low-speed offset bounded by a factor 8.
  EXPECT_EQ(suspension_damping(0, 60, 60), 0);
  EXPECT_FLOAT_EQ(suspension_damping(-1, 60, 0), 60);
  EXPECT_FLOAT_EQ(suspension_damping(-0.1f, 60, 60), 48);   // 6 + 60 capped at 8 x 6
  EXPECT_FLOAT_EQ(suspension_damping(0.1f, 30, 30), -24);      // -3 - 30 capped at 8 x -3
  EXPECT_FLOAT_EQ(suspension_damping(0.5f, 30, -30), -1.875f);  // -15 + 30 capped at -15 / 8

  set_fork(*bike, 1, 0, 1, 0, 0.5f, 0.5f, 1);
  const BikeType& t = type_of(*bike);
  EXPECT_EQ(fork_force(*bike, 0, 0), 0);  // full extension, whatever the preload
  // A small compression, one sixty-fourth of travel; negative positions compress the fork.
  float p = -t.fork_travel / 64;
  // Air term plus spring term at position p; the test expects fork_force to return half of this
  // sum at zero velocity.
  float full = 82.46169f * (powf((1.25f) / (1.25f + p), 1.4f) - 1) + (bike->fork_params[fork_preload] - p) * bike->fork_params[fork_spring_rate];
  EXPECT_NEAR(fork_force(*bike, p, 0), full / 2, 1e-3);
  // Oil at 1 and full compression: the air column alone gives about 702.4 lbf.
  float air = fork_force(*bike, -1, 0) - (bike->fork_params[fork_preload] + 1) * bike->fork_params[fork_spring_rate];
  EXPECT_NEAR(air, 702.4f, 0.1f);

  // The linkage curve meets at the knee.
  float below, ratio_below, above, ratio_above;
  // Sampling just below and just above the knee checks that stroke and ratio agree on both sides,
  // so the piecewise curve has no jump in value or slope.
  linkage_stroke(*bike, t.linkage_knee, below, ratio_below);
  linkage_stroke(*bike, t.linkage_knee + 1e-6f, above, ratio_above);
  EXPECT_NEAR(below, t.linkage_knee_stroke, 1e-6);
  EXPECT_NEAR(ratio_below, t.linkage_slope_knee, 1e-5);
  EXPECT_NEAR(above, t.linkage_knee_stroke, 1e-5);
  EXPECT_NEAR(ratio_above, t.linkage_slope_knee, 1e-4);
  float end, ratio_end;
  linkage_stroke(*bike, 1, end, ratio_end);
  EXPECT_NEAR(end, t.linkage_full_stroke, 1e-6);
  EXPECT_NEAR(ratio_end, t.linkage_slope_end, 1e-5);
  EXPECT_EQ(shock_torque(*bike, 0, 0), 0);
  // Compressing the shock to -0.2 must give a positive torque.
  EXPECT_GT(shock_torque(*bike, -0.2f, 0), 0);
}

TEST(Tires, FrictionCurves) {
  SurfaceType s = default_surface();
  // The default surface is flat at 1 for every slip speed, from 0 to 1e5.
  for (float speed : {0.0f, 0.5f, 1.0f, 30.0f, 1e5f}) EXPECT_FLOAT_EQ(friction_coefficient(s, speed), 1);
  s.friction[0] = {0.8f, 10};
  s.friction[1] = {1.2f, 20};
  EXPECT_NEAR(friction_coefficient(s, 15), 0.8f + 0.4f * 125 / 300, 1e-5);
  EXPECT_FLOAT_EQ(friction_coefficient(s, 5), 0.8f);
  EXPECT_FLOAT_EQ(friction_coefficient(s, 25), 1.2f);
  s.slip_function = 1;
  // Function 1 gives the straight-line midpoint value 1.0 at 15.
  EXPECT_NEAR(friction_coefficient(s, 15), 1.0f, 1e-6);
  s.slip_function = 3;  // unknown functions act as 0
  EXPECT_NEAR(friction_coefficient(s, 15), 0.8f + 0.4f * 125 / 300, 1e-5);
}

TEST(Tires, SoftnessAndRollingResistance) {
  float k, c;
  tire_softness(0.333333f, 0.333333f, k, c);
  EXPECT_FLOAT_EQ(k, 25000);
  EXPECT_FLOAT_EQ(c, 2500);
  tire_softness(0.5f, 1, k, c);
  EXPECT_FLOAT_EQ(k, 4000);
  EXPECT_FLOAT_EQ(c, 487.5f);
  tire_softness(5, 1, k, c);
  // A first argument of 5 gives the same stiffness as 0.333333.
  EXPECT_FLOAT_EQ(k, 25000);
  const SurfaceType& s = default_surface();
  EXPECT_FLOAT_EQ(rolling_resistance(s, 0.5f, 0), 5);
  EXPECT_FLOAT_EQ(rolling_resistance(s, 3, 1), 15);
  SurfaceType two = s;
  two.roll_resist[1] = {9, 19, 11};
  EXPECT_FLOAT_EQ(rolling_resistance(two, 6, 0), 7);
  EXPECT_FLOAT_EQ(rolling_resistance(two, 50, 0.5f), 14);
}

struct TireContact : SimFixture {};

TEST_F(TireContact, RollingResistanceFadesBelowOneFootPerSecond) {
  make_terrain([](float, float) { return 0.0f; });
  BikeState* bike = place_bike(0, "cr125", 64, 0, 64);
  ASSERT_NE(bike, nullptr);
  WheelContact& wheel = bike->front_contact;
  dBodyID body = wheel.body;
  // Rolling at 0.5 ft/s across the ground with the tire sunk by a known depth.
  dBodySetLinearVel(body, 0, 0, -0.5f);
  // Clearing the body's force leaves only what tire_contact adds, so the read-back value is its
  // rolling resistance.
  dBodySetForce(body, 0, 0, 0);
  ASSERT_TRUE(tire_contact(terrain, wheel, 1));
  float x = fminf(wheel.depth / wheel.tire_radius, 1);
  // Resistance runs from 5 at no sinking to 15 at a full tire radius, then is halved at 0.5 ft/s;
  // e.g. x = 0.2 gives 0.5 * (2 + 5) = 3.5, pushing along +z against the motion.
  float expected = 0.5f * ((15 - 5) * x + 5);
  EXPECT_NEAR(dBodyGetForce(body)[2], expected, 1e-4);
  EXPECT_GT(wheel.depth, 0);
  EXPECT_NEAR(wheel.normal[1], 1, 1e-6);
  EXPECT_NEAR(wheel.velocity[2], -0.5f, 1e-4);
  // Lifted clear, the contact is gone.
  offset_bike(*bike, 0, 3, 0);
  EXPECT_FALSE(tire_contact(terrain, wheel, 1));
  EXPECT_EQ(wheel.depth, 0);
}

}  // namespace
