/*
 * Runs one race of robot riders without window, audio or input and reports on it.
 * run_batch_program links the headless layers, finds and selects the track, builds the physics
 * world, hands a BatchSetup to run_batch_race, prints the BatchReport and then tears everything
 * down. run_batch_race resets the race and calls race_tic until the final results or a tic cap,
 * sampling every occupied bike after each tic for crashes, laps and gate gaps. In a mixed-skill
 * race the file-wide g_skill_lines holds one set of line tables per skill, and the
 * select_rider_lines race hook swaps the rider's set into g_lines.
 */
#include "core/batch.h"

#include <cctype>
#include <chrono>
#include <cstring>

#include "base/intern.h"
#include "base/loading.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "base/tic.h"
#include "core/links.h"
#include "core/options.h"
#include "data/bike_setup.h"
#include "data/digest.h"
#include "data/files.h"
#include "data/settings.h"
#include "graphics/roost.h"
#include "platform/log.h"
#include "race/results.h"
#include "race/robot_lines.h"
#include "recording/demo.h"
#include "sim/bike.h"
#include "sim/deformation.h"
#include "sim/world.h"
#include "track/track.h"
#include "track/track_media.h"

// batch_skill_index tells these apart by first letter only, so each must start with a different
// letter; their order is the skill index kept in BatchRider.skill and cycled as slot %
// batch_skill_count in a mixed race.
const char* const batch_skill_names[batch_skill_count] = {"Novice", "Amateur", "Expert"};

