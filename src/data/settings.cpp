#include "data/settings.h"

#include <cmath>
#include <cstring>

Settings g_settings;

static const char* const no_yes[] = {"No", "Yes"};
static const char* const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char* const compress_items[] = {"No", "Yes", "Always"};
static const char* const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};
static const char* const default_video_modes[] = {"Default Fullscreen", "Windowed"};

template <int N>
static ChoiceControl choice(const char* label, const char* const (&items)[N], int chosen) {
  return {label, items, N, chosen};
}

static SliderControl slider(const char* label, double value, double minimum, double maximum, double step) {
  return {label, value, step, minimum, maximum};
}

void settings_defaults(Settings& s) {
  memset(&s, 0, sizeof s);
  s.xres = 640;
  s.yres = 480;
  s.draw_ping = 1;
  s.track = "rabbithill";
  s.video_mode = choice("Video Mode", default_video_modes, 0);
  s.server_name = {"Server", 127, "localhost"};
  s.ground_detail = slider("Ground Geometric Detail", 70, 0, 100, 1);
  s.ground_texture_detail = slider("Ground Texture Levels", 9, 0, 10, 1);
  s.ground_texture_dim = choice("Ground Texture Resolution", texture_dims, 1);
  s.ground_mipmaps = choice("Enable Ground Mipmaps", no_yes, 1);
  s.texture_compress = choice("Compress Textures", compress_items, 0);
  s.render_texture = choice("Terrain Rendering Method", render_methods, 0);
  s.use_shader = choice("Use Shader Programs", no_yes, 1);
  s.roost_density = slider("Roost Density", 1000, 0, 1000, 10);
  s.reshade_delay = slider("Reshade Delay", 8, 0, 20, 1);
  s.lens_flare = choice("Enable Lens Flares", no_yes, 1);
  s.reflections = choice("Enable Reflections", no_yes, 1);
  s.model_detail = slider("Model Geometric Detail", 50, 0, 100, 1);
  s.model_texture_detail = slider("Model Texture Detail", 9, 0, 10, 1);
  s.billboard_optimize_lookahead = 8;
  s.message_lines = 5;
  s.map_scale = 1.0;
}

struct GraphicsPreset {
  double ground_detail, ground_texture_detail;
  int ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
  double model_detail, model_texture_detail;
  int lens_flare, reflections;
  double roost_density, reshade_delay;
};

// Compatibility, High FPS, Normal, High Detail.
static const GraphicsPreset graphics_presets[graphics_preset_count] = {
    {70, 9, 1, 1, 0, 0, 1, 50, 9, 1, 1, 1000, 8},
    {50, 7, 1, 1, 1, 2, 0, 25, 7, 0, 0, 0, 10},
    {70, 9, 2, 1, 1, 4, 1, 50, 9, 1, 1, 1000, 8},
    {90, 10, 3, 1, 0, 4, 1, 75, 10, 1, 1, 1000, 0},
};

void apply_graphics_preset(Settings& s, int preset) {
  if (preset < 0 || preset >= graphics_preset_count) return;
  const GraphicsPreset& p = graphics_presets[preset];
  s.ground_detail.value = p.ground_detail;
  s.ground_texture_detail.value = p.ground_texture_detail;
  s.ground_texture_dim.chosen = p.ground_texture_dim;
  s.ground_mipmaps.chosen = p.ground_mipmaps;
  s.texture_compress.chosen = p.texture_compress;
  s.render_texture.chosen = p.render_texture;
  s.use_shader.chosen = p.use_shader;
  s.model_detail.value = p.model_detail;
  s.model_texture_detail.value = p.model_texture_detail;
  s.lens_flare.chosen = p.lens_flare;
  s.reflections.chosen = p.reflections;
  s.roost_density.value = p.roost_density;
  s.reshade_delay.value = p.reshade_delay;
}

int current_graphics_preset(const Settings& s) {
  for (int i = 0; i < graphics_preset_count; ++i) {
    const GraphicsPreset& p = graphics_presets[i];
    if (s.ground_detail.value == p.ground_detail && s.ground_texture_detail.value == p.ground_texture_detail &&
        s.ground_texture_dim.chosen == p.ground_texture_dim && s.ground_mipmaps.chosen == p.ground_mipmaps &&
        s.texture_compress.chosen == p.texture_compress && s.render_texture.chosen == p.render_texture &&
        s.use_shader.chosen == p.use_shader && s.model_detail.value == p.model_detail &&
        s.model_texture_detail.value == p.model_texture_detail && s.lens_flare.chosen == p.lens_flare &&
        s.reflections.chosen == p.reflections && s.roost_density.value == p.roost_density &&
        s.reshade_delay.value == p.reshade_delay)
      return i;
  }
  return -1;
}

// Reading, writing and the video-mode list come with the settings file.
void build_video_mode_choices(Settings&) {}
bool read_settings(Settings&) { return false; }
bool write_settings(const Settings&) { return false; }
