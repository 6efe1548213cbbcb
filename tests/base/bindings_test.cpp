/*
 * Tests key and axis bindings against a window with one scripted pad of two axes. The fixture
 * resolves binding names to key codes and axis handles, sends key events, moves scripted axes and
 * reads the combined control inputs. The calibration tests call start_calibration, calibration_key
 * and calibration_tic with explicit times, then check which candidate is bound, what range is
 * stored and how many axis handles remain open. Each test starts from default bindings with
 * aliases cleared. Teardown releases the binding axes before closing the devices and freeing the
 * event queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/bindings.h"
#include "platform/input.h"
#include "platform/options.h"
#include "platform/window.h"

// Bindings over a window record with one scripted two-axis pad.
struct BindingsFixture : ::testing::Test {
  // Zero-initialised window record; SetUp initialises its event queue before any device is added.
  Window window = {};
  InputDevice* pad = nullptr;
  Bindings b;

  void SetUp() override {
    init_event_queue(window.events);
    // Aliases are cleared here and again in TearDown, so no alias survives from one test into the
    // next.
    clear_aliases();
    // Registers the scripted pad whose axes the tests move with set_scripted_axis; its open_count
    // says how many handles on its axes are held.
    pad = add_scripted_device(&window, "Pad", 2, 4);
    // Device aliases are added after the pad exists, so an alias such as joystick-a-y can resolve
    // to one of its axes.
    add_device_aliases(&window);
    default_bindings(b);
  }
  void TearDown() override {
    // Axis handles held by the bindings are released before the devices they belong to are closed.
    release_binding_axes(b);
    close_devices(&window);
    free_event_queue(window.events);
    clear_aliases();
  }
  BindingControl& throttle() { return b.controls[control_throttle]; }
  std::string text(const BindingControl& c) {
    // The buffer size is passed along, so binding_text can bound what it writes.
    char out[1100];
    binding_text(b, c, out, sizeof out);
    return out;
  }
  // Turns a key name into the window's key code and feeds it to key_event, the same path a real
  // key press takes.
  void press(const char* key, bool pressed) { key_event(b, uint32_t(key_code(&window, key)), pressed); }
};

// Opposing keys cancel: left and right together give steer 0, and after right is released left
// alone gives 1. Pressing down after releasing up turns shift from 1 to -1. Throttle stays 0
// because none of the pressed keys is bound to it.
TEST_F(BindingsFixture, DefaultKeysFeedTheNineInputsWithTheirWeights) {
  resolve_bindings(b, &window);
  EXPECT_EQ(throttle().key_code, 0x102D);
  EXPECT_EQ(b.controls[control_dab].key_code, 0x111D);
  EXPECT_EQ(b.special[special_pause].key_code, 0x1045);
  EXPECT_EQ(b.special[special_rewind].key_code, 0x102B);

  press("left", true);
  press("right", true);
  press("up", true);
  press("n", true);
  press("right ctrl", true);
  ControlInputs in = control_inputs(b);
  EXPECT_EQ(in.values[input_steer], 0.0f);  // left and right cancel
  EXPECT_EQ(in.values[input_shift], 1.0f);  // upshift alone
  EXPECT_EQ(in.values[input_lean], -1.0f);  // lean forward
  EXPECT_EQ(in.values[input_dab], 1.0f);
  press("right", false);
  press("up", false);
  press("down", true);
  in = control_inputs(b);
  EXPECT_EQ(in.values[input_steer], 1.0f);
  EXPECT_EQ(in.values[input_shift], -1.0f);
  EXPECT_EQ(in.values[input_throttle], 0.0f);
}

// An unknown key name gives key_code -1, and an axis index beyond the pad's two axes gives a null
// axis. The names themselves are left untouched, and the unresolved binding contributes nothing.
TEST_F(BindingsFixture, NamesThatDoNotResolveLeaveTheBindingInactive) {
  throttle().key_name = "no such key";
  b.controls[control_clutch].axis_name = "Pad.axis[9]";
  resolve_bindings(b, &window);
  EXPECT_EQ(throttle().key_code, -1);
  EXPECT_EQ(b.controls[control_clutch].axis, nullptr);
  EXPECT_STREQ(throttle().key_name, "no such key");  // kept to be written back
  EXPECT_EQ(control_inputs(b).values[input_throttle], 0.0f);
}

TEST_F(BindingsFixture, AxisValuesFollowTheCalibrationRange) {
  // A pedal moved to the negative side: low 0.2, high -0.8.
  throttle().key_name = nullptr;
  throttle().axis_name = "Pad.axis[0]";
  throttle().low = 0.2f;
  throttle().high = -0.8f;
  resolve_bindings(b, &window);
  ASSERT_NE(throttle().axis, nullptr);
  struct Case {
    int raw;
    float input;
  } cases[] = {
      {32767, 0},  {6554, 0},     {0, 0.2f},   {-9830, 0.5f},
      {-26214, 1}, {-32767, 1},
  };
  // Each raw value is divided by 32768 and mapped linearly from low to high, clamped to 0..1. For
  // example, -9830 is about -0.3, which lies halfway from 0.2 to -0.8, giving 0.5; 6554 is about
  // 0.2, the low end, giving 0.
  for (const Case& c : cases) {
    set_scripted_axis(pad, 0, c.raw);
    EXPECT_NEAR(control_inputs(b).values[input_throttle], c.input, 1e-4) << c.raw;
  }
  // Exactly the low value gives 0; beyond the high value gives 1.
  EXPECT_EQ(axis_value(int(0.25f * 32768), 0.25f, 0.75f), 0.0f);
  EXPECT_EQ(axis_value(int(0.80f * 32768), 0.25f, 0.75f), 1.0f);
  // A NaN bound yields 0 rather than a NaN input.
  EXPECT_EQ(axis_value(1000, NAN, 1.0f), 0.0f);
  // For this range, whose high lies below its low, the text adds the direction after the axis
  // name.
  EXPECT_EQ(text(throttle()), "Pad.axis[0] (Negative)");
}

TEST_F(BindingsFixture, AnEmptyRangeFallsBackToTheDefaultRange) {
  throttle().key_name = nullptr;
  throttle().axis_name = "joystick-a-y";
  throttle().low = throttle().high = 0.5f;
  resolve_bindings(b, &window);
  set_scripted_axis(pad, 1, 16384);
  EXPECT_FLOAT_EQ(control_inputs(b).values[input_throttle], 0.5f);
  EXPECT_TRUE(b.empty_range_logged[control_throttle]);
  set_scripted_axis(pad, 1, 32767);
  EXPECT_NEAR(control_inputs(b).values[input_throttle], 1.0f, 1e-4);
  EXPECT_EQ(throttle().low, 0.5f);  // the stored range is left as it was
}

// The axis name is set without clearing the key, so both stay bound. With the key held and the
// axis at 8192, the input is 8192/32768 = 0.25 under the default range, not the key's 1.
TEST_F(BindingsFixture, KeysAndAxesOfOneControlShareItsValue) {
  throttle().axis_name = "Pad.axis[0]";
  resolve_bindings(b, &window);
  set_scripted_axis(pad, 0, 8192);
  press("x", true);
  // The axis is read after the key events of the tic: it writes last.
  EXPECT_FLOAT_EQ(control_inputs(b).values[input_throttle], 0.25f);
}

TEST_F(BindingsFixture, MovingAnAxisAfterAKeyBindsTheAxis) {
  throttle().axis_name = "Pad.axis[1]";  // replaced by the calibration
  resolve_bindings(b, &window);
  EXPECT_EQ(pad->open_count, 1);
  start_calibration(b, throttle(), 10.0);
  EXPECT_TRUE(calibrating(b));
  EXPECT_EQ(pad->open_count, 3);  // every controller axis is watched
  // Only the control being calibrated shows the prompt; the others, such as clutch, keep their own
  // text.
  EXPECT_EQ(text(throttle()), "<<PRESS A KEY>>");
  EXPECT_EQ(text(b.controls[control_clutch]), "z");

  // A key comes first, but a large enough axis movement later in the same calibration takes its
  // place as the candidate.
  calibration_key(b, uint32_t(key_code(&window, "c")), 10.0625);
  calibration_tic(b, 10.0625);
  set_scripted_axis(pad, 0, -16384);  // halfway: not yet far enough
  calibration_tic(b, 10.125);
  set_scripted_axis(pad, 0, -32767);
  calibration_tic(b, 10.25);
  calibration_tic(b, 10.5);  // 0.25 s since the last change: not more
  ASSERT_TRUE(calibrating(b));
  // 10.5078125 is just over 0.25 s after the axis change seen at 10.25, so calibration ends with
  // the axis bound.
  calibration_tic(b, 10.5078125);
  ASSERT_FALSE(calibrating(b));

  // Binding the axis clears the key binding: its name becomes null and its code -1.
  EXPECT_EQ(throttle().key_name, nullptr);
  EXPECT_EQ(throttle().key_code, -1);
  EXPECT_STREQ(throttle().axis_name, "Pad axis 0");
  float farthest = -32767 / 32768.0f;
  // The range keeps 1/16 to 15/16 of the farthest reading, -32767/32768. Readings within 1/16 of
  // rest therefore give 0, and readings within 1/16 of full travel give 1.
  EXPECT_FLOAT_EQ(throttle().low, farthest * 0.0625f);
  EXPECT_FLOAT_EQ(throttle().high, farthest * 0.9375f);
  EXPECT_EQ(pad->open_count, 1);  // the old handle and the other watched one are released
  EXPECT_EQ(text(throttle()), "Pad axis 0 (Negative)");
  // The whole travel is usable: full deflection gives 1, rest gives 0.
  EXPECT_FLOAT_EQ(control_inputs(b).values[input_throttle], 1.0f);
  set_scripted_axis(pad, 0, 0);
  EXPECT_FLOAT_EQ(control_inputs(b).values[input_throttle], 0.0f);
}

// Keypad Enter is the first real key and becomes the candidate. The tic at 1.4 is only 0.2 s after
// the activity at 1.2, so calibration goes on; 1.5 is 0.3 s after it, so the key is bound.
TEST_F(BindingsFixture, AKeyHeldAloneForAQuarterSecondIsBound) {
  throttle().axis_name = "Pad.axis[1]";
  resolve_bindings(b, &window);
  set_scripted_axis(pad, 1, 20000);  // the rest position need not be 0
  start_calibration(b, throttle(), 1.0);
  calibration_tic(b, 1.0);
  calibration_key(b, 'q', 1.1);  // a typed character is not a key
  calibration_key(b, uint32_t(key_code(&window, "Keypad Enter")), 1.1);
  calibration_key(b, uint32_t(key_code(&window, "x")), 1.2);  // only the first counts
  set_scripted_axis(pad, 1, 20000 - 14000);                    // moved less than half
  calibration_tic(b, 1.2);
  calibration_tic(b, 1.4);
  EXPECT_TRUE(calibrating(b));
  calibration_tic(b, 1.5);
  ASSERT_FALSE(calibrating(b));
  EXPECT_EQ(throttle().key_code, 0x111C);
  EXPECT_STREQ(throttle().key_name, key_name(&window, 0x111C));
  EXPECT_EQ(throttle().axis, nullptr);
  EXPECT_EQ(throttle().axis_name, nullptr);
  // Binding a key releases the old axis handle and every watched one, so the pad has none open.
  EXPECT_EQ(pad->open_count, 0);
  EXPECT_EQ(text(throttle()), key_name(&window, 0x111C));
}

// Cancelling drops both the F5 candidate and the axis movement, and later tics change nothing. The
// screenshot binding keeps its default s, and every watched handle is released.
TEST_F(BindingsFixture, CancellingKeepsThePreviousBinding) {
  resolve_bindings(b, &window);
  start_calibration(b, b.special[special_screenshot], 0);
  calibration_key(b, uint32_t(key_code(&window, "F5")), 0.1);
  set_scripted_axis(pad, 1, 32767);
  calibration_tic(b, 0.1);
  cancel_calibration(b);
  EXPECT_FALSE(calibrating(b));
  calibration_tic(b, 5.0);
  EXPECT_STREQ(b.special[special_screenshot].key_name, "s");
  EXPECT_EQ(b.special[special_screenshot].key_code, 0x101F);
  EXPECT_EQ(pad->open_count, 0);
  // A control with neither a key nor an axis is shown as None.
  BindingControl none = {"Nothing", nullptr, -1, nullptr, nullptr, 0, 1};
  EXPECT_EQ(text(none), "None");
}
