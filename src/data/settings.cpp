/*
 * Holds the global settings, their defaults and the four graphics presets, and reads and writes
 * the "@config" key=value file. A table of rows maps each file key to a kind and to either a byte
 * offset into Settings or a binding index. Reading runs every line through read_setting, which
 * tries the bike setup's keys first, then a few special keys, then the table. Writing walks the
 * same table in order, expanding the slot, history and setup rows into several lines.
 * build_video_mode_choices should run after reading, because only then can the remembered video
 * mode be chosen.
 */
#include "data/settings.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/bindings.h"
#include "base/intern.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "data/scan.h"
#include "platform/window.h"

// The one shared instance that read_settings fills and write_settings saves.
Settings g_settings;

// A ChoiceControl stores an index into one of these arrays, while the file stores the text.
// Reordering an array changes what the saved indices and the preset table mean: for example,
// render_texture 4 is "Shaders/Direct".
static const char* const no_yes[] = {"No", "Yes"};
static const char* const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char* const compress_items[] = {"No", "Yes", "Always"};
static const char* const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};
static const char* const skill_items[] = {"Novice", "Amateur", "Expert"};
static const char* const slot_items[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
static const char* const playback_items[] = {"Playback Only", "Race Against"};

// Indices into render_methods, "Hardware/Copy" and "Hardware/Direct". A "use_fbo" line in the file
// picks between them.
constexpr int render_hardware_copy = 1;
constexpr int render_hardware_direct = 2;

// The video-mode items: two fixed ones, then the display modes.
constexpr int max_video_modes = 128;
// Text for each display-mode item. It is 24 bytes per mode, and snprintf cuts longer text short.
static char g_video_mode_texts[max_video_modes][24];
// The first two items are fixed. Entries from index 2 onward point into g_video_mode_texts once
// build_video_mode_choices has run.
static const char* g_video_mode_items[2 + max_video_modes] = {"Default Fullscreen", "Windowed"};

// Static storage keeps the "Gate N" labels alive for as long as the slot controls hold pointers to
// them.
static char g_gate_labels[start_gate_count][12];

// The item count comes from the array's own size N, so it cannot fall out of step with the item
// list.
template <int N>
static ChoiceControl choice(const char* label, const char* const (&items)[N], int chosen) {
  return {label, items, N, chosen};
}

// Takes the arguments as minimum then maximum but builds the control in the order value, step,
// minimum, maximum. For example, slider("Laps", 5, 0, 50, 1) gives value 5, step 1 and range 0 to
// 50.
static SliderControl slider(const char* label, double value, double minimum, double maximum, double step) {
  return {label, value, step, minimum, maximum};
}

// Zeroes the whole record first. Every field not set below therefore starts as zero, null or an
// empty string: draw_fps, spy, demo_backups, threads, wanted_video_mode and the server history.
void settings_defaults(Settings& s) {
  memset(&s, 0, sizeof s);
  s.xres = 640;
  s.yres = 480;
  s.draw_ping = 1;
  s.track = "rabbithill";
  s.record = choice("Record Demo", no_yes, 0);
  s.skill = choice("Robot Skill", skill_items, 0);
  s.minutes = slider("Minutes", 0, 0, 60, 1);
  s.laps = slider("Laps", 5, 0, 50, 1);
  // Labels count from 1, so slots[0] is "Gate 1" and is stored under the key "slot00".
  for (int i = 0; i < start_gate_count; ++i) {
    snprintf(g_gate_labels[i], sizeof g_gate_labels[i], "Gate %d", i + 1);
    s.slots[i] = choice(g_gate_labels[i], slot_items, 0);
  }
  // A human in the middle of the gate with robots either side.
  static const int robot_gates[] = {17, 18, 20, 21, 22};
  // Index 2 is "Robot" and index 1 is "Human". Gate index 19 (label "Gate 20") gets the human,
  // with robots at 17, 18, 20, 21 and 22.
  for (int i : robot_gates) s.slots[i].chosen = 2;
  s.slots[19].chosen = 1;
  s.ghost_fade_distance = slider("Ghost Fade Distance", 10, 0, 40, 1);
  s.time_trial_abort = choice("Backing Up Aborts Attempt", no_yes, 1);
  // Only the two fixed items are shown until build_video_mode_choices adds the display modes.
  s.video_mode = {"Video Mode", g_video_mode_items, 2, 0};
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
  s.hide_rider = choice("Hide 1st Person Rider", no_yes, 0);
  s.rigid_camera = choice("Rigid 3rd person camera", no_yes, 0);
  s.fov = slider("Field Of View", 110, 10, 170, 1);
  // A step of 1/32 gives 32 steps across the range 0 to 1.
  s.first_person_height = slider("1st Person Height", 0, 0, 1, 0.03125);
  s.first_person_angle = slider("1st Person Angle", 0, 0, 40, 1);
  s.third_person_height = slider("3rd Person Height", 5, 0, 20, 1);
  s.third_person_distance = slider("3rd Person Distance", 10, 5, 40, 1);
  s.volume = slider("Volume", 10, 0, 10, 1);
  s.comp_volume = slider("Competitor Volume", 8, 0, 10, 1);
  s.playback_mode = choice("Playback Mode", playback_items, 0);
  s.billboard_optimize_lookahead = 8;
  s.message_lines = 5;
  s.map_scale = 1.0;
  // Defaults to "Yes". Reading a "use_fbo" line also resets render_texture (see read_setting).
  s.use_fbo = choice("Use Framebuffer Objects", no_yes, 1);
}

// The fields follow the same order as the initialisers in graphics_presets. Each int is an index
// into the matching item array, and each double is a slider value.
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

// A preset outside 0 to 3 is ignored. Only these thirteen controls change; every other setting is
// left as it is.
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

// Compares values exactly and returns the first preset that matches all thirteen. The defaults
// from settings_defaults match row 0 field for field (70, 9, 1, 1, 0, 0, 1, 50, 9, 1, 1, 1000, 8),
// so a fresh record reports preset 0.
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

// Stops at the first mode with zero width, or after 128 modes. Modes whose bits per pixel differ
// from the first mode's are skipped. For example, 800x600/32, 1024x768/16 and 1280x1024/32 give
// items 2 "800x600" and 3 "1280x1024", so count is 4. A null list leaves only the two fixed items.
void build_video_mode_choices(Settings& s, const DisplayMode* modes) {
  int count = 2;
  for (int i = 0; modes && modes[i].width && count < 2 + max_video_modes; ++i) {
    if (modes[i].bits_per_pixel != modes[0].bits_per_pixel) continue;
    char* text = g_video_mode_texts[count - 2];
    snprintf(text, sizeof g_video_mode_texts[0], "%dx%d", modes[i].width, modes[i].height);
    g_video_mode_items[count++] = text;
  }
  s.video_mode.items = g_video_mode_items;
  s.video_mode.item_count = count;
  // The choice resets to "Default Fullscreen", then the name remembered from the file is looked up
  // among the new items.
  s.video_mode.chosen = 0;
  if (s.wanted_video_mode[0]) choose_item(s.video_mode, s.wanted_video_mode);
}

void build_video_mode_choices(Settings& s) { build_video_mode_choices(s, list_display_modes()); }

// Items 0 and 1 carry no size. Any other item's text is parsed back into width and height.
bool video_mode_size(const Settings& s, int* width, int* height) {
  if (s.video_mode.chosen < 2) return false;
  return sscanf(choice_text(s.video_mode), "%dx%d", width, height) == 2;
}

namespace {

// Binding rows at or above this number address the special keys rather than the rider controls.
constexpr size_t special_base = rider_control_count;

enum class Kind { integer, track, choice, slider, text, map_scale, slots, history, setup_block, binding };

// For a binding row, offset is an index for binding(), not a byte offset. The setup_block row uses
// neither.
struct Row {
  const char* key;
  Kind kind;
  size_t offset;
};

#define AT(field) offsetof(Settings, field)

// The keys in the order they are written.
const Row rows[] = {
    {"xres", Kind::integer, AT(xres)},
    {"yres", Kind::integer, AT(yres)},
    {"draw_fps", Kind::integer, AT(draw_fps)},
    {"draw_time", Kind::integer, AT(draw_time)},
    {"draw_ping", Kind::integer, AT(draw_ping)},
    {"draw_speed", Kind::integer, AT(draw_speed)},
    {"spy", Kind::integer, AT(spy)},
    {"track", Kind::track, AT(track)},
    {"record", Kind::choice, AT(record)},
    {"skill", Kind::choice, AT(skill)},
    {"minutes", Kind::slider, AT(minutes)},
    {"laps", Kind::slider, AT(laps)},
    {"slot", Kind::slots, AT(slots)},
    {"ghost_fade_distance", Kind::slider, AT(ghost_fade_distance)},
    {"time_trial_abort", Kind::choice, AT(time_trial_abort)},
    {"", Kind::setup_block, 0},
    {"video_mode", Kind::choice, AT(video_mode)},  // read above
    {"server_name", Kind::text, AT(server_name)},
    {"server_name_hist", Kind::history, AT(server_name_hist)},
    {"ground_detail", Kind::slider, AT(ground_detail)},
    {"ground_texture_detail", Kind::slider, AT(ground_texture_detail)},
    {"ground_texture_dim", Kind::choice, AT(ground_texture_dim)},
    {"ground_mipmaps", Kind::choice, AT(ground_mipmaps)},
    {"texture_compress", Kind::choice, AT(texture_compress)},
    {"render_texture", Kind::choice, AT(render_texture)},
    {"use_shader", Kind::choice, AT(use_shader)},
    {"roost_density", Kind::slider, AT(roost_density)},
    {"reshade_delay", Kind::slider, AT(reshade_delay)},
    {"lens_flare", Kind::choice, AT(lens_flare)},
    {"reflections", Kind::choice, AT(reflections)},
    {"hide_rider", Kind::choice, AT(hide_rider)},
    {"rigid_camera", Kind::choice, AT(rigid_camera)},
    {"model_detail", Kind::slider, AT(model_detail)},
    {"model_texture_detail", Kind::slider, AT(model_texture_detail)},
    {"fov", Kind::slider, AT(fov)},
    {"first_person_height", Kind::slider, AT(first_person_height)},
    {"first_person_angle", Kind::slider, AT(first_person_angle)},
    {"third_person_height", Kind::slider, AT(third_person_height)},
    {"third_person_distance", Kind::slider, AT(third_person_distance)},
    {"volume", Kind::slider, AT(volume)},
    {"comp_volume", Kind::slider, AT(comp_volume)},
    {"playback_mode", Kind::choice, AT(playback_mode)},
    {"billboard_optimize_lookahead", Kind::integer, AT(billboard_optimize_lookahead)},
    {"message_lines", Kind::integer, AT(message_lines)},
    {"demo_backups", Kind::integer, AT(demo_backups)},
    {"threads", Kind::integer, AT(threads)},
    {"map_scale", Kind::map_scale, AT(map_scale)},
    {"throttle_key", Kind::binding, control_throttle},
    {"front_brake_key", Kind::binding, control_front_brake},
    {"rear_brake_key", Kind::binding, control_rear_brake},
    {"left_key", Kind::binding, control_left},
    {"right_key", Kind::binding, control_right},
    {"clutch_key", Kind::binding, control_clutch},
    {"upshift_key", Kind::binding, control_upshift},
    {"downshift_key", Kind::binding, control_downshift},
    {"dab_key", Kind::binding, control_dab},
    {"back_up_key", Kind::binding, control_back_up},
    {"lean_forward_key", Kind::binding, control_lean_forward},
    {"lean_backward_key", Kind::binding, control_lean_backward},
    {"pause_key", Kind::binding, special_base + special_pause},
    {"step_key", Kind::binding, special_base + special_step},
    {"rewind_key", Kind::binding, special_base + special_rewind},
    {"skip_key", Kind::binding, special_base + special_skip},
    {"prev_key", Kind::binding, special_base + special_previous_bike},
    {"next_key", Kind::binding, special_base + special_next_bike},
    {"console_key", Kind::binding, special_base + special_chat},
    {"screenshot_key", Kind::binding, special_base + special_screenshot},
};

#undef AT

// Reaches a Settings field by its byte offset. The type T must be the field's actual type, which
// each Kind implies: int, ChoiceControl, SliderControl or TextControl.
template <typename T>
T& field(Settings& s, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&s) + offset);
}

