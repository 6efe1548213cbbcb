/*
 * Keeps the bike setup as UI controls inside BikeSetup and moves it between defaults, key=value
 * text and lists of texture files. One table of rows drives setup_defaults, read_setup_line and
 * write_setup alike; each row holds a key, a control kind, the control's byte offset in BikeSetup
 * and its defaults, and the table order is the order lines are written. The stability slider feeds
 * apply_stability_preset, which interpolates the fifteen assist sliders from a preset table. Each
 * texture choice keeps a wanted item text until build_texture_choice_lists scans the file index
 * for matching pictures, and lists_built tells which of the two is current. The bike graphics list
 * depends on the chosen bike's prefix and must be rebuilt when the bike changes.
 */
#include "data/bike_setup.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/intern.h"
#include "base/messages.h"
#include "data/files.h"
#include "data/scan.h"

// The setup the overloads without a BikeSetup argument work on.
BikeSetup g_setup;

// Indexed by the Bike choice's chosen index; several names share one graphics prefix, so for
// example "rs50cr" shows the "cr125-" graphics.
const BikeModelChoice bike_models[bike_model_count] = {
    {"450sxf(2018)", "450sxfv2016-"}, {"crf450(2018)", "crf450v2017-"}, {"fc450(2018)", "fc450v2016-"},
    {"kx450f(2018)", "kx450fv2016-"}, {"rmz450(2018)", "rmz450v2018-"}, {"yz450f(2018)", "yz450fv2014-"},
    {"450sxf(2017)", "450sxfv2016-"}, {"crf450(2017)", "crf450v2017-"}, {"fc450(2017)", "fc450v2016-"},
    {"kx450f(2017)", "kx450fv2016-"}, {"rmz450(2017)", "rmz450-"},      {"yz450f(2017)", "yz450fv2014-"},
    {"450sxf(2016)", "450sxfv2016-"}, {"crf450(2016)", "crf450v2013-"}, {"kx450f(2016)", "kx450fv2016-"},
    {"rmz450(2016)", "rmz450-"},      {"yz450f(2016)", "yz450fv2014-"}, {"450sxf(2013)", "450sxfv2013-"},
    {"crf450(2013)", "crf450v2013-"}, {"kx450f(2013)", "kx450f-"},      {"rmz450(2013)", "rmz450-"},
    {"yz450f(2013)", "yz450f-"},      {"450sxf(2011)", "450sxf-"},      {"crf450(2011)", "crf450-"},
    {"kx450f(2011)", "kx450f-"},      {"rmz450(2011)", "rmz450-"},      {"yz450f(2011)", "yz450f-"},
    {"350sxf(2017)", "350sxfv2016-"}, {"350sxf(2013)", "350sxfv2013-"}, {"350sxf(2011)", "350sxf-"},
    {"250sx(2012)", "250sx-"},        {"cr250(2007)", "cr250-"},        {"kx250(2006)", "kx250-"},
    {"rm250(2008)", "rm250-"},        {"yz250(2012)", "yz250-"},        {"250sxf(2018)", "250sxfv2016-"},
    {"crf250(2018)", "crf250v2018-"}, {"fc250(2018)", "fc250v2016-"},   {"kx250f(2018)", "kx250fv2017-"},
    {"rmz250(2018)", "rmz250v2010-"}, {"yz250f(2018)", "yz250fv2014-"}, {"250sxf(2017)", "250sxfv2016-"},
    {"crf250(2017)", "crf250v2014-"}, {"fc250(2017)", "fc250v2016-"},   {"kx250f(2017)", "kx250fv2017-"},
    {"rmz250(2017)", "rmz250v2010-"}, {"yz250f(2017)", "yz250fv2014-"}, {"250sxf(2016)", "250sxfv2016-"},
    {"crf250(2016)", "crf250v2014-"}, {"kx250f(2016)", "kx250fv2013-"}, {"rmz250(2016)", "rmz250v2010-"},
    {"yz250f(2016)", "yz250fv2014-"}, {"250sxf(2013)", "250sxfv2013-"}, {"crf250(2013)", "crf250v2010-"},
    {"kx250f(2013)", "kx250fv2013-"}, {"rmz250(2013)", "rmz250v2010-"}, {"yz250f(2013)", "yz250fv2010-"},
    {"250sxf(2009)", "250sxf-"},      {"crf250(2009)", "crf250-"},      {"kx250f(2009)", "kx250f-"},
    {"rmz250(2009)", "rmz250-"},      {"yz250f(2009)", "yz250f-"},      {"crf250(2008)", "crf250-"},
    {"kx250f(2008)", "kx250f-"},      {"rmz250(2008)", "rmz250-"},      {"yz250f(2008)", "yz250f-"},
    {"crf250(2007)", "crf250-"},      {"kx250f(2007)", "kx250f-"},      {"rmz250(2007)", "rmz250-"},
    {"yz250f(2007)", "yz250f-"},      {"yz250f_se(2006)", "yz250f_se-"}, {"125sx", "125sx-"},
    {"cr125", "cr125-"},              {"kx125", "kx125-"},              {"rm125", "rm125-"},
    {"yz125", "yz125-"},              {"rs50cr", "cr125-"},             {"rs50kx", "kx125-"},
    {"rs50rm", "rm125-"},             {"rs50yz", "yz125-"},
};

