// The bike setup: defaults, stability presets, reading keys, texture lists and setup files.
#include <gtest/gtest.h>

#include <string>

#include "data/bike_setup.h"
#include "data/files.h"
#include "data_tree.h"
#include "test_support.h"

namespace {

// Each test starts from setup_defaults and frees the texture choice lists afterwards, so tests
// that build lists need no cleanup of their own.
struct SetupTest : ::testing::Test {
  BikeSetup setup = {};
  void SetUp() override { setup_defaults(setup); }
  void TearDown() override { free_texture_choice_lists(setup); }
};

// Returns the i-th stability assist slider, in the same order as the columns of preset values
// below, so column0[i] pairs with assists(setup, i).
const SliderControl* assists(const BikeSetup& s, int i) {
  const SliderControl* all[stability_assist_count] = {
      &s.leveling,           &s.roll_damping,        &s.roll_limit_angle,     &s.roll_limit_factor,
      &s.steering_damping,   &s.steering_strength,   &s.direct_steering,      &s.max_steering_force,
      &s.slow_damping_speed, &s.slow_damping_factor, &s.land_damping_falloff, &s.land_damping_factor,
      &s.full_lock_speed,    &s.restricted_lock_speed, &s.restricted_lock};
  return all[i];
}

}  // namespace

TEST_F(SetupTest, DefaultsAndModels) {
  EXPECT_STREQ(choice_text(setup.bike), "yz250f(2017)");
  EXPECT_STREQ(bike_graphics_prefix(setup), "yz250fv2014-");
  EXPECT_STREQ(setup.name.text, "Joe Motocross");
  EXPECT_STREQ(setup.number.text, "999");
  EXPECT_EQ(setup.bike.item_count, 80);
  EXPECT_STREQ(bike_models[0].name, "450sxf(2018)");
  EXPECT_STREQ(bike_models[79].graphics_prefix, "yz125-");
  // The Stability 100 column.
  EXPECT_EQ(setup.roll_damping.value, 80);
  EXPECT_EQ(setup.direct_steering.value, 0.125);
  EXPECT_EQ(setup.restricted_lock.value, 1);
  EXPECT_EQ(setup.shock_compression_adjustment.value, 75);
  EXPECT_EQ(setup.rider_mass_distribution.value, 0.33);
  EXPECT_STREQ(choice_text(setup.front_brake), "Antilock");
  EXPECT_STREQ(choice_text(setup.stop_wheelies), "Yes");
  EXPECT_STREQ(choice_text(setup.bike_texture), "default");
}

TEST_F(SetupTest, StabilityPresetInterpolates) {
  // Stability 50 lands between the 0 and 100 columns but not on the straight line between them:
  // roll_damping is 40 at 0 and 80 at 100, yet 65 here.
  apply_stability_preset(setup, 50);
  EXPECT_DOUBLE_EQ(setup.roll_damping.value, 65);
  EXPECT_DOUBLE_EQ(setup.restricted_lock.value, 7.5);
  EXPECT_DOUBLE_EQ(setup.slow_damping_factor.value, 1.75);
  apply_stability_preset(setup, 0);
  const double column0[stability_assist_count] = {20, 40, 90, 0, 45, 75, 1, 400, 40, 1, 0, 1, 10, 50, 45};
  for (int i = 0; i < stability_assist_count; ++i) EXPECT_DOUBLE_EQ(assists(setup, i)->value, column0[i]) << i;
  apply_stability_preset(setup, 250);  // beyond the table: the last column
  EXPECT_DOUBLE_EQ(setup.roll_damping.value, 80);
}