template <typename T>
const T& field(const Settings& s, size_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&s) + offset);
}

// Binding n: the rider controls, then the special keys.
BindingControl& binding(Bindings& b, size_t n) {
  // For example, with n = special_base + special_pause, the index is special_pause in b.special.
  return n < size_t(rider_control_count) ? b.controls[n] : b.special[n - rider_control_count];
}

const BindingControl& binding(const Bindings& b, size_t n) {
  return n < size_t(rider_control_count) ? b.controls[n] : b.special[n - rider_control_count];
}

// Numbers go through the program's scanner: they saturate and are never inf or NaN.
bool read_int_text(const char* text, int* value) {
  // Wraps the text in a memory stream so that "%d" saturates as the scanner does. Trailing text is
  // ignored, so "12abc" gives 12. It returns false when no integer starts the text.
  Stream* s = open_text_stream(text);
  if (!s) return false;
  bool ok = scan(s, "%d", value) == 1;
  close_data(s);
  return ok;
}

bool read_double_text(const char* text, double* value) {
  Stream* s = open_text_stream(text);
  if (!s) return false;
  bool ok = scan(s, "%lf", value) == 1;
  close_data(s);
  return ok;
}

// Parses "(low,high)axis", "(k)name" or a bare name after leading blanks. Every field is reset
// first, so an empty value leaves the binding unbound.
void read_binding(BindingControl& b, const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  b.key_name = nullptr;
  b.key_code = -1;
  b.axis_name = nullptr;
  b.axis = nullptr;
  b.low = 0;
  b.high = 1;
  const char* close = strchr(value, ')');
  // "(k)name" also starts with "(" and contains ")", so it is tried here first. "%f" then fails at
  // "k" and the code falls through to the key case below.
  if (value[0] == '(' && close) {
    Stream* s = open_text_stream(value);
    float low = 0, high = 1;
    bool pair = s && scan(s, "(%f,%f)", &low, &high) == 2;
    close_data(s);
    if (pair) {
      b.low = low;
      b.high = high;
      // "(0.5,1)" with nothing after ")" keeps the range but sets no axis name. Such a binding has
      // neither name, so write_settings_to writes no line for it.
      if (close[1]) b.axis_name = intern(close + 1);
      return;
    }
  }
  if (strncmp(value, "(k)", 3) == 0) value += 3;
  if (*value) b.key_name = intern(value);
}