// Chosen by item text in setup_defaults, so it must match a name in bike_models exactly.
static const char* const default_bike = "yz250f(2017)";

// Older bike names found in setups.
static const struct {
  // old_name is the bare model name found in older setups; name is the Bike item it is read as.
  const char* old_name;
  const char* name;
} bike_migrations[] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Indexed by TextureSlot; the bike slot is nullptr because its prefix comes from the chosen bike.
static const char* texture_prefixes[texture_slot_count] = {"rider_body-", "rider_head-", nullptr, "wheels-"};

namespace {

// Item texts of the Bike choice, pointed to by the bike row; setup_defaults fills them from
// bike_models before any control uses them.
const char* bike_item_texts[bike_model_count];
const char* const no_yes[] = {"No", "Yes"};
const char* const brake_items[] = {"Normal", "Antilock"};
const char* const wheelie_items[] = {"No", "Yes", "Front Only"};
const char* const default_texture_items[] = {"default"};

// Which control type sits at a row's offset, and so which cast field() must use for it.
enum class Kind { choice, text, slider, texture };

// value is the default: the chosen item index for choices and the start value for sliders; slot is
// -1 except for texture rows.
struct Row {
  const char* key;
  Kind kind;
  size_t offset;
  const char* label;
  double value, minimum, maximum, step;  // sliders; a text's capacity is in minimum
  const char* const* items;
  int item_count;
  int slot;  // texture choices
};

// N is deduced from the item array, so item_count always matches the array it points to.
template <int N>
Row choice(const char* key, size_t offset, const char* label, const char* const (&items)[N], int chosen) {
  return {key, Kind::choice, offset, label, double(chosen), 0, 0, 0, items, N, -1};
}

Row slider(const char* key, size_t offset, const char* label, double value, double minimum, double maximum,
           double step) {
  return {key, Kind::slider, offset, label, value, minimum, maximum, step, nullptr, 0, -1};
}

// The capacity is stored in minimum because a text row has no other use for that field.
Row text(const char* key, size_t offset, const char* label, int capacity) {
  return {key, Kind::text, offset, label, 0, double(capacity), 0, 0, nullptr, 0, -1};
}

Row texture(const char* key, size_t offset, const char* label, int slot) {
  return {key, Kind::texture, offset, label, 0, 0, 0, 0, nullptr, 0, slot};
}

// Byte offset of a BikeSetup member, used so one table can address controls of different types.
#define AT(field) offsetof(BikeSetup, field)

// In the order the block is written. Defaults of the fifteen assists come from
// the stability preset; the values here are those of Stability 100.
const Row rows[] = {
    {"bike", Kind::choice, AT(bike), "Bike", 0, 0, 0, 0, bike_item_texts, bike_model_count, -1},
    text("name", AT(name), "Name", 63),
    text("number", AT(number), "Number", 3),
    texture("rider_texture", AT(rider_texture), "Riding Gear", texture_rider),
    texture("head_texture", AT(head_texture), "Helmet", texture_head),
    texture("bike_texture", AT(bike_texture), "Bike Graphics", texture_bike),
    texture("wheel_texture", AT(wheel_texture), "Wheel Graphics", texture_wheel),
    slider("stability", AT(stability), "Stability", 100, 0, 100, 1),
    slider("leveling", AT(leveling), "Leveling", 20, 0, 100, 1),
    slider("roll_damping", AT(roll_damping), "Roll Damping", 80, 0, 100, 1),
    slider("roll_limit_angle", AT(roll_limit_angle), "Roll Limit Angle", 45, 0, 180, 1),
    slider("roll_limit_factor", AT(roll_limit_factor), "Roll Limit Factor", 32, 0, 64, 1),
    slider("steering_damping", AT(steering_damping), "Steering Damping", 60, 0, 100, 1),
    slider("steering_strength", AT(steering_strength), "Steering Strength", 75, 0, 100, 1),
    slider("max_steering_force", AT(max_steering_force), "Max Steering Force", 400, 0, 1000, 5),
    slider("direct_steering", AT(direct_steering), "Direct Steering", 0.125, 0, 1, 0.125),
    slider("slow_damping_speed", AT(slow_damping_speed), "Slow Damping Speed", 40, 0, 100, 1),
    slider("slow_damping_factor", AT(slow_damping_factor), "Slow Damping Factor", 2, 1, 10, 0.25),
    slider("land_damping_falloff", AT(land_damping_falloff), "Landing Damping Falloff", 0.25, 0, 0.5, 0.0625),
    slider("land_damping_factor", AT(land_damping_factor), "Landing Damping Factor", 2, 1, 3, 0.25),
    slider("full_lock_speed", AT(full_lock_speed), "Full Lock Speed", 10, 1, 100, 1),
    slider("restricted_lock_speed", AT(restricted_lock_speed), "Restricted Lock Speed", 50, 1, 100, 1),
    slider("restricted_lock", AT(restricted_lock), "Restricted Lock Angle", 1, 0, 45, 0.125),
    choice("arcade", AT(arcade), "Arcade Physics", no_yes, 1),
    choice("front_brake", AT(front_brake), "Front Brake", brake_items, 1),
    choice("rear_brake", AT(rear_brake), "Rear Brake", brake_items, 0),
    choice("stop_wheelies", AT(stop_wheelies), "Stop Wheelies", wheelie_items, 1),
    choice("auto_shift", AT(auto_shift), "Automatic Shifting", no_yes, 1),
    choice("auto_dab", AT(auto_dab), "Dab When Stopped", no_yes, 1),
    choice("auto_align", AT(auto_align), "Realign After Fall", no_yes, 1),
    choice("sticky_dab", AT(sticky_dab), "Sticky Sit/Dab", no_yes, 0),
    choice("reverse_steering", AT(reverse_steering), "Reversed Steering", no_yes, 1),
    choice("lean_indicator", AT(lean_indicator), "Lean Indicator", no_yes, 1),
    slider("auto_clutch_rpms", AT(auto_clutch_rpms), "Auto Clutch RPMs", 5000, 0, 5000, 100),
    slider("brake_torque", AT(brake_torque), "Braking Torque (Front)", 500, 0, 500, 10),
    slider("rear_brake_torque", AT(rear_brake_torque), "Braking Torque (Rear)", 250, 0, 500, 10),
    slider("max_dab_speed", AT(max_dab_speed), "Max Dab Speed (MPH)", 60, 5, 60, 1),
    slider("front_sprocket_adjustment", AT(front_sprocket_adjustment), "Countershaft Sprocket", 0, -2, 2, 1),
    slider("rear_sprocket_adjustment", AT(rear_sprocket_adjustment), "Rear Sprocket", 0, -2, 2, 1),
    slider("fork_compression_adjustment", AT(fork_compression_adjustment), "Fork High Speed Compression Damping",
           50, 0, 100, 1),
    slider("fork_slow_compression_adjustment", AT(fork_slow_compression_adjustment),
           "Fork Low Speed Compression Damping", 50, 0, 100, 1),
    slider("fork_rebound_adjustment", AT(fork_rebound_adjustment), "Fork High Speed Rebound Damping", 50, 0, 100,
           1),
    slider("fork_slow_rebound_adjustment", AT(fork_slow_rebound_adjustment), "Fork Low Speed Rebound Damping", 50,
           0, 100, 1),
    slider("fork_spring_rate_adjustment", AT(fork_spring_rate_adjustment), "Fork Spring Rate", 50, 0, 100, 1),
    slider("fork_preload_adjustment", AT(fork_preload_adjustment), "Fork Preload", 50, 0, 100, 1),
    slider("fork_oil_level_adjustment", AT(fork_oil_level_adjustment), "Fork Oil Level", 50, 0, 100, 1),
    slider("shock_compression_adjustment", AT(shock_compression_adjustment), "Shock High Speed Compression Damping",
           75, 0, 100, 1),
    slider("shock_slow_compression_adjustment", AT(shock_slow_compression_adjustment),
           "Shock Low Speed Compression Damping", 50, 0, 100, 1),
    slider("shock_rebound_adjustment", AT(shock_rebound_adjustment), "Shock High Speed Rebound Damping", 75, 0, 100,
           1),
    slider("shock_slow_rebound_adjustment", AT(shock_slow_rebound_adjustment), "Shock Low Speed Rebound Damping",
           50, 0, 100, 1),
    slider("shock_spring_rate_adjustment", AT(shock_spring_rate_adjustment), "Shock Spring Rate", 50, 0, 100, 1),
    slider("shock_preload_adjustment", AT(shock_preload_adjustment), "Shock Preload", 50, 0, 100, 1),
    slider("rider_yspring", AT(rider_yspring), "Rider Vertical Spring", 50, 0, 100, 1),
    slider("rider_ydamping", AT(rider_ydamping), "Rider Vertical Damping", 50, 0, 100, 1),
    slider("rider_zspring", AT(rider_zspring), "Rider Forward Spring", 50, 0, 100, 1),
    slider("rider_zdamping", AT(rider_zdamping), "Rider Forward Damping", 50, 0, 100, 1),
    slider("rider_mass_distribution", AT(rider_mass_distribution), "Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01),
};

// The assists in preset-table order, and their values at Stability 0, 20, 40, 60, 80, 100.
const size_t assist_fields[stability_assist_count] = {
    AT(leveling),           AT(roll_damping),        AT(roll_limit_angle),     AT(roll_limit_factor),
    AT(steering_damping),   AT(steering_strength),   AT(direct_steering),      AT(max_steering_force),
    AT(slow_damping_speed), AT(slow_damping_factor), AT(land_damping_falloff), AT(land_damping_factor),
    AT(full_lock_speed),    AT(restricted_lock_speed), AT(restricted_lock),
};

// Each row lists one assist, in the order of assist_fields, at Stability 0, 20, 40, 60, 80 and
// 100; the last column matches the defaults in rows.
const double stability_presets[stability_assist_count][6] = {
    {20, 20, 20, 20, 20, 20},          // Leveling
    {40, 50, 60, 70, 75, 80},          // Roll Damping
    {90, 45, 45, 45, 45, 45},          // Roll Limit Angle
    {0, 5, 10, 32, 32, 32},            // Roll Limit Factor
    {45, 45, 45, 45, 50, 60},          // Steering Damping
    {75, 75, 75, 75, 75, 75},          // Steering Strength
    {1, 1, 1, 1, 1, 0.125},            // Direct Steering
    {400, 400, 400, 400, 400, 400},    // Max Steering Force
    {40, 40, 40, 40, 40, 40},          // Slow Damping Speed
    {1, 1, 1.5, 2, 2, 2},              // Slow Damping Factor
    {0, 0.125, 0.25, 0.25, 0.25, 0.25},  // Landing Damping Falloff
    {1, 1.5, 2, 2, 2, 2},              // Landing Damping Factor
    {10, 10, 10, 10, 10, 10},          // Full Lock Speed
    {50, 50, 50, 50, 50, 50},          // Restricted Lock Speed
    {45, 15, 10, 5, 2.5, 1},           // Restricted Lock Angle
};

#undef AT

// The caller must pick T to match the row's kind, since the offset alone carries no type.
template <typename T>
T& field(BikeSetup& setup, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&setup) + offset);
}

