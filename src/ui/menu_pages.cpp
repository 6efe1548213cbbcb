/*
 * Builds each menu page's contents and acts on its items. build_menu_page fills a zeroed MenuPage
 * with buttons, choices, sliders, texts, bindings and plain lines, and the order of adding sets
 * each item's id. activate_menu_item, open_chooser_for, menu_control_changed and page_special_key
 * then switch on page and id, so adding or reordering an item shifts the ids they test. Controls
 * point straight into the global settings and setup, so the menu edits them in place, and
 * menu_control_changed applies the few changes that need more. The chooser page lists any
 * ChoiceControl in pages, with g_menu.chooser holding which one, what to run on a choice and where
 * to return.
 */
#include "ui/menu_pages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/bindings.h"
#include "base/intern.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "base/tic.h"
#include "data/bike_setup.h"
#include "data/settings.h"
#include "graphics/gl_caps.h"
#include "net/client.h"
#include "race/series.h"
#include "race/replay.h"
#include "race/session.h"
#include "recording/demo.h"
#include "sim/bike_types.h"
#include "sim/rider_controls.h"
#include "sim/suspension.h"
#include "sim/world.h"
#include "track/track.h"
#include "ui/menu.h"

namespace {

// play_demo refuses to record onto a demo played under this name.
const char* const recording_target = "@demos/default.zqdemo";

// The track list seen as a choice, so the chooser and type-ahead work on it.
ChoiceControl g_track_choice;

// Refreshed from the track list on every use; menu_control_changed copies a changed choice back
// through choose_track.
ChoiceControl& track_choice() {
  g_track_choice.label = "Track";
  g_track_choice.items = g_tracks.names.data;
  g_track_choice.item_count = g_tracks.count;
  g_track_choice.chosen = g_tracks.chosen;
  return g_track_choice;
}

Widget& add(MenuPage& p, WidgetKind kind, const char* label) {
  // Once the page is full, new items overwrite the last slot and count stays at the maximum; each
  // item starts zeroed and enabled, with id set to the count before it was added.
  Widget& w = p.items[p.count < menu_max_items ? p.count : menu_max_items - 1];
  memset(&w, 0, sizeof w);
  w.kind = kind;
  w.label = label;
  w.enabled = true;
  w.id = p.count;
  if (p.count < menu_max_items) ++p.count;
  return w;
}
void button(MenuPage& p, const char* label) { add(p, WidgetKind::button, label); }
void choice(MenuPage& p, ChoiceControl& c) { add(p, WidgetKind::choice, c.label).choice = &c; }
void slider(MenuPage& p, SliderControl& s) { add(p, WidgetKind::slider, s.label).slider = &s; }
void text(MenuPage& p, TextControl& t) { add(p, WidgetKind::text, t.label).text = &t; }
void binding(MenuPage& p, BindingControl& b) { add(p, WidgetKind::binding, b.label).binding = &b; }
void line(MenuPage& p, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(MenuPage& p, const char* format, ...) {
  // Lines past menu_max_lines are dropped, and each line is cut to menu_line_bytes.
  if (p.line_count >= menu_max_lines) return;
  va_list args;
  va_start(args, format);
  vsnprintf(p.lines[p.line_count++], menu_line_bytes, format, args);
  va_end(args);
}

// Previous page, 20 rows (disabled past the list's end), next page.
void list_rows(MenuPage& p, int page, int items, const char* (*row_text)(int index)) {
  // Ids follow the adding order, so when Prev Page has id n the rows are n + 1 to n + 20 and Next
  // Page is n + 21.
  button(p, "Prev Page");
  p.items[p.count - 1].enabled = list_has_previous_page(page);
  for (int row = 0; row < list_rows_per_page; ++row) {
    int index = list_row_index(page, row, items);
    Widget& w = add(p, WidgetKind::list_row, index >= 0 ? row_text(index) : "");
    // Rows past the list's end are empty and disabled, and layout_menu draws nothing for them.
    w.enabled = index >= 0;
  }
  button(p, "Next Page");
  p.items[p.count - 1].enabled = list_has_next_page(page, items);
}

const char* chooser_row(int index) {
  const ChoiceControl* c = g_menu.chooser.choice;
  // With no chooser choice set, every row is empty.
  return c && index < c->item_count ? c->items[index] : "";
}
const char* demo_row(int index) {
  const char* name = demo_list_name(index);
  if (!name) return "";
  // For display, a leading '@' and then 'demos/' are skipped; play_demo looks the full name up
  // again.
  if (name[0] == '@') ++name;
  if (strncmp(name, "demos/", 6) == 0) name += 6;
  return name;
}
const char* series_row(int index) { return index < g_series.count ? g_series.data[index].name : ""; }

// This order is the stability page's item order, ids 1 onward after its back button.
SliderControl* const stability_assists[stability_assist_count] = {
    &g_setup.leveling,           &g_setup.roll_damping,         &g_setup.roll_limit_angle,
    &g_setup.roll_limit_factor,  &g_setup.steering_damping,     &g_setup.steering_strength,
    &g_setup.max_steering_force, &g_setup.direct_steering,      &g_setup.slow_damping_speed,
    &g_setup.slow_damping_factor, &g_setup.land_damping_falloff, &g_setup.land_damping_factor,
    &g_setup.full_lock_speed,    &g_setup.restricted_lock_speed, &g_setup.restricted_lock,
};

// Indexed by current_graphics_preset, in the same order as the graphics page's preset buttons, ids
// 2 to 5.
const char* preset_names[graphics_preset_count] = {"Compatibility", "High FPS", "Normal", "High Detail"};

// A rider's points from one event: the race points of the finishing place,
// and at the end of a meeting the meeting points of the meeting place.
int event_points(const SeriesEvent& ev, int rider) {
  int points = 0, place = ev.finish[rider], meeting = ev.meeting[rider];
  // Places outside 0..series_points_entries - 1 score no race points. Meeting points count only
  // when the event's first meeting entry is non-zero. For example, finish 0 with race_points[0] of
  // 25 and meeting 1 with meeting_points[1] of 22 gives 47.
  if (place >= 0 && place < series_points_entries) points += ev.race_points[place];
  if (ev.meeting_points[0] != 0 && meeting >= 0 && meeting < series_points_entries)
    points += ev.meeting_points[meeting];
  return points;
}

void build_standings(MenuPage& p) {
  // For an out-of-range series, only the title is shown.
  if (g_menu.series < 0 || g_menu.series >= g_series.count) {
    snprintf(p.title, sizeof p.title, "Points Series");
    return;
  }
  const Series& s = g_series.data[g_menu.series];
  // Until every event is completed the title names the next event; %.900s leaves room in the
  // 1024-byte title.
  if (s.completed < s.event_count)
    snprintf(p.title, sizeof p.title, "Next Event: %.900s", s.events[s.completed].name);
  else
    snprintf(p.title, sizeof p.title, "%.900s Final Standings", s.name);
  // Riders by total points over the completed events.
  int n = s.rider_count;
  // Index n, one past the roster riders, is the player, so totals and order have series_max_riders
  // + 1 entries.
  int totals[series_max_riders + 1] = {};
  for (int e = 0; e < s.completed && e < s.event_count; ++e)
    for (int r = 0; r <= n; ++r) totals[r] += event_points(s.events[e], r);
  int order[series_max_riders + 1];
  for (int r = 0; r <= n; ++r) order[r] = r;
  // Insertion sort by total, highest first; it is stable, so equal totals keep roster order with
  // the player last.
  for (int i = 1; i <= n; ++i)
    for (int j = i; j > 0 && totals[order[j]] > totals[order[j - 1]]; --j) {
      int t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  char header[menu_line_bytes] = "Rider";
  // Only the latest eight completed rounds get columns, though the total counts every completed
  // event; with 11 completed, rounds 4 to 11 are shown.
  int shown_events = s.completed < 8 ? s.completed : 8;  // the latest rounds fit the page
  int first = s.completed - shown_events;
  for (int e = first; e < s.completed; ++e) {
    size_t used = strlen(header);
    // Columns are tab-separated, and each append starts at the current end, so snprintf keeps the
    // text within the line.
    snprintf(header + used, sizeof header - used, "\tRd %d", e + 1);
  }
  size_t used = strlen(header);
  snprintf(header + used, sizeof header - used, "\tTotal");
  line(p, "%s", header);
  // Stops once the page's lines are full.
  for (int k = 0; k <= n && p.line_count < menu_max_lines; ++k) {
    int r = order[k];
    char row[menu_line_bytes];
    if (r < n)
      snprintf(row, sizeof row, "#%d", s.roster[r]);
    else
      snprintf(row, sizeof row, "You");
    for (int e = first; e < s.completed; ++e) {
      size_t u = strlen(row);
      snprintf(row + u, sizeof row - u, "\t%d", event_points(s.events[e], r));
    }
    size_t u = strlen(row);
    snprintf(row + u, sizeof row - u, "\t%d", totals[r]);
    line(p, "%s", row);
  }
}

void bike_changed() {
  // A new bike changes which textures can be chosen.
  rebuild_bike_texture_choices(g_setup);
}

// The local player's bike, when the viewed one is theirs.
BikeState* ridden_bike() {
  int slot = g_race.viewed_slot;
  // Only a slot that is a user's, simulated here and occupied counts; otherwise the result is null
  // and setup changes are not applied to a bike.
  if (slot < 0 || slot >= max_slots || !slot_is_user(slot) || !slot_simulated_locally(slot)) return nullptr;
  return g_bikes[slot].occupied ? &g_bikes[slot] : nullptr;
}

void reapply_setup() {
  // Applies the setup at once to the ridden bike; the last argument is true unless the online_race
  // hook reports an online race.
  if (BikeState* bike = ridden_bike()) apply_bike_settings(*bike, g_setup, g_menu.clock, !(g_menu_hooks.online_race && g_menu_hooks.online_race()));
}

void choose_track(int index) {
  if (index < 0 || index >= g_tracks.count) return;
  g_tracks.chosen = index;
  // The settings keep the track's directory, interned, while g_tracks keeps the index.
  g_settings.track = intern(g_tracks.dirs.data[index]);
}
void choose_bike(int index) {
  if (index < 0 || index >= g_setup.bike.item_count) return;
  g_setup.bike.chosen = index;
  bike_changed();
}
// Names which texture choice choose_texture sets; open_chooser_for assigns it before opening the
// chooser.
ChoiceControl* g_texture_choice = nullptr;
void choose_texture(int index) {
  if (g_texture_choice && index >= 0 && index < g_texture_choice->item_count) g_texture_choice->chosen = index;
}

void open_chooser(const char* title, ChoiceControl& c, void (*action)(int), int return_page) {
  // The chooser opens on the page that shows the current choice, clamped when that index is
  // negative or past the list.
  g_menu.chooser = {title, &c, action, return_page, list_page_of(c.chosen)};
  g_menu.chooser.page = clamp_list_page(g_menu.chooser.page, c.item_count);
  show_menu_page(page_chooser);
}

void start_new_race() {
  close_menu();
  int codes[max_slots] = {};
  // Each start gate's chosen code seeds the lineup, and slots past start_gate_count stay 0.
  for (int k = 0; k < start_gate_count; ++k) codes[k] = g_settings.slots[k].chosen;
  if (connected()) disconnect();
  // The race length in tics, rounded to the nearest: 2.5 minutes is 150 seconds, divided by
  // seconds_per_tic.
  int finish = int(g_settings.minutes.value * 60 / seconds_per_tic + 0.5);
  // Recording is on when the record choice's index 1 is chosen.
  reset_race(codes, false, g_settings.record.chosen == 1, finish, int(g_settings.laps.value),
             choice_text(g_settings.skill));
  // With rotate_lineup set, the codes are rotated after the reset, and each result in range is
  // written back to its gate choice, so the next start reads the rotated lineup.
  if (g_options.rotate_lineup != 0) {
    rotate_lineup(codes, max_slots, g_options.rotate_lineup);
    for (int k = 0; k < start_gate_count; ++k)
      if (codes[k] >= 0 && codes[k] < g_settings.slots[k].item_count) g_settings.slots[k].chosen = codes[k];
  }
}

void play_demo(int index) {
  const char* name = demo_list_name(index);
  if (!name) return;
  close_menu();
  // The menu closes first; if the demo does not open, nothing more happens.
  if (!open_demo_for_playback(name)) return;
  if (connected()) disconnect();
  // Playback mode 0 starts the playback race. Any other mode resets a race with the second
  // argument true, putting the player on the first gate chosen as human, or gate 0 if none is.
  if (g_settings.playback_mode.chosen == 0) {
    start_playback_race();
    return;
  }
  bool record = g_settings.record.chosen == 1;
  // Recording onto the file being played is refused with a message, and the race goes on without
  // recording.
  if (record && strcmp(name, recording_target) == 0) {
    show_message("Can't record and play from same file - recording disabled");
    record = false;
  }
  int codes[max_slots] = {};
  int local = 0;
  for (int k = 0; k < start_gate_count; ++k)
    if (g_settings.slots[k].chosen == slot_human) {
      local = k;
      break;
    }
  codes[local] = slot_human;
  reset_race(codes, true, record, 0, 10, choice_text(g_settings.skill));
}

// A series event run for practice: the opening lineup, nothing counted.
void practice_next_event(int index) {
  if (index < 0 || index >= g_series.count) return;
  const Series& s = g_series.data[index];
  if (s.completed >= s.event_count) return;
  int codes[max_slots] = {};
  // Robots take slots 0..rider_count - 1, each coded as slot_roster_robot plus its roster number,
  // and the player takes the slot after them.
  for (int r = 0; r < s.rider_count; ++r) codes[r] = slot_roster_robot + s.roster[r];
  codes[s.rider_count] = slot_human;
  const SeriesEvent& ev = s.events[s.completed];
  // The next uncompleted event supplies the track, length and laps; skill 0 and 1 and any other
  // value map to the three skill names.
  g_tracks.chosen = ev.track;
  reset_race(codes, false, false, int(ev.minutes * 60 / seconds_per_tic), ev.laps,
             s.skill == 0 ? "Novice" : s.skill == 1 ? "Amateur" : "Expert");
}

// The physical values behind the suspension and gearing sliders.
void suspension_values(MenuPage& p) {
  // The fixed ids are the suspension page's: 5 to 7 are the fork spring, preload and oil level
  // sliders, 12 and 13 the shock spring and preload, and 14 and 15 the sprockets.
  int type = g_setup.bike.chosen;
  if (type < 0 || type >= bike_model_count) return;
  const BikeSetup& g = g_setup;
  auto value = [&](int item, const char* format, double v) {
    // The text goes into the widget's value, which layout shows in place of the slider's own value
    // text.
    if (item < p.count) snprintf(p.items[item].value, sizeof p.items[item].value, format, v);
  };
  value(5, "%.3f kg/mm", fork_spring_display(type, float(g.fork_spring_rate_adjustment.value)));
  value(6, "%.2f mm", fork_preload_display(type, float(g.fork_preload_adjustment.value)));
  value(7, "%.2f mm", fork_oil_display(type, float(g.fork_oil_level_adjustment.value)));
  value(12, "%.2f kg/mm", shock_spring_display(type, float(g.shock_spring_rate_adjustment.value)));
  value(13, "%.2f mm", shock_preload_display(type, float(g.shock_preload_adjustment.value)));
  // Teeth are the bike type's stock count plus the adjustment.
  value(14, "%.2f teeth", bike_types[type].countershaft_teeth + g.front_sprocket_adjustment.value);
  value(15, "%.2f teeth", bike_types[type].rear_sprocket_teeth + g.rear_sprocket_adjustment.value);
}

}  // namespace

void build_menu_page(MenuPage& p, int number) {
  // The whole page is zeroed first, so every field not set below is empty or 0; refresh_page
  // restores the item boxes afterwards.
  memset(&p, 0, sizeof p);
  p.number = number;
  p.width_units = 32;
  switch (number) {
    case page_main:
      snprintf(p.title, sizeof p.title, "ZQ Simulator");
      for (const char* label : {"New Race", "Playback Race", "Points Series", "Time Trial", "Multiplayer",
                                "Bike Setup", "Graphics/Sound Setup", "Customize Controls", "Quit"})
        button(p, label);
      // The notice shows during the first ten seconds of the menu clock, fully opaque until nine
      // and fading to nothing at ten.
      if (g_menu.clock < 10) {
        snprintf(p.footer[0], menu_line_bytes, "Although this software depicts real objects and places, it is not");
        snprintf(p.footer[1], menu_line_bytes, "endorsed by or affiliated with any of the subjects depicted.");
        double a = 10 - g_menu.clock;
        p.footer_alpha = float(a < 0 ? 0 : a > 1 ? 1 : a);
      }
      break;
    case page_new_race:
      snprintf(p.title, sizeof p.title, "New Race");
      button(p, "Back to Main Menu");
      button(p, "Start");
      choice(p, track_choice());
      choice(p, g_settings.record);
      choice(p, g_settings.skill);
      slider(p, g_settings.minutes);
      slider(p, g_settings.laps);
      // Gate choices stop once the page is full.
      for (int k = 0; k < start_gate_count && p.count < menu_max_items; ++k) choice(p, g_settings.slots[k]);
      break;
    case page_chooser: {
      snprintf(p.title, sizeof p.title, "%s", g_menu.chooser.title ? g_menu.chooser.title : "");
      int items = g_menu.chooser.choice ? g_menu.chooser.choice->item_count : 0;
      // Clamped on every build, because the choice's item count may have changed since the page
      // was set.
      g_menu.chooser.page = clamp_list_page(g_menu.chooser.page, items);
      button(p, "Cancel");
      list_rows(p, g_menu.chooser.page, items, chooser_row);
      break;
    }
    case page_playback:
      snprintf(p.title, sizeof p.title, "Playback Race");
      button(p, "Back to Main Menu");
      choice(p, g_settings.playback_mode);
      // Clamped on every build, because the demo list may have shrunk.
      g_menu.demo_page = clamp_list_page(g_menu.demo_page, demo_list_count());
      list_rows(p, g_menu.demo_page, demo_list_count(), demo_row);
      break;
    case page_series_list:
      snprintf(p.title, sizeof p.title, "Points Series");
      button(p, "Back to Main Menu");
      g_menu.series_page = clamp_list_page(g_menu.series_page, g_series.count);
      list_rows(p, g_menu.series_page, g_series.count, series_row);
      break;
    case page_standings:
      // The four buttons come before the standings lines, with ids 0 to 3.
      button(p, "Back to Points Series List");
      button(p, "Enter Next Event");
      button(p, "Practice Next Event");
      button(p, "Reset Points");
      build_standings(p);
      break;
    case page_time_trial:
      snprintf(p.title, sizeof p.title, "Time Trial");
      button(p, "Back to Main Menu");
      button(p, "Start");
      choice(p, track_choice());
      slider(p, g_settings.ghost_fade_distance);
      choice(p, g_settings.time_trial_abort);
      break;
    case page_bike_setup:
      snprintf(p.title, sizeof p.title, "Bike Setup");
      button(p, "Back to Main Menu");
      button(p, "Suspension and Gearing");
      button(p, "Advanced Stability Setup");
      choice(p, g_setup.bike);
      text(p, g_setup.name);
      text(p, g_setup.number);
      choice(p, g_setup.rider_texture);
      choice(p, g_setup.head_texture);
      choice(p, g_setup.bike_texture);
      choice(p, g_setup.wheel_texture);
      slider(p, g_setup.stability);
      slider(p, g_setup.auto_clutch_rpms);
      slider(p, g_setup.brake_torque);
      slider(p, g_setup.rear_brake_torque);
      slider(p, g_setup.max_dab_speed);
      for (ChoiceControl* c : {&g_setup.arcade, &g_setup.front_brake, &g_setup.rear_brake, &g_setup.stop_wheelies,
                               &g_setup.auto_shift, &g_setup.auto_dab, &g_setup.sticky_dab, &g_setup.auto_align,
                               &g_setup.reverse_steering, &g_setup.lean_indicator})
        choice(p, *c);
      break;
    case page_suspension:
      snprintf(p.title, sizeof p.title, "Suspension and Gearing");
      // This page is 40 units wide instead of 32.
      p.width_units = 40;
      button(p, "Back to Bike Setup Menu");
      for (SliderControl* s :
           {&g_setup.fork_compression_adjustment, &g_setup.fork_slow_compression_adjustment,
            &g_setup.fork_rebound_adjustment, &g_setup.fork_slow_rebound_adjustment,
            &g_setup.fork_spring_rate_adjustment, &g_setup.fork_preload_adjustment,
            &g_setup.fork_oil_level_adjustment, &g_setup.shock_compression_adjustment,
            &g_setup.shock_slow_compression_adjustment, &g_setup.shock_rebound_adjustment,
            &g_setup.shock_slow_rebound_adjustment, &g_setup.shock_spring_rate_adjustment,
            &g_setup.shock_preload_adjustment, &g_setup.front_sprocket_adjustment,
            &g_setup.rear_sprocket_adjustment, &g_setup.rider_yspring, &g_setup.rider_ydamping,
            &g_setup.rider_zspring, &g_setup.rider_zdamping, &g_setup.rider_mass_distribution})
        slider(p, *s);
      suspension_values(p);
      break;
    case page_stability:
      snprintf(p.title, sizeof p.title, "Advanced Stability Setup");
      button(p, "Back to Bike Setup Menu");
      for (SliderControl* s : stability_assists) slider(p, *s);
      break;
    case page_controls: {
      snprintf(p.title, sizeof p.title, "Customize Controls");
      button(p, "Back to Main Menu");
      // Rider controls are listed in a different order from the enum. Ids 1 to 12 follow this
      // list, and the special keys take ids 13 onward.
      static const int rider_order[] = {control_throttle,  control_front_brake, control_rear_brake,
                                        control_left,      control_right,       control_clutch,
                                        control_upshift,   control_downshift,   control_dab,
                                        control_back_up,   control_lean_forward, control_lean_backward};
      for (int k : rider_order) binding(p, g_bindings.controls[k]);
      for (int k = 0; k < special_key_count; ++k) binding(p, g_bindings.special[k]);
      break;
    }
    case page_graphics: {
      snprintf(p.title, sizeof p.title, "Graphics/Sound Setup");
      int preset = current_graphics_preset(g_settings);
      // A preset outside the named ones shows as Custom.
      line(p, "Current Settings: %s", preset >= 0 && preset < graphics_preset_count ? preset_names[preset] : "Custom");
      button(p, "Back to Main Menu");
      button(p, "Advanced Graphics Setup");
      button(p, "Use Compatibility Settings");
      button(p, "Use High FPS Settings");
      button(p, "Use Normal Settings");
      button(p, "Use High Detail Settings");
      choice(p, g_settings.video_mode);
      button(p, "Switch To Selected Mode Now");
      choice(p, g_settings.hide_rider);
      choice(p, g_settings.rigid_camera);
      slider(p, g_settings.fov);
      slider(p, g_settings.first_person_height);
      slider(p, g_settings.first_person_angle);
      slider(p, g_settings.third_person_height);
      slider(p, g_settings.third_person_distance);
      slider(p, g_settings.volume);
      slider(p, g_settings.comp_volume);
      line(p, "Some settings will not take effect until next restart");
      line(p, "Driver info:");
      line(p, "%s", g_gl_caps.vendor ? g_gl_caps.vendor : "");
      line(p, "%s", g_gl_caps.renderer ? g_gl_caps.renderer : "");
      line(p, "%s", g_gl_caps.version ? g_gl_caps.version : "");
      // The last five lines, the restart note and the driver info, go below the items.
      p.lines_below = 5;
      break;
    }
    case page_advanced_graphics:
      snprintf(p.title, sizeof p.title, "Advanced Graphics Setup");
      button(p, "Back to Graphics/Sound Menu");
      slider(p, g_settings.ground_detail);
      slider(p, g_settings.ground_texture_detail);
      choice(p, g_settings.ground_texture_dim);
      choice(p, g_settings.ground_mipmaps);
      choice(p, g_settings.texture_compress);
      choice(p, g_settings.render_texture);
      // These two values are availability tags, which layout draws in colour at the item's right
      // end.
      snprintf(p.items[p.count - 1].value, sizeof p.items[0].value, "%s",
               g_gl_caps.has_multitexture ? "Available" : "Not Available");
      choice(p, g_settings.use_shader);
      snprintf(p.items[p.count - 1].value, sizeof p.items[0].value, "%s",
               g_gl_caps.has_fragment_shader && g_gl_caps.has_vertex_shader ? "Available" : "Not Available");
      slider(p, g_settings.model_detail);
      slider(p, g_settings.model_texture_detail);
      slider(p, g_settings.roost_density);
      slider(p, g_settings.reshade_delay);
      choice(p, g_settings.lens_flare);
      choice(p, g_settings.reflections);
      break;
    case page_multiplayer:
      snprintf(p.title, sizeof p.title, "Multiplayer");
      button(p, "Back to Main Menu");
      button(p, connected() ? "Disconnect" : "Connect");
      button(p, "Request Restart");
      text(p, g_settings.server_name);
      line(p, "Online races arrive with the network client.");
      p.lines_below = 1;
      break;
    case page_console:
      snprintf(p.title, sizeof p.title, "Console");
      line(p, "The console arrives with its commands.");
      break;
    case page_quit:
      snprintf(p.title, sizeof p.title, "ZQ Simulator");
      line(p, "Press any key to exit or ESC to keep playing");
      if (g_menu_hooks.track_modified && g_menu_hooks.track_modified()) {
        double twice = g_menu.clock * 2;
        // The warning blinks: it shows while the fractional part of twice the clock exceeds 0.5,
        // the latter quarter of each half second.
        if (twice - double((long long)twice) > 0.5) line(p, "Track has been modified since last save!  Think about it!!!");
      }
      break;
    default:
      break;
  }
}

void activate_menu_item(int page, int id) {
  switch (page) {
    case page_main: {
      static const int targets[] = {page_new_race,  page_playback,  page_series_list, page_time_trial, page_multiplayer,
                                    page_bike_setup, page_graphics, page_controls,    page_quit};
      // Main page ids 0 to 8 are the nine buttons in build order.
      if (id >= 0 && id < 9) show_menu_page(targets[id]);
      break;
    }
    case page_new_race:
      if (id == 0) show_menu_page(page_main);
      if (id == 1) start_new_race();
      break;
    case page_chooser: {
      // A copy keeps the row index and action those of the chooser that was shown.
      ListChooser chooser = g_menu.chooser;
      int items = chooser.choice ? chooser.choice->item_count : 0;
      if (id == 0) {
        show_menu_page(chooser.return_page);
      } else if (id == 1) {
        if (list_has_previous_page(chooser.page)) g_menu.chooser.page = clamp_list_page(chooser.page - 1, items);
      } else if (id == 1 + list_rows_per_page + 1) {
        if (list_has_next_page(chooser.page, items)) g_menu.chooser.page = clamp_list_page(chooser.page + 1, items);
      } else {
        int index = list_row_index(chooser.page, id - 2, items);
        if (index < 0) return;  // a row past the list's end
        // The return page is built before the action runs, so the action's changes appear from the
        // next build.
        show_menu_page(chooser.return_page);
        if (chooser.action) chooser.action(index);
      }
      break;
    }
    case page_playback: {
      int items = demo_list_count();
      if (id == 0) show_menu_page(page_main);
      // On the playback page the playback mode choice is id 1, so Prev Page is 2, the rows 3 to 22
      // and Next Page 23.
      if (id == 2 && list_has_previous_page(g_menu.demo_page)) --g_menu.demo_page;
      if (id == 3 + list_rows_per_page && list_has_next_page(g_menu.demo_page, items)) ++g_menu.demo_page;
      if (id >= 3 && id < 3 + list_rows_per_page) {
        int index = list_row_index(g_menu.demo_page, id - 3, items);
        if (index >= 0) play_demo(index);
      }
      break;
    }
    case page_series_list: {
      if (id == 0) show_menu_page(page_main);
      // The series list has Prev Page at 1, rows 2 to 21 and Next Page at 22.
      if (id == 1 && list_has_previous_page(g_menu.series_page)) --g_menu.series_page;
      if (id == 2 + list_rows_per_page && list_has_next_page(g_menu.series_page, g_series.count)) ++g_menu.series_page;
      if (id >= 2 && id < 2 + list_rows_per_page) {
        int index = list_row_index(g_menu.series_page, id - 2, g_series.count);
        if (index < 0) return;
        g_menu.series = index;
        show_menu_page(page_standings);
      }
      break;
    }
    case page_standings:
      if (id == 0) show_menu_page(page_series_list);
      if (id == 1) {
        close_menu();
        if (connected()) disconnect();
        enter_next_event(g_menu.series);
      }
      if (id == 2) {
        close_menu();
        if (connected()) disconnect();
        practice_next_event(g_menu.series);
      }
      // Reset sets the series back to no completed events, then recomputes the meeting positions
      // and writes the standings.
      if (id == 3 && g_menu.series >= 0 && g_menu.series < g_series.count) {
        Series& s = g_series.data[g_menu.series];
        s.completed = 0;
        compute_meeting_positions(s);
        write_standings(s);
      }
      break;
    case page_time_trial:
      if (id == 0) show_menu_page(page_main);
      if (id == 1) {
        close_menu();
        if (connected()) disconnect();
        // A time trial resets a race with no lineup, no recording, finish 0 and 1000 as the laps
        // argument.
        reset_race(nullptr, false, false, 0, 1000, choice_text(g_settings.skill));
      }
      break;
    case page_bike_setup:
      if (id == 0) show_menu_page(page_main);
      if (id == 1) show_menu_page(page_suspension);
      if (id == 2) show_menu_page(page_stability);
      break;
    case page_suspension:
    case page_stability:
      if (id == 0) show_menu_page(page_bike_setup);
      break;
    case page_controls:
      if (id == 0) show_menu_page(page_main);
      break;
    case page_graphics:
      if (id == 0) show_menu_page(page_main);
      if (id == 1) show_menu_page(page_advanced_graphics);
      // Ids 2 to 5 are the preset buttons in preset_names order; id 7 only sets switch_video_mode.
      if (id >= 2 && id <= 5) apply_graphics_preset(g_settings, id - 2);
      if (id == 7) g_menu.switch_video_mode = true;
      break;
    case page_advanced_graphics:
      if (id == 0) show_menu_page(page_graphics);
      break;
    case page_multiplayer:
      // Connecting waits for the network client; the server name is kept.
      if (id == 0) show_menu_page(page_main);
      if (id == 1 && connected()) disconnect();
      break;
    default:
      break;
  }
}

bool open_chooser_for(int page, int id) {
  // The track choice is id 2 on both the new race and the time trial pages.
  if ((page == page_new_race || page == page_time_trial) && id == 2) {
    open_chooser("Choose Track", track_choice(), choose_track, page);
    return true;
  }
  if (page != page_bike_setup) return false;
  if (id == 3) {
    open_chooser("Choose Bike", g_setup.bike, choose_bike, page);
    return true;
  }
  static const char* const titles[] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                       "Choose Wheel Graphics"};
  ChoiceControl* choices[] = {&g_setup.rider_texture, &g_setup.head_texture, &g_setup.bike_texture,
                              &g_setup.wheel_texture};
  // Bike setup ids 6 to 9 are the four texture choices, and g_texture_choice records which one
  // choose_texture will set.
  if (id >= 6 && id <= 9) {
    g_texture_choice = choices[id - 6];
    open_chooser(titles[id - 6], *choices[id - 6], choose_texture, page);
    return true;
  }
  return false;
}

void menu_control_changed(int page, int id) {
  // The track choice only mirrors g_tracks, so a change is written back through choose_track.
  if ((page == page_new_race || page == page_time_trial) && id == 2) choose_track(g_track_choice.chosen);
  if (page == page_bike_setup) {
    if (id == 3) bike_changed();
    // Id 10 is the stability slider, so moving it applies its preset. It and every later bike
    // setup item then reapply the setup to the ridden bike.
    if (id == 10) apply_stability_preset(g_setup, g_setup.stability.value);
    if (id >= 10) reapply_setup();
  }
  if (page == page_suspension || page == page_stability) reapply_setup();
  // These two take effect at once; the others at the next track load or start.
  if (page == page_advanced_graphics && id == 10) g_options.roost_frequency = int(g_settings.roost_density.value);
  if (page == page_advanced_graphics && id == 13) g_options.reflections = g_settings.reflections.chosen == 1;
}

bool page_special_key(int page, int id, unsigned code) {
  // '*' on the stability slider jumps to the stability page.
  if (page == page_bike_setup && id == 10 && code == '*') {
    show_menu_page(page_stability);
    return true;
  }
  if (page == page_multiplayer && id == 3 && (code == 1 || code == 2)) {
    // 1: page up, an older entry; 2: page down, a newer one or back to the text.
    TextControl& t = g_settings.server_name;
    auto& history = g_settings.server_name_hist;
    int entry = g_menu.history;
    if (code == 1) {
      // Page Up from the typed text starts at entry 0, or at 1 when the text already equals entry
      // 0. An empty or past-the-end entry leaves both the field and the history position as they
      // are.
      entry = entry < 0 ? (strcmp(t.text, history[0]) == 0 ? 1 : 0) : entry + 1;
      if (entry >= server_history_entries || !history[entry][0]) return true;
    } else {
      // Page Down from entry 0 or from the typed text returns to the typed-text position but
      // leaves the field's text unchanged.
      if (entry <= 0) {
        g_menu.history = -1;
        return true;
      }
      --entry;
    }
    g_menu.history = entry;
    // The entry is copied into the field, cut to text_room characters.
    snprintf(t.text, sizeof t.text, "%.*s", text_room(t), history[entry]);
    return true;
  }
  return false;
}