// "slot%02d" with n from 0 to count - 1: n, else -1.
int numbered_key(const char* key, const char* stem, int count) {
  size_t n = strlen(stem);
  if (strncmp(key, stem, n) != 0) return -1;
  const char* d = key + n;
  if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2]) return -1;
  int i = (d[0] - '0') * 10 + (d[1] - '0');
  return i < count ? i : -1;
}

}  // namespace

// Returns true for any known key, even when its value did not parse. Only an unknown key returns
// false.
bool read_setting(Settings& s, Bindings& bindings, BikeSetup& setup, const char* key, const char* value) {
  // Setup keys are tried first, so a setup key shadows any settings key of the same name.
  if (read_setup_line(setup, key, value)) return true;
  // A value that names an item sets render_texture: "Yes" picks Hardware/Direct (2) and "No" picks
  // Hardware/Copy (1). Any other value changes neither control.
  if (strcmp(key, "use_fbo") == 0) {
    if (choose_item(s.use_fbo, value))
      s.render_texture.chosen = s.use_fbo.chosen == 1 ? render_hardware_direct : render_hardware_copy;
    return true;
  }
  // This key is accepted and ignored, so it is not reported as unknown.
  if (strcmp(key, "ground_texture_distance") == 0) return true;
  if (strcmp(key, "video_mode") == 0) {
    // The display modes may not be listed yet; they choose it then.
    choose_item(s.video_mode, value);
    // Remembered only when it fits in 31 characters. build_video_mode_choices chooses it again
    // once the display modes are listed.
    if (strlen(value) < sizeof s.wanted_video_mode) snprintf(s.wanted_video_mode, sizeof s.wanted_video_mode, "%s", value);
    return true;
  }
  if (int i = numbered_key(key, "slot", start_gate_count); i >= 0) {
    choose_item(s.slots[i], value);
    return true;
  }
  if (int i = numbered_key(key, "server_name_hist", server_history_entries); i >= 0) {
    // Values of up to server_history_bytes - 2 (126) characters are stored. A longer value leaves
    // that entry as it was.
    if (strlen(value) <= server_history_bytes - 2) snprintf(s.server_name_hist[i], server_history_bytes, "%s", value);
    return true;
  }
  // The "slot", "server_name_hist" and empty-key rows match only those literal keys. They fall
  // through the switch without doing anything and return true.
  for (const Row& r : rows) {
    if (strcmp(r.key, key) != 0) continue;
    switch (r.kind) {
      case Kind::integer: {
        int v;
        if (read_int_text(value, &v)) field<int>(s, r.offset) = v;
        break;
      }
      case Kind::track:
        s.track = intern(value);
        break;
      case Kind::choice:
        choose_item(field<ChoiceControl>(s, r.offset), value);
        break;
      case Kind::slider: {
        double v;
        if (read_double_text(value, &v)) set_slider(field<SliderControl>(s, r.offset), v);
        break;
      }
      case Kind::text: {
        TextControl& t = field<TextControl>(s, r.offset);
        // "%.*s" copies at most capacity characters of the value, and snprintf also stops at the
        // size of the text buffer.
        snprintf(t.text, sizeof t.text, "%.*s", t.capacity, value);
        break;
      }
      case Kind::map_scale: {
        double v;
        // Clamped to the range 0.125 to 8, so 20 becomes 8 and 0.01 becomes 0.125.
        if (read_double_text(value, &v)) s.map_scale = v < 0.125 ? 0.125 : v > 8 ? 8 : v;
        break;
      }
      case Kind::binding:
        read_binding(binding(bindings, r.offset), value);
        break;
      case Kind::slots:
      case Kind::history:
      case Kind::setup_block:
        break;
    }
    return true;
  }
  return false;
}