TEST_F(SetupTest, ReadingKeys) {
  struct Case {
    const char* key;
    const char* value;
    bool taken;
  };
  const std::string long_name(80, 'n');
  // The taken flag only says whether the key is known: "junk" for a number and "yes" for a choice
  // are still taken, while an unknown key and a key with a trailing space are refused.
  const Case cases[] = {
      {"bike", "kx250f", true},         {"number", "12345", true},      {"name", long_name.c_str(), true},
      {"fork_preload_adjustment", "150", true}, {"front_sprocket_adjustment", "-7", true},
      {"arcade", "yes", true},          {"rear_brake", "Antilock", true}, {"max_dab_speed", "junk", true},
      {"fov", "90", false},             {"bike ", "cr125", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_setup_line(setup, c.key, c.value), c.taken) << c.key;
  // "kx250f" selects the item shown as "kx250f(2008)".
  EXPECT_STREQ(choice_text(setup.bike), "kx250f(2008)");
  // Values are clipped rather than refused: the number keeps its first three characters, the name
  // its first 63, preload 150 falls to 100 and sprocket -7 rises to -2.
  EXPECT_STREQ(setup.number.text, "123");
  EXPECT_EQ(std::string(setup.name.text), std::string(63, 'n'));
  EXPECT_EQ(setup.fork_preload_adjustment.value, 100);
  EXPECT_EQ(setup.front_sprocket_adjustment.value, -2);
  EXPECT_STREQ(choice_text(setup.arcade), "Yes");  // "yes" is not an item
  EXPECT_STREQ(choice_text(setup.rear_brake), "Antilock");
  // The unparsable max_dab_speed leaves the slider at 60.
  EXPECT_EQ(setup.max_dab_speed.value, 60);
  // An unknown bike name leaves the earlier choice in place.
  read_setup_line(setup, "bike", "no such bike");
  EXPECT_STREQ(choice_text(setup.bike), "kx250f(2008)");

  // Stability sets the assists; assists that follow override it.
  read_setup_line(setup, "stability", "40.9");
  // The stability slider keeps 40.9 unrounded, and the assists it sets follow from that value,
  // giving roll_damping 60.
  EXPECT_EQ(setup.stability.value, 40.9);
  EXPECT_DOUBLE_EQ(setup.roll_damping.value, 60);
  read_setup_line(setup, "roll_damping", "33");
  EXPECT_DOUBLE_EQ(setup.roll_damping.value, 33);
}

TEST_F(SetupTest, TextureChoicesComeFromTheFileList) {
  DataTree t = make_data_tree("textures");
  for (const char* name : {"rider_body-red.png", "gear/rider_body-blue.png", "rider_body-blue_norm.png",
                           "rider_body-x_spec.png", "rider_body-notes.txt", "my_rider_body-no.png",
                           "yz250fv2014-stripes.png", "cr125-plain.png", "wheels-gold.png"})
    put_file(t.data + name, "");
  // Texture names are read before any list exists; build_texture_choice_lists then resolves them
  // against the lists it builds.
  read_setup_line(setup, "rider_texture", "red");
  read_setup_line(setup, "bike_texture", "plain");
  read_setup_line(setup, "wheel_texture", "gold");
  build_texture_choice_lists(setup);

  const TextureChoices& rider = setup.textures[texture_rider];
  // Only .png files whose base name starts with the rider prefix count, subfolders included; the
  // _norm and _spec maps, the .txt file and "my_rider_body-no.png" are left out, leaving "default"
  // plus the two colours in name order.
  ASSERT_EQ(rider.texts.count, 3);
  EXPECT_STREQ(rider.texts.data[0], "default");
  // The "default" entry has no texture path; the others carry the "@" data name of their file.
  EXPECT_EQ(rider.textures.data[0], nullptr);
  EXPECT_STREQ(rider.texts.data[1], "blue");
  EXPECT_STREQ(rider.textures.data[1], "@gear/rider_body-blue.png");
  EXPECT_STREQ(rider.texts.data[2], "red");
  EXPECT_STREQ(choice_text(setup.rider_texture), "red");
  // "plain" belongs to the cr125, not to the chosen bike: default.
  EXPECT_STREQ(choice_text(setup.bike_texture), "default");
  EXPECT_STREQ(choice_text(setup.wheel_texture), "gold");

  // Changing the bike rebuilds its list and keeps a graphics name it also has.
  setup.bike_texture.chosen = 1;  // "stripes"
  // The cr125 list holds only "default" and "plain", so the earlier "stripes" choice is not kept
  // and falls back to index 0.
  choose_item(setup.bike, "cr125");
  rebuild_bike_texture_choices(setup);
  EXPECT_STREQ(choice_text(setup.bike_texture), "default");
  setup.bike_texture.chosen = 1;
  EXPECT_STREQ(choice_text(setup.bike_texture), "plain");
  end_data_tree();
}

TEST_F(SetupTest, SetupFilesRoundTripAndStayInsideTheTree) {
  DataTree t = make_data_tree("setups");
  put_file(t.data + "cr125-plain.png", "");
  build_texture_choice_lists(setup);
  choose_item(setup.bike, "cr125");
  rebuild_bike_texture_choices(setup);
  choose_item(setup.bike_texture, "plain");
  set_slider(setup.fork_spring_rate_adjustment, 62.5);
  // Surrounding spaces and the line feed are trimmed from the name, so the file is "fast one" in
  // the home setups folder.
  ASSERT_TRUE(write_setup_file(setup, "  fast one \n"));
  std::string text = read_text_file(t.home + "setups/fast one");
  // The file opens with bike, name and number, and numbers are written with six decimals.
  EXPECT_EQ(text.substr(0, 40), "bike=cr125\nname=Joe Motocross\nnumber=999");
  EXPECT_NE(text.find("\nbike_texture=plain\nwheel_texture=default\nstability=100.000000\nleveling=20.000000\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nfork_spring_rate_adjustment=62.500000\n"), std::string::npos);

  BikeSetup other = {};
  setup_defaults(other);
  // Lists are built before reading so the stored bike_texture name can be resolved on load.
  build_texture_choice_lists(other);
  ASSERT_TRUE(read_setup_file(other, "fast one"));
  EXPECT_STREQ(choice_text(other.bike), "cr125");
  EXPECT_STREQ(choice_text(other.bike_texture), "plain");
  EXPECT_EQ(other.fork_spring_rate_adjustment.value, 62.5);

  // Only a stability line: every assist takes the 0 column.
  put_file(t.home + "setups/loose", "stability=0\n");
  // roll_limit_angle 90 and restricted_lock 45 are their column-0 values in column0 above.
  ASSERT_TRUE(read_setup_file(other, "loose"));
  EXPECT_EQ(other.roll_limit_angle.value, 90);
  EXPECT_EQ(other.restricted_lock.value, 45);
  EXPECT_STREQ(choice_text(other.bike_texture), "plain");  // untouched by the file

  EXPECT_FALSE(read_setup_file(other, "missing"));
  // A name that climbs out of the setups folder and a name of only spaces are both refused.
  EXPECT_FALSE(write_setup_file(setup, "../config"));
  EXPECT_FALSE(write_setup_file(setup, "   "));
  free_texture_choice_lists(other);
  end_data_tree();
}
