// The per-user settings kept in "@config": menu controls and plain values.
// Field names are the file's keys. The control bindings live in g_bindings
// (base/bindings.h) and the bike setup in g_setup (data/bike_setup.h); the file
// carries both.
#pragma once
#include "base/controls.h"
#include "data/stream.h"

constexpr int server_history_entries = 16;
constexpr int server_history_bytes = 128;  // entries hold at most 127 characters
constexpr int start_gate_count = 40;

struct Settings {
  int xres, yres;
  int draw_fps, draw_time, draw_ping, draw_speed;
  int spy;
  const char* track;  // interned

  ChoiceControl record;
  ChoiceControl skill;
  SliderControl minutes;
  SliderControl laps;
  ChoiceControl slots[start_gate_count];  // "slot00" ... "slot39": who starts at each gate
  SliderControl ghost_fade_distance;
  ChoiceControl time_trial_abort;

  ChoiceControl video_mode;
  char wanted_video_mode[32];  // the file's video_mode, chosen when the display modes are listed
  TextControl server_name;
  char server_name_hist[server_history_entries][server_history_bytes];

  // The thirteen settings the graphics presets control.
  SliderControl ground_detail;
  SliderControl ground_texture_detail;
  ChoiceControl ground_texture_dim;
  ChoiceControl ground_mipmaps;
  ChoiceControl texture_compress;
  ChoiceControl render_texture;
  ChoiceControl use_shader;
  SliderControl roost_density;
  SliderControl reshade_delay;
  ChoiceControl lens_flare;
  ChoiceControl reflections;
  SliderControl model_detail;
  SliderControl model_texture_detail;

  ChoiceControl hide_rider;
  ChoiceControl rigid_camera;
  SliderControl fov;
  SliderControl first_person_height;
  SliderControl first_person_angle;
  SliderControl third_person_height;
  SliderControl third_person_distance;
  SliderControl volume;
  SliderControl comp_volume;
  ChoiceControl playback_mode;

  int billboard_optimize_lookahead;
  int message_lines;
  int demo_backups;
  int threads;  // the tic's worker threads; 0: one per core of the machine
  double map_scale;

  // Read but never written: it also picks the terrain rendering method.
  ChoiceControl use_fbo;
};

extern Settings g_settings;

// Every control at its own default (before any preset).
void settings_defaults(Settings& settings);

constexpr int graphics_preset_count = 4;
void apply_graphics_preset(Settings& settings, int preset);
// The preset all thirteen settings equal, or -1 for custom.
int current_graphics_preset(const Settings& settings);

struct DisplayMode;
// Fills the "Video Mode" items: "Default Fullscreen", "Windowed", then one
// "%dx%d" per display mode with the first mode's bits per pixel; chooses the
// mode the settings file named, else "Default Fullscreen".
void build_video_mode_choices(Settings& settings);
void build_video_mode_choices(Settings& settings, const DisplayMode* modes);
// The size of the chosen "%dx%d" video mode; false for the first two items.
bool video_mode_size(const Settings& settings, int* width, int* height);

struct Bindings;
struct BikeSetup;

// Reads "@config" when it can be opened (its absence is not an error) into
// the settings, g_bindings and g_setup.
bool read_settings(Settings& settings);
// Writes "@config" through a temporary file renamed into place; false (and
// the old file untouched) when it cannot be written whole.
bool write_settings(const Settings& settings);

// The same on a stream and explicit records.
void read_settings_from(Stream* stream, Settings& settings, Bindings& bindings, BikeSetup& setup);
void write_settings_to(Stream* stream, const Settings& settings, const Bindings& bindings, const BikeSetup& setup);
// One key and value; false when the key is not a settings or setup key.
bool read_setting(Settings& settings, Bindings& bindings, BikeSetup& setup, const char* key, const char* value);