// Each line is read in pieces of up to 1023 bytes, so a longer line reaches split_setting_line in
// several pieces. Lines that do not split are skipped, and unknown keys are dropped because
// read_setting's result is ignored.
void read_settings_from(Stream* stream, Settings& s, Bindings& bindings, BikeSetup& setup) {
  char line[1024];
  while (read_line(stream, line, sizeof line)) {
    char *key, *value;
    if (split_setting_line(line, &key, &value)) read_setting(s, bindings, setup, key, value);
  }
}

// Returns false only when "@config" cannot be opened; the fields then keep their earlier values.
// Bindings and setup go into g_bindings and g_setup.
bool read_settings(Settings& s) {
  Stream* stream = open_data("@config", "rb");
  if (!stream) return false;
  read_settings_from(stream, s, g_bindings, g_setup);
  close_data(stream);
  return true;
}

// Writes in row order, with the bike setup block between time_trial_abort and video_mode. Sliders
// and the map scale use "%f", so 5 is written as "5.000000". Neither use_fbo nor wanted_video_mode
// has a row, so neither is written. Only the current video_mode choice is saved.
void write_settings_to(Stream* stream, const Settings& s, const Bindings& bindings, const BikeSetup& setup) {
  for (const Row& r : rows) {
    switch (r.kind) {
      case Kind::integer:
        print(stream, "%s=%d\n", r.key, field<int>(s, r.offset));
        break;
      case Kind::track:
        print(stream, "%s=%s\n", r.key, s.track ? s.track : "");
        break;
      case Kind::choice:
        print(stream, "%s=%s\n", r.key, choice_text(field<ChoiceControl>(s, r.offset)));
        break;
      case Kind::slider:
        print(stream, "%s=%f\n", r.key, field<SliderControl>(s, r.offset).value);
        break;
      case Kind::text:
        print(stream, "%s=%s\n", r.key, field<TextControl>(s, r.offset).text);
        break;
      case Kind::map_scale:
        print(stream, "%s=%f\n", r.key, s.map_scale);
        break;
      case Kind::slots:
        for (int i = 0; i < start_gate_count; ++i) print(stream, "slot%02d=%s\n", i, choice_text(s.slots[i]));
        break;
      case Kind::history:
        for (int i = 0; i < server_history_entries; ++i)
          print(stream, "server_name_hist%02d=%s\n", i, s.server_name_hist[i]);
        break;
      case Kind::setup_block:
        write_setup(setup, stream);
        break;
      case Kind::binding: {
        const BindingControl& b = binding(bindings, r.offset);
        // A key name wins over an axis name. A binding with neither writes no line, and reading
        // the file back then leaves that binding at whatever it held before.
        if (b.key_name)
          print(stream, "%s=(k)%s\n", r.key, b.key_name);
        else if (b.axis_name)
          print(stream, "%s=(%f,%f)%s\n", r.key, double(b.low), double(b.high), b.axis_name);
        break;
      }
    }
  }
}

// Every print records write failures in the stream. close_data reports them together with the
// flush, sync and rename, so a false result leaves the old file in place.
bool write_settings(const Settings& s) {
  Stream* stream = open_replacing("@config");
  if (!stream) return false;
  write_settings_to(stream, s, g_bindings, g_setup);
  return close_data(stream);
}
