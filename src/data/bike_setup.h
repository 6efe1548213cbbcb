// The bike setup: model, rider, graphics, stability assists, suspension and
// gearing. Stored as key=value lines inside "@config" and in "@setups/" files.
#pragma once
#include "base/controls.h"
#include "base/vector.h"
#include "data/stream.h"

constexpr int bike_model_count = 80;

struct BikeModelChoice {
  const char* name;             // the "Bike" item text
  const char* graphics_prefix;  // texture-file prefix of its bike graphics
};

extern const BikeModelChoice bike_models[bike_model_count];

// Items of a texture choice: item 0 is "default" (no texture); the others
// name a picture "@..." whose base name starts with the list's prefix.
struct TextureChoices {
  Vector<const char*> texts;
  Vector<const char*> textures;
};

enum TextureSlot { texture_rider, texture_head, texture_bike, texture_wheel, texture_slot_count };

constexpr int stability_assist_count = 15;
constexpr int setup_wanted_texture_bytes = 1024;

struct BikeSetup {
  ChoiceControl bike;
  TextControl name;    // 63 characters
  TextControl number;  // 3 characters
  ChoiceControl rider_texture, head_texture, bike_texture, wheel_texture;
  SliderControl stability;
  // The fifteen assists the stability preset sets.
  SliderControl leveling, roll_damping, roll_limit_angle, roll_limit_factor, steering_damping, steering_strength,
      max_steering_force, direct_steering, slow_damping_speed, slow_damping_factor, land_damping_falloff,
      land_damping_factor, full_lock_speed, restricted_lock_speed, restricted_lock;
  ChoiceControl arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab, auto_align, sticky_dab,
      reverse_steering, lean_indicator;
  SliderControl auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
  SliderControl front_sprocket_adjustment, rear_sprocket_adjustment;
  SliderControl fork_compression_adjustment, fork_slow_compression_adjustment, fork_rebound_adjustment,
      fork_slow_rebound_adjustment, fork_spring_rate_adjustment, fork_preload_adjustment, fork_oil_level_adjustment;
  SliderControl shock_compression_adjustment, shock_slow_compression_adjustment, shock_rebound_adjustment,
      shock_slow_rebound_adjustment, shock_spring_rate_adjustment, shock_preload_adjustment;
  SliderControl rider_yspring, rider_ydamping, rider_zspring, rider_zdamping, rider_mass_distribution;

  // Texture choice lists, and the item texts wanted for the four texture
  // choices until the lists are (re)built.
  TextureChoices textures[texture_slot_count];
  bool lists_built;
  char wanted_texture[texture_slot_count][setup_wanted_texture_bytes];
};

extern BikeSetup g_setup;

// Every control at its default, "yz250f(2017)" chosen, the preset for Stability 100.
void setup_defaults(BikeSetup& setup);
void setup_defaults();

// Sets the fifteen assists from the preset table (0, 20, ... 100, interpolated).
void apply_stability_preset(BikeSetup& setup, double stability);
void apply_stability_preset(double stability);

// Whether the key belongs to the bike setup; a bike setup key's value is read.
bool read_setup_line(BikeSetup& setup, const char* key, const char* value);
bool read_setup_line(const char* key, const char* value);
// Writes the block of key=value lines in table order.
void write_setup(const BikeSetup& setup, Stream* stream);
void write_setup(Stream* stream);

// The graphics prefix of the chosen bike ("cr125-", ...).
const char* bike_graphics_prefix(const BikeSetup& setup);

// The choice list for pictures whose base name starts with prefix, from the
// file list. Texts and textures are interned. Free with free_texture_choices.
TextureChoices build_texture_choices(const char* prefix);
void free_texture_choices(TextureChoices& choices);

// Builds the four lists and chooses each wanted item ("default" when absent).
void build_texture_choice_lists(BikeSetup& setup);
void build_texture_choice_lists();
// After the bike changes: rebuilds the bike graphics list for its prefix,
// keeping the chosen graphics when the new list has them.
void rebuild_bike_texture_choices(BikeSetup& setup);
void free_texture_choice_lists(BikeSetup& setup);
void free_texture_choice_lists();

// The console's "writesetup" and "readsetup": "@setups/" + name. They show
// "Setup written" / "Error writing setup" and "Setup updated" / "Error
// reading setup". After reading, the caller applies the setup to the bike.
bool write_setup_file(const BikeSetup& setup, const char* name);
bool read_setup_file(BikeSetup& setup, const char* name);
// The key=value lines of a setup file, from a stream (bytes: read_from_bytes).
void read_setup_lines(Stream* stream, BikeSetup& setup);

// Splits a "key=value" line in place: the value loses its trailing "\r" and
// "\n". False for a line without "=".
bool split_setting_line(char* line, char** key, char** value);
