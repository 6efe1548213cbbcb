// The per-user settings kept in "@config": menu controls and plain values.
#pragma once
#include "ui/controls.h"

constexpr int server_history_entries = 16;
constexpr int server_history_bytes = 128;  // entries hold at most 127 characters

struct Settings {
  int xres, yres;
  int draw_fps, draw_time, draw_ping, draw_speed;
  int spy;
  const char* track;

  ChoiceControl video_mode;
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

  int billboard_optimize_lookahead;
  int message_lines;
  int demo_backups;
  double map_scale;
};

extern Settings g_settings;

// Every control at its own default (before any preset).
void settings_defaults(Settings& settings);

constexpr int graphics_preset_count = 4;
void apply_graphics_preset(Settings& settings, int preset);
// The preset all thirteen settings equal, or -1 for custom.
int current_graphics_preset(const Settings& settings);

// Fills the "Video Mode" items from the display modes.
void build_video_mode_choices(Settings& settings);

bool read_settings(Settings& settings);
bool write_settings(const Settings& settings);
