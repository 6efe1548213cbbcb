// The 39-byte state record: field encodings at the ends of their ranges,
// interpolation, and a bike's bodies packed and placed again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "recording/quaternion.h"
#include "recording/state_record.h"
#include "recording_fixture.h"
#include "sim/bike_types.h"

namespace {

// Span 256 and height minimum -100, as the cases use them: x and z cover 0 to 256, y covers -100
// to 156.
const StateScale scale = {256, -100, 1, 0.5};

// x and z sit mid-range at 100, and both quaternions are the identity, so each case changes only
// the field it tests.
StateValues resting() {
  StateValues v{};
  v.position[0] = v.position[2] = 100;
  v.orientation[0] = v.rider_orientation[0] = 1;
  return v;
}

// Fields are little-endian: the lowest byte comes first.
uint32_t field24(const StateRecord& r, int at) { return r.bytes[at] | r.bytes[at + 1] << 8 | r.bytes[at + 2] << 16; }
uint32_t field16(const StateRecord& r, int at) { return r.bytes[at] | r.bytes[at + 1] << 8; }

}  // namespace

// Each case starts from the resting values, changes one, encodes, and reads the field of the given
// width at its byte offset; values past either end saturate and NaN gives 0.
TEST(StateRecord, FieldsAtTheEndsOfTheirRanges) {
  struct Case {
    const char* what;
    void (*set)(StateValues&);
    int at, bytes;
    uint32_t expected;
  } cases[] = {
      {"x = S", [](StateValues& v) { v.position[0] = 256; }, 0, 3, 16777215},
      {"x beyond S", [](StateValues& v) { v.position[0] = 1e9; }, 0, 3, 16777215},
      {"x = -3", [](StateValues& v) { v.position[0] = -3; }, 0, 3, 0},
      {"x NaN", [](StateValues& v) { v.position[0] = NAN; }, 0, 3, 0},
      {"y = Hmin + S", [](StateValues& v) { v.position[1] = 156; }, 3, 3, 16777215},
      {"y below Hmin", [](StateValues& v) { v.position[1] = -500; }, 3, 3, 0},
      {"z half", [](StateValues& v) { v.position[2] = 128; }, 6, 3, 8388608},
      {"w = 1", [](StateValues&) {}, 9, 2, 65535},
      {"x = 0 component", [](StateValues&) {}, 11, 2, 32768},
      {"rpm above 32768", [](StateValues& v) { v.rpm = 40000; }, 37, 2, 65535},
      {"rpm NaN", [](StateValues& v) { v.rpm = NAN; }, 37, 2, 0},
      {"rider offset -16", [](StateValues& v) { v.rider_offset[1] = -20; }, 22, 2, 0},
      {"steer full right", [](StateValues& v) { v.steer = 1; }, 17, 1, 255},
      {"fork extended: bit 0 reserved", [](StateValues& v) { v.fork = 0; }, 18, 1, 254},
      {"shock compressed", [](StateValues& v) { v.shock = -0.5; }, 19, 1, 0},
      {"wheel at pi", [](StateValues& v) { v.front_wheel = M_PI; }, 34, 1, 255},
      {"riding flags", [](StateValues& v) { v.gear = 3, v.dabbing = true, v.throttle = 0.99; }, 36, 1, 3 | 8 | 14 << 4},
      {"full throttle", [](StateValues& v) { v.throttle = 1; }, 36, 1, 15 << 4},
      {"throttle NaN", [](StateValues& v) { v.throttle = NAN; }, 36, 1, 0},
      {"just fallen: level 0, never negative", [](StateValues& v) { v.crash_timer = 1; }, 36, 1, 7},
      {"fallen long", [](StateValues& v) { v.crash_timer = 100000; }, 36, 1, 7 | 15 << 4},
      {"fallen mid", [](StateValues& v) { v.crash_timer = 64; }, 36, 1, 7 | 7 << 4},
  };
  for (const Case& c : cases) {
    StateValues v = resting();
    c.set(v);
    StateRecord r;
    encode_values(v, scale, r);
    // Width 3 and 2 use the little-endian readers; width 1 reads the byte alone.
    uint32_t got = c.bytes == 3 ? field24(r, c.at) : c.bytes == 2 ? field16(r, c.at) : r.bytes[c.at];
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(StateRecord, DecodingInvertsEncodingAndMendsBadFields) {
  StateValues v = resting(), d;
  v.position[1] = 3.5;
  double axis[3] = {0.6, 0, 0.8};
  axis_angle_quaternion(axis, 1.2, v.orientation);
  v.steer = -0.3, v.fork = -0.4, v.shock = -0.2, v.rider_offset[2] = 1.5, v.rpm = 9000, v.gear = 6;
  StateRecord r;
  encode_values(v, scale, r);
  // Passing a bike type lets decoding bring the gear down to one that type has; the last check
  // reads its ratio at the decoded gear.
  decode_values(r, scale, &bike_types[0], d);
  EXPECT_NEAR(d.position[1], 3.5, 1e-4);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(d.orientation[k], v.orientation[k], 1e-4);
  EXPECT_NEAR(d.steer, -0.3, 0.01);
  EXPECT_NEAR(d.fork, -0.4, 0.01);
  EXPECT_NEAR(d.rider_offset[2], 1.5, 1e-3);
  EXPECT_NEAR(d.rpm, 9000, 1);
  EXPECT_LE(d.gear, 5);  // gear 6 is capped, then lowered to one the bike has
  EXPECT_GT(bike_types[0].gear_ratios[d.gear], 0);

  // A quaternion of all zeros (all bytes 0x80 0x00 read as about 0) becomes the identity.
  for (int k = 0; k < 4; ++k) r.bytes[9 + 2 * k] = 0, r.bytes[10 + 2 * k] = 0x80;
  // A null type is accepted, as the replay test also passes; the orientation is still mended.
  decode_values(r, scale, nullptr, d);
  EXPECT_EQ(d.orientation[0], 1);
  EXPECT_EQ(d.orientation[1], 0);
}

// Byte 34 goes 250 to 5 forward through the wrap, 11 steps: at t = 0.2 it is 250 + 2.2 = 252.2, so
// 252; at 0.5, 255.5 rounds to 256, which wraps to 0; at 0.8, 258.8 wraps to 2.8, so 3.
TEST(StateRecord, WheelAngleTurnsForwardThroughTheWrap) {
  StateRecord a{}, b{};
  a.bytes[34] = 250, b.bytes[34] = 5;
  a.bytes[35] = 5, b.bytes[35] = 250;  // and backwards the short way
  StateRecord out;
  interpolate_state(out, a, b, 0.2);
  EXPECT_EQ(out.bytes[34], 252);
  EXPECT_EQ(out.bytes[35], 3);
  interpolate_state(out, a, b, 0.5);
  EXPECT_EQ(out.bytes[34], 0);
  EXPECT_EQ(out.bytes[35], 0);
  interpolate_state(out, a, b, 0.8);
  EXPECT_EQ(out.bytes[34], 3);
  EXPECT_EQ(out.bytes[35], 252);
  interpolate_state(out, a, b, 1);
  EXPECT_EQ(out.bytes[34], 5);
  EXPECT_EQ(out.bytes[35], 250);
}

// At t = 17 the two 16-bit fields and x run far past their range (x would be 200 + 17 * 50) and
// clamp at their top value instead of wrapping.
TEST(StateRecord, ExtrapolationClampsSixteenBitFieldsAndStopsTheTurnAtB) {
  StateValues va = resting(), vb = resting();
  va.rider_offset[0] = 0, vb.rider_offset[0] = 8;
  va.rpm = 10000, vb.rpm = 20000;
  va.position[0] = 200, vb.position[0] = 250;
  double axis[3] = {0, 1, 0};
  axis_angle_quaternion(axis, 0.5, vb.orientation);
  StateRecord a, b, out;
  encode_values(va, scale, a);
  encode_values(vb, scale, b);
  interpolate_state(out, a, b, 17);
  EXPECT_EQ(field16(out, 20), 65535u);
  EXPECT_EQ(field16(out, 37), 65535u);
  EXPECT_EQ(field24(out, 0), 16777215u);  // stops at the terrain's edge
  // The orientation bytes 9 to 16 equal B's exactly, so the turn is not carried past B.
  EXPECT_EQ(memcmp(out.bytes + 9, b.bytes + 9, 8), 0);
  // Version-4 playback and t = 0 take A.
  interpolate_state(out, a, b, 0.5, 4);
  EXPECT_EQ(memcmp(out.bytes, a.bytes, state_record_size), 0);
  interpolate_state(out, a, b, 0);
  EXPECT_EQ(memcmp(out.bytes, a.bytes, state_record_size), 0);
}

TEST(StateRecord, RandomRecordsNeverGiveNaN) {
  std::mt19937 random(15);
  for (int n = 0; n < 20000; ++n) {
    StateRecord a, b, mixed;
    for (uint8_t& x : a.bytes) x = uint8_t(random());
    for (uint8_t& x : b.bytes) x = uint8_t(random());
    // t runs from -1 to 18.99 in steps of 0.01, covering extrapolation on both sides; the fixed
    // seed makes each run draw the same records.
    double t = (random() % 2000) / 100.0 - 1;
    interpolate_state(mixed, a, b, t);
    // Both the raw random record and the mixed one must decode to a unit quaternion and finite
    // values.
    for (const StateRecord* r : {&a, &mixed}) {
      StateValues v;
      decode_values(*r, scale, &bike_types[n % bike_type_count], v);
      double q = 0;
      for (int k = 0; k < 4; ++k) q += v.orientation[k] * v.orientation[k];
      ASSERT_NEAR(q, 1, 1e-9);
      double* all[] = {v.position, v.orientation, v.rider_offset, v.rider_orientation};
      for (double* p : all)
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(p[k]));
      ASSERT_TRUE(std::isfinite(v.steer + v.fork + v.shock + v.front_wheel + v.rear_wheel + v.rpm + v.throttle));
    }
  }
}

using BikePose = RecordingFixture;

// A ridden bike packed and placed again lands where its bodies were: the
// axes, signs and anchors of every joint agree between the two directions.
TEST_F(BikePose, PackedBodiesArePlacedWhereTheyWere) {
  BikeState* bike = place_bike(0, 60, 200);
  ASSERT_NE(bike, nullptr);
  // 400 tics of riding give non-zero steer, fork travel and wheel turn, so the signs of each field
  // are really tested.
  for (int tic = 0; tic < 400; ++tic) run_tic(tic);
  StateValues v;
  read_state_values(*bike, v);
  EXPECT_GT(fabs(v.steer), 0.001);
  // The same signs as the joints' own readings.
  EXPECT_NEAR(v.fork, dJointGetSliderPosition(bike->joints[joint_fork_slider]), 1e-5);
  EXPECT_GT(fabs(v.front_wheel), 0);
  StateRecord r;
  // The record goes through the same scale and type as replay uses, then state_body_poses rebuilds
  // every body from the decoded values alone.
  encode_state(*bike, terrain, r);
  StateValues d;
  decode_values(r, state_scale(terrain, type_of(*bike)), &type_of(*bike), d);
  // The arrays are sized 7, so they must hold bike_body_count entries.
  double p[7][3], q[7][4];
  state_body_poses(type_of(*bike), d, p, q);
  for (int b = 0; b < bike_body_count; ++b) {
    const dReal* real = dBodyGetPosition(bike->bodies[b]);
    const dReal* turn = dBodyGetQuaternion(bike->bodies[b]);
    double dot = 0;
    // A quaternion and its negative give the same turn, so the check uses the absolute value of
    // the dot product.
    for (int k = 0; k < 4; ++k) dot += turn[k] * q[b][k];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[b][k], real[k], 0.03) << "body " << b << " axis " << k;
    // Wheels turn through 8-bit angles: 1.4 degrees a step.
    EXPECT_GT(fabs(dot), b == body_front_wheel || b == body_rear_wheel ? 0.9998 : 0.99995) << "body " << b;
  }
}