namespace {

// Without a finish the race stops after the gate drop plus this much per lap.
constexpr int cap_seconds_per_lap = 600;

// The line tables of each skill in a race of mixed skill; the race's own
// tables (those the track allocated) are swapped for a rider's skill's before
// anything of that rider touches lines.
struct SkillLines {
  // True only in a mixed race; otherwise select_rider_lines returns at once and every rider uses
  // the track's own tables.
  bool mixed;
  // Filled by run_batch_race: slot % batch_skill_count in a mixed race, so slots 0, 1, 2, 3 get
  // novice, amateur, expert, novice; the chosen skill index otherwise.
  int slot_skill[max_slots];
  LineTables sets[batch_skill_count];
  LineTables own;      // the track's tables, put back after the race
  int current;         // the skill whose tables are in g_lines; -1 the track's own
  // Set once load_skill_lines has filled the sets; until then use_skill_lines and free_skill_lines
  // return without doing anything.
  bool loaded;
};
SkillLines g_skill_lines;

// The outgoing tables are copied back into their set before the swap, so whatever was written
// through g_lines while they were in use stays with that skill. A skill of -1 puts the track's own
// tables back.
void use_skill_lines(int skill) {
  SkillLines& m = g_skill_lines;
  if (!m.loaded || skill == m.current) return;
  if (m.current >= 0) m.sets[m.current] = g_lines;
  g_lines = skill >= 0 ? m.sets[skill] : m.own;
  m.current = skill;
}

// Reads every skill's file into tables of its own, beside the track's.
void load_skill_lines() {
  SkillLines& m = g_skill_lines;
  // Loads at most once per race, and only after the track has allocated its tables, since their
  // segment counts size every skill's tables; a call made earlier returns and a later one tries
  // again.
  if (m.loaded || !g_lines.lines) return;
  m.own = g_lines;
  for (int k = 0; k < batch_skill_count; ++k) {
    g_lines = {};
    // Each skill gets fresh tables with the track's first-lap and normal-lap segment counts, then
    // filled from the file named after the skill.
    allocate_line_tables(m.own.first_lap_segments, m.own.normal_lap_segments);
    load_lines(batch_skill_names[k]);
    m.sets[k] = g_lines;
  }
  // The track's tables go back into g_lines with current at -1, the state use_skill_lines expects
  // for them.
  g_lines = m.own;
  m.current = -1;
  m.loaded = true;
}

void free_skill_lines() {
  SkillLines& m = g_skill_lines;
  if (!m.loaded) return;
  // Switching back first stores the tables in use into their set, so the save below sees
  // everything the race wrote to them.
  use_skill_lines(-1);
  LineTables own = g_lines;
  for (int k = 0; k < batch_skill_count; ++k) {
    // Each set is placed in g_lines in turn because save_lines and free_robot_lines take no tables
    // as arguments.
    g_lines = m.sets[k];
    // What the race taught each skill is kept as the race's own tables are.
    if (g_options.learn) save_lines(batch_skill_names[k]);
    free_robot_lines();
    m.sets[k] = {};
  }
  // Only the skill copies are freed; the track's own tables go back into g_lines untouched.
  g_lines = own;
  m.loaded = false;
}

void select_rider_lines(int slot) {
  SkillLines& m = g_skill_lines;
  // Single-skill races and slots outside 0..max_slots-1 leave g_lines as it is.
  if (!m.mixed || slot < 0 || slot >= max_slots) return;
  load_skill_lines();
  use_skill_lines(m.slot_skill[slot]);
}

// Cast to unsigned char because tolower needs a non-negative value for bytes above 127; a null
// name gives 0.
int first_letter(const char* name) { return name ? tolower(static_cast<unsigned char>(name[0])) : 0; }

int lap_tics(int slot, int lap) { return lap_time_tics(slot, lap); }

// Prints in a ten-character column, with a dash for 0 or fewer tics. Example: 12800 tics are 100
// s, so ms is 100000 and the text is "  1:40.000"; the 0.5 rounds to the nearest millisecond.
void print_time(FILE* out, int tics) {
  if (tics <= 0) {
    fprintf(out, "%10s", "-");
    return;
  }
  long ms = long(double(tics) * seconds_per_tic * 1000 + 0.5);
  fprintf(out, "%3ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
}

}  // namespace

// "Mixed" is tested by its whole name before the letter test; any other name matches by first
// letter alone, so "expert", "E" and "easy" all give 2.
int batch_skill_index(const char* name) {
  if (!name) return -2;
  if (strcasecmp(name, "mixed") == 0) return -1;
  for (int k = 0; k < batch_skill_count; ++k)
    if (first_letter(name) == first_letter(batch_skill_names[k])) return k;
  return -2;
}

bool run_batch_race(const BatchSetup& setup, BatchReport& report) {
  // Zeroing first leaves riders that never take part with no crashes, laps or gaps.
  memset(&report, 0, sizeof report);
  int codes[max_slots] = {};
  // With a robot count, gates 1 to robots (at most max_slots) get robots and the rest stay 0;
  // otherwise the settings' gate table is copied with each human turned into a robot.
  if (setup.robots > 0) {
    for (int k = 0; k < setup.robots && k < max_slots; ++k) codes[k] = slot_robot;
  } else {
    // Nobody sits at the keyboard: a human's gate gets a robot.
    for (int k = 0; k < start_gate_count; ++k) {
      int code = g_settings.slots[k].chosen;
      codes[k] = code == slot_human ? slot_robot : code;
    }
  }
  int finish_time = 0, laps = setup.laps;
  // With no lap count in the setup, the Laps and Minutes settings decide, minutes turned into tics
  // (5 minutes are 38400 tics); with neither set the race runs one lap.
  if (laps <= 0) {
    laps = int(g_settings.laps.value);
    finish_time = int(g_settings.minutes.value * 60 / seconds_per_tic);
    if (laps <= 0 && finish_time <= 0) laps = 1;
  }
  const char* skill = setup.skill ? setup.skill : choice_text(g_settings.skill);
  // -1 means mixed; -2, an unknown name, stops the batch before anything is reset.
  int skill_index = batch_skill_index(skill);
  if (skill_index == -2) {
    show_messagef("Unknown robot skill \"%s\"", skill);
    return false;
  }

  SkillLines& m = g_skill_lines;
  // The previous batch race's skill tables are saved and freed before the record is cleared;
  // clearing first would lose them.
  free_skill_lines();
  m = {};
  m.mixed = skill_index == -1;
  m.current = -1;
  for (int slot = 0; slot < max_slots; ++slot) m.slot_skill[slot] = m.mixed ? slot % batch_skill_count : skill_index;
  // Cleared again on both return paths below, so the hook never outlives this race's skill tables.
  g_race_tic_hooks.select_rider_lines = select_rider_lines;

  // The race's draws start from the race clock as it stands.
  g_race.clock = int(setup.seed & 0x7fffffff);
  // A mixed race is reset with the expert name; the per-slot swaps then give each rider its own
  // skill's tables.
  bool ok = reset_race(codes, false, setup.record_demo, finish_time, laps,
                       m.mixed ? batch_skill_names[batch_skill_count - 1] : skill);
  if (!ok) {
    g_race_tic_hooks.select_rider_lines = nullptr;
    return false;
  }
  report.gate_drop_tic = g_race.gate_drop_tic;
  // The default cap is the gate drop plus the timed length plus 600 s per lap with one lap to
  // spare: three laps with no time limit and the gate dropping at tic 1000 give 1000 + 307200 =
  // 308200 tics.
  int cap = setup.max_tics;
  if (cap <= 0) {
    // While the race's lap count is still unknown, its lap setting is used instead.
    int race_laps = g_race.race_laps == laps_not_known ? g_race.laps : g_race.race_laps;
    cap = g_race.gate_drop_tic + g_race.finish_time + int((race_laps + 1) * cap_seconds_per_lap / seconds_per_tic);
  }

  bool down[max_slots] = {};
  int last_gate[max_slots];
  int gates_seen[max_slots];
  for (int slot = 0; slot < max_slots; ++slot) {
    BatchRider& r = report.riders[slot];
    r.slot = slot;
    r.skill = m.slot_skill[slot];
    last_gate[slot] = g_race.gate_drop_tic;
    gates_seen[slot] = 0;
  }
  while (!g_race.final_results && g_race.clock < cap) {
    race_tic();
    for (int slot = 0; slot < max_slots; ++slot) {
      const BikeState& bike = g_bikes[slot];
      if (!bike.occupied || g_race.kind[slot] == rider_none) continue;
      BatchRider& r = report.riders[slot];
      // A crash is counted only on the tic the rider goes down, not on each tic spent down.
      bool now_down = rider_crashed(bike);
      if (now_down && !down[slot]) ++r.crashes;
      down[slot] = now_down;
      const RiderTiming& t = g_race.timing[slot];
      // A new position or a finish restarts the gap; a finished rider restarts it every tic, so
      // that rider's gap stops growing.
      if (t.position != gates_seen[slot] || t.finished) {
        gates_seen[slot] = t.position;
        last_gate[slot] = g_race.clock;
      } else if (g_race.clock > g_race.gate_drop_tic) {
        int gap = g_race.clock - last_gate[slot];
        if (gap > r.longest_gap) r.longest_gap = gap;
      }
    }
  }
  report.ended = g_race.final_results;
  report.tics = g_race.clock;
  for (int slot = 0; slot < max_slots; ++slot) {
    BatchRider& r = report.riders[slot];
    if (!g_bikes[slot].occupied || g_race.kind[slot] == rider_none) continue;
    // Laps and finish are read only for riders that took part; the other entries keep just slot
    // and skill.
    r.laps = laps_completed(g_timing, g_race.timing[slot].position);
    r.finished = is_finished(slot);
    ++report.rider_count;
  }
  g_race_tic_hooks.select_rider_lines = nullptr;
  // Frees the skill tables after the hook is gone, saving them first when learning is on.
  free_skill_lines();
  return true;
}

double batch_crashes_per_lap(const BatchReport& report, int skill) {
  int crashes = 0, laps = 0;
  for (const BatchRider& r : report.riders) {
    // Slots without a bike are skipped; a skill of -1 takes every remaining rider.
    if (!slot_has_bike(r.slot) || (skill >= 0 && r.skill != skill)) continue;
    crashes += r.crashes;
    laps += r.laps;
  }
  return laps > 0 ? double(crashes) / laps : 0;
}

double batch_average_lap(const BatchReport& report, int skill) {
  double total = 0;
  int laps = 0;
  for (const BatchRider& r : report.riders) {
    // Only an exact skill match counts, so here -1 matches no rider and the result is 0.
    if (!slot_has_bike(r.slot) || r.skill != skill) continue;
    for (int lap = 1; lap <= r.laps; ++lap) {
      int t = lap_tics(r.slot, lap);
      // Laps with no recorded time are left out of both the sum and the count.
      if (t <= 0) continue;
      total += t * seconds_per_tic;
      ++laps;
    }
  }
  return laps > 0 ? total / laps : 0;
}

void print_batch_report(FILE* out, const BatchReport& report) {
  fprintf(out, "Race on %s: %d riders, %d tics (%.2f s after the gate drop)%s\n", g_track.dir,
          report.rider_count, report.tics, double(report.tics - report.gate_drop_tic) * seconds_per_tic,
          report.ended ? "" : ", stopped before the end");
  fprintf(out, "%4s %4s %-8s %4s %10s %10s %7s %11s %9s %s\n", "Pos", "No.", "Skill", "Laps", "Total", "Best lap",
          "Crashes", "Crashes/lap", "Longest", "");
  int shown = 0;
  // Walks the race's running order, so rows come in finishing order and the printed position
  // counts only slots with a bike.
  for (int k = 0; k < g_race.running_count; ++k) {
    int slot = g_race.order[k].slot;
    const BatchRider& r = report.riders[slot];
    if (!slot_has_bike(slot)) continue;
    ++shown;
    // The total is the rider's tic in that order less the gate drop; a rider without a completed
    // lap shows a dash.
    int last = g_race.order[k].tic;
    int best_time = 0;
    best_lap(slot, &best_time);
    // Without a best lap the first lap's time is shown, if that lap was completed.
    if (best_time <= 0 && r.laps >= 1) best_time = lap_tics(slot, 1);
    fprintf(out, "%4d %4s %-8s %4d ", shown, g_bikes[slot].number_text, batch_skill_names[r.skill], r.laps);
    print_time(out, r.laps > 0 ? last - report.gate_drop_tic : 0);
    fprintf(out, " ");
    print_time(out, best_time);
    // With no completed lap, the crashes-per-lap column shows the crash count itself.
    fprintf(out, " %7d %11.2f %8.1fs %s\n", r.crashes, r.laps > 0 ? double(r.crashes) / r.laps : double(r.crashes),
            double(r.longest_gap) * seconds_per_tic, r.finished ? "finished" : "not finished");
  }
  fprintf(out, "Crashes per lap:");
  for (int s = 0; s < batch_skill_count; ++s) {
    bool any = false;
    // A skill's crash figure is printed only when some rider with a bike has that skill; its
    // average lap only when above 0.
    for (const BatchRider& r : report.riders) any |= slot_has_bike(r.slot) && r.skill == s;
    if (any) fprintf(out, " %s %.2f", batch_skill_names[s], batch_crashes_per_lap(report, s));
  }
  fprintf(out, " (all %.2f)\nAverage lap:", batch_crashes_per_lap(report, -1));
  for (int s = 0; s < batch_skill_count; ++s) {
    double lap = batch_average_lap(report, s);
    if (lap > 0) fprintf(out, " %s %.2f s", batch_skill_names[s], lap);
  }
  fprintf(out, "\n");
}

void link_batch_layers() {
  // Only what a race needs: no window, GL, audio or input devices. Drawing
  // hooks stay empty. Roost is still thrown, since it draws from the race's
  // random numbers and a race must be the same with or without a window, but
  // nothing moves the particles: once the pool is full new ones are dropped
  // after their draws. Moving them was 6 % of a 40-robot batch race.
  link_layers();
  // These records were just filled by link_layers; emptying them removes drawing and media, while
  // the track hooks, realign hooks and the remaining race tic hooks stay linked.
  g_loading_display = {};
  g_track_media = {};
  g_bike_graphics_hooks = {};
  g_erosion_hooks = {};
  g_race_tic_hooks.update_roost = nullptr;
}

int run_batch_program() {
  link_batch_layers();

  file_index();
  check_stock_shapes();
  if (!scan_tracks()) {
    fprintf(stderr, "No tracks found\n");
    return 1;
  }
  // The command line's track wins over the saved setting; a null name is printed as an empty
  // string.
  const char* track = g_options.track ? g_options.track : g_settings.track;
  if (!select_start_track(track)) {
    fprintf(stderr, "No track named \"%s\"\n", track ? track : "");
    free_track_list();
    return 1;
  }
  // Stays 1 unless the race reaches its final results.
  int status = 1;
  if (create_world()) {
    set_physics_threads(simulation_threads(g_options, g_settings));
    clear_bike_slots();
    BatchSetup setup = {};
    setup.robots = g_options.batch_robots > 0 ? g_options.batch_robots : 0;
    setup.laps = g_options.batch_laps > 0 ? g_options.batch_laps : 0;
    setup.skill = g_options.batch_skill;
    setup.seed = g_options.batch_seed;
    setup.max_tics = g_options.batch_max_tics;
    setup.record_demo = true;
    // Static storage keeps the report, with its max_slots riders, off the stack.
    static BatchReport report;
    // Only the race itself is timed, not start-up or shutdown.
    auto start = std::chrono::steady_clock::now();
    if (run_batch_race(setup, report)) {
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      print_batch_report(stdout, report);
      fflush(stdout);
      // The pace goes to the log and standard error: standard output stays the same run to run.
      double race_seconds = report.tics * seconds_per_tic;
      log_printf("Batch race: %.1f s of race in %.1f s\n", race_seconds, seconds);
      fprintf(stderr, "%.1f s of race in %.1f s (%.1f x real time)\n", race_seconds, seconds,
              seconds > 0 ? race_seconds / seconds : 0.0);
      if (report.ended) {
        status = 0;
      } else {
        fprintf(stderr, "The race did not end within %d tics\n", report.tics);
      }
    } else {
      fprintf(stderr, "The batch race could not start\n");
    }
    // This teardown runs whether or not the race started.
    free_race();
    free_bikes();
    close_demos();
    if (track_loaded()) free_track();
    destroy_world();
  }
  // These run even when no world was created, undoing the file index, track list and links set up
  // before it.
  free_interned();
  free_track_list();
  free_demo_list();
  free_file_index();
  unlink_layers();
  log_close();
  report_live_allocations();
  return status;
}