template <typename T>
const T& field(const BikeSetup& setup, size_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&setup) + offset);
}

// Copies at most capacity - 1 bytes and always terminates; "Joe Motocross" into the 64-byte name
// buffer copies all 13 characters.
void copy_cut(char* out, size_t capacity, const char* text) {
  size_t n = strnlen(text, capacity - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

// A number read with the program's scanner (saturating, never inf or NaN).
bool read_number(const char* text, double* value) {
  // Going through a text stream lets the value use the same number parser as the rest of the data
  // files.
  Stream* s = open_text_stream(text);
  if (!s) return false;
  bool ok = scan(s, "%lf", value) == 1;
  close_data(s);
  return ok;
}

// Finds the texture control by slot through the row table; the fallback to rider_texture only
// serves a slot no row names.
ChoiceControl& texture_control(BikeSetup& setup, int slot) {
  for (const Row& r : rows)
    if (r.kind == Kind::texture && r.slot == slot) return field<ChoiceControl>(setup, r.offset);
  return setup.rider_texture;
}

// Points the texture choice at its list and chooses the wanted item, else "default".
void attach_texture_list(BikeSetup& setup, int slot) {
  ChoiceControl& c = texture_control(setup, slot);
  TextureChoices& list = setup.textures[slot];
  if (list.texts.count > 0) {
    c.items = list.texts.data;
    c.item_count = list.texts.count;
  } else {
    c.items = default_texture_items;
    c.item_count = 1;
  }
  // Reset before choose_item so no index from an older, possibly longer list remains in the
  // control.
  c.chosen = 0;
  choose_item(c, setup.wanted_texture[slot]);
}

}  // namespace

// Frees any texture lists first, so every texture control ends up on the one-item default list
// with lists_built false.
void setup_defaults(BikeSetup& setup) {
  free_texture_choice_lists(setup);
  // Filled here because the bike row's items point to this array; it must be done before
  // choose_item on the bike below.
  for (int i = 0; i < bike_model_count; ++i) bike_item_texts[i] = bike_models[i].name;
  for (const Row& r : rows) {
    switch (r.kind) {
      case Kind::choice:
        // For choices the row's value is the chosen item index, e.g. 1 selects "Yes" in no_yes.
        field<ChoiceControl>(setup, r.offset) = {r.label, r.items, r.item_count, int(r.value)};
        break;
      case Kind::texture:
        field<ChoiceControl>(setup, r.offset) = {r.label, default_texture_items, 1, 0};
        break;
      case Kind::slider:
        field<SliderControl>(setup, r.offset) = {r.label, r.value, r.step, r.minimum, r.maximum};
        break;
      case Kind::text: {
        TextControl& t = field<TextControl>(setup, r.offset);
        t.label = r.label;
        // Text rows keep their capacity in minimum; the text is emptied here and the name and
        // number are set after the loop.
        t.capacity = int(r.minimum);
        t.text[0] = 0;
        break;
      }
    }
  }
  // sizeof the buffer is passed, so copy_cut keeps room for the terminator.
  copy_cut(setup.name.text, sizeof setup.name.text, "Joe Motocross");
  copy_cut(setup.number.text, sizeof setup.number.text, "999");
  for (auto& wanted : setup.wanted_texture) copy_cut(wanted, sizeof wanted, "default");
  choose_item(setup.bike, default_bike);
  // Runs last so the assists match the stability default (100), the same values the rows hold.
  apply_stability_preset(setup, setup.stability.value);
}

void setup_defaults() { setup_defaults(g_setup); }

// Maps stability 0..100 onto the six preset columns and interpolates linearly: stability 50 gives
// x = 2.5, i = 2, f = 0.5, so Roll Damping becomes 60 + (70 - 60) * 0.5 = 65.
void apply_stability_preset(BikeSetup& setup, double stability) {
  double x = stability * 5 * 0.01;
  // The negated test also sends NaN to 0.
  if (!(x >= 0)) x = 0;
  if (x > 5) x = 5;
  int i = int(std::floor(x));
  // At stability 100, x is 5 and i would be 5; clamping to 4 with f = 1 yields column 5 exactly
  // without reading past the row.
  if (i > 4) i = 4;
  double f = x - i;
  for (int k = 0; k < stability_assist_count; ++k) {
    const double* t = stability_presets[k];
    set_slider(field<SliderControl>(setup, assist_fields[k]), t[i] + (t[i + 1] - t[i]) * f);
  }
}

void apply_stability_preset(double stability) { apply_stability_preset(g_setup, stability); }

// Returns false only for a key no row has; a value that cannot be used still counts as read.
bool read_setup_line(BikeSetup& setup, const char* key, const char* value) {
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (strcmp(r.key, key) == 0) row = &r;
  if (!row) return false;
  switch (row->kind) {
    case Kind::choice: {
      const char* wanted = value;
      // Only the Bike choice has older names; "yz250f" is read as "yz250f(2008)".
      if (row->offset == offsetof(BikeSetup, bike))
        for (const auto& m : bike_migrations)
          if (strcmp(value, m.old_name) == 0) wanted = m.name;
      choose_item(field<ChoiceControl>(setup, row->offset), wanted);
      break;
    }
    case Kind::text: {
      TextControl& t = field<TextControl>(setup, row->offset);
      // capacity counts characters, so the buffer size given is one more: Number holds 3
      // characters in 4 bytes.
      copy_cut(t.text, size_t(t.capacity) + 1, value);
      break;
    }
    case Kind::texture:
      // Only the wanted text is stored; the choice follows when the texture lists are attached.
      copy_cut(setup.wanted_texture[row->slot], setup_wanted_texture_bytes, value);
      break;
    case Kind::slider: {
      double v;
      // An unreadable number leaves the slider as it was.
      if (!read_number(value, &v)) break;
      SliderControl& s = field<SliderControl>(setup, row->offset);
      // Since assist rows come after "stability" in the table, a file written by write_setup
      // replays the preset first and then its own assist values.
      set_slider(s, v);
      // The assists written after "stability" override what the preset sets.
      if (row->offset == offsetof(BikeSetup, stability)) apply_stability_preset(setup, std::trunc(s.value));
      break;
    }
  }
  return true;
}

bool read_setup_line(const char* key, const char* value) { return read_setup_line(g_setup, key, value); }

// Lines follow the row order, which read_setup_line relies on for stability to come before the
// assists.
void write_setup(const BikeSetup& setup, Stream* stream) {
  for (const Row& r : rows) {
    switch (r.kind) {
      case Kind::choice:
        print(stream, "%s=%s\n", r.key, choice_text(field<ChoiceControl>(setup, r.offset)));
        break;
      case Kind::texture:
        // Before the lists exist, the wanted text is the choice.
        print(stream, "%s=%s\n", r.key,
              setup.lists_built ? choice_text(field<ChoiceControl>(setup, r.offset)) : setup.wanted_texture[r.slot]);
        break;
      case Kind::slider:
        // %f writes six decimals, e.g. "stability=100.000000".
        print(stream, "%s=%f\n", r.key, field<SliderControl>(setup, r.offset).value);
        break;
      case Kind::text:
        print(stream, "%s=%s\n", r.key, field<TextControl>(setup, r.offset).text);
        break;
    }
  }
}

void write_setup(Stream* stream) { write_setup(g_setup, stream); }

// An out-of-range chosen index falls back to the first model's prefix rather than reading past
// bike_models.
const char* bike_graphics_prefix(const BikeSetup& setup) {
  int i = setup.bike.chosen;
  return i >= 0 && i < bike_model_count ? bike_models[i].graphics_prefix : bike_models[0].graphics_prefix;
}

// length is passed in so callers that already have it avoid a second strlen.
static bool ends_with(const char* text, size_t length, const char* tail) {
  size_t n = strlen(tail);
  return length >= n && memcmp(text + length - n, tail, n) == 0;
}

// Walks the file index for .png files whose base name starts with prefix; "bikes/cr125-red.png"
// with prefix "cr125-" gives item "red" (13 - 6 - 4 = 3 characters) and texture
// "@bikes/cr125-red.png".
TextureChoices build_texture_choices(const char* prefix) {
  TextureChoices c;
  vector_init(c.texts);
  vector_init(c.textures);
  const char* none = nullptr;
  vector_append(c.texts, intern("default"));
  vector_append(c.textures, none);
  size_t prefix_length = strlen(prefix);
  const char* const* names = file_index();
  for (int i = 0; names && names[i]; ++i) {
    const char* name = names[i];
    size_t length = strlen(name);
    if (!ends_with(name, length, ".png") || ends_with(name, length, "_norm.png") || ends_with(name, length, "_spec.png"))
      continue;
    // The prefix is matched on the base name only, so directories do not matter.
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    size_t base_length = length - size_t(base - name);
    // The + 4 makes sure the base name has room for the ".png" tail after the prefix.
    if (base_length < prefix_length + 4 || strncmp(base, prefix, prefix_length) != 0) continue;
    char item[setup_wanted_texture_bytes];
    size_t n = base_length - prefix_length - 4;
    // The texture text needs length + 2 bytes: the '@', the full name and the terminator.
    if (n >= sizeof item || length + 2 > sizeof item) continue;
    memcpy(item, base + prefix_length, n);
    item[n] = 0;
    char texture[setup_wanted_texture_bytes];
    texture[0] = '@';
    memcpy(texture + 1, name, length + 1);
    const char* text = intern(item);
    const char* path = intern(texture);
    // texts and textures stay the same length; the scan stops at the first append that fails.
    if (!vector_append(c.texts, text) || !vector_append(c.textures, path)) break;
  }
  return c;
}

void free_texture_choices(TextureChoices& c) {
  vector_free(c.texts);
  vector_free(c.textures);
}

// Each slot's wanted text is chosen again, so call this only after wanted_texture holds what
// should be shown.
void build_texture_choice_lists(BikeSetup& setup) {
  for (int slot = 0; slot < texture_slot_count; ++slot) {
    free_texture_choices(setup.textures[slot]);
    // The bike slot has no fixed prefix and uses the chosen bike's.
    const char* prefix = texture_prefixes[slot] ? texture_prefixes[slot] : bike_graphics_prefix(setup);
    setup.textures[slot] = build_texture_choices(prefix);
    attach_texture_list(setup, slot);
  }
  setup.lists_built = true;
}

void build_texture_choice_lists() { build_texture_choice_lists(g_setup); }

// When lists exist, the current choice becomes the wanted text first, so the same graphics name
// stays chosen if the new prefix has it.
void rebuild_bike_texture_choices(BikeSetup& setup) {
  if (setup.lists_built) copy_cut(setup.wanted_texture[texture_bike], setup_wanted_texture_bytes, choice_text(setup.bike_texture));
  free_texture_choices(setup.textures[texture_bike]);
  setup.textures[texture_bike] = build_texture_choices(bike_graphics_prefix(setup));
  attach_texture_list(setup, texture_bike);
}

// Afterwards every texture control points to the static default list, never to freed vector data.
void free_texture_choice_lists(BikeSetup& setup) {
  for (int slot = 0; slot < texture_slot_count; ++slot) {
    free_texture_choices(setup.textures[slot]);
    ChoiceControl& c = texture_control(setup, slot);
    c.items = default_texture_items;
    c.item_count = 1;
    c.chosen = 0;
  }
  setup.lists_built = false;
}

void free_texture_choice_lists() { free_texture_choice_lists(g_setup); }

// Splits at the first '=', so the value may itself contain '='; "name=Joe\r\n" gives key "name"
// and value "Joe".
bool split_setting_line(char* line, char** key, char** value) {
  char* equals = strchr(line, '=');
  if (!equals) return false;
  *equals = 0;
  *key = line;
  *value = equals + 1;
  // Only the value loses line ends; the key and any spaces are kept as they are.
  size_t n = strlen(*value);
  while (n > 0 && ((*value)[n - 1] == '\n' || (*value)[n - 1] == '\r')) (*value)[--n] = 0;
  return true;
}

// "@setups/" + the name without its surrounding white space.
static bool setup_file_name(const char* name, char* out, size_t size) {
  while (*name == ' ' || *name == '\t') ++name;
  // Trailing CR and LF are trimmed too, so a name taken from a raw input line still works.
  size_t n = strlen(name);
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\n' || name[n - 1] == '\r')) --n;
  // n + 9 covers the 8 bytes of "@setups/", the name and the terminator.
  if (n == 0 || n + 9 > size) return false;
  memcpy(out, "@setups/", 8);
  memcpy(out + 8, name, n);
  out[8 + n] = 0;
  return safe_data_name(out);
}

// A bad or empty name gives no stream and so the error message, the same as a failed write.
bool write_setup_file(const BikeSetup& setup, const char* name) {
  char path[600];
  Stream* s = setup_file_name(name, path, sizeof path) ? open_replacing(path) : nullptr;
  bool ok = false;
  if (s) {
    write_setup(setup, s);
    // The result of closing counts, so a write that fails while flushing is reported as an error.
    ok = close_data(s);
  }
  show_message(ok ? "Setup written" : "Error writing setup");
  return ok;
}

// Lines longer than the buffer are read in pieces by read_line's limit; lines without '=' and
// unknown keys are skipped.
void read_setup_lines(Stream* stream, BikeSetup& setup) {
  char line[1024];
  while (read_line(stream, line, sizeof line)) {
    char *key, *value;
    if (split_setting_line(line, &key, &value)) read_setup_line(setup, key, value);
  }
}

// Settings missing from the file keep their current values, since lines are applied on top of the
// setup.
bool read_setup_file(BikeSetup& setup, const char* name) {
  char path[600];
  Stream* s = setup_file_name(name, path, sizeof path) ? open_data(path, "rb") : nullptr;
  if (!s) {
    show_message("Error reading setup");
    return false;
  }
  // The wanted textures are the current ones unless the file names others.
  if (setup.lists_built)
    for (int slot = 0; slot < texture_slot_count; ++slot)
      copy_cut(setup.wanted_texture[slot], setup_wanted_texture_bytes, choice_text(texture_control(setup, slot)));
  // Reading only updates controls and wanted texts; the lists are refreshed below.
  read_setup_lines(s, setup);
  close_data(s);
  // Only the bike graphics list can change with the file (through the bike); all four slots are
  // attached again so each picks its wanted item.
  if (setup.lists_built) {
    free_texture_choices(setup.textures[texture_bike]);
    setup.textures[texture_bike] = build_texture_choices(bike_graphics_prefix(setup));
    for (int slot = 0; slot < texture_slot_count; ++slot) attach_texture_list(setup, slot);
  }
  show_message("Setup updated");
  return true;
}
