/*
 * Runs one race session over the shared g_race, g_bikes, g_timing and g_terrain state. reset_race
 * builds the field: it records any pending series result, shuffles the robot roster, loads the
 * track and statue shapes, and places the human and robot riders at their gate positions. race_tic
 * then advances one tic at a time through contacts, physics, erosion, per-rider control,
 * checkpoints and the gate animation, and finally the clock. Each gate a rider passes goes through
 * checkpoint_step, which feeds finishing_test and update_standings. update_standings sorts the
 * riders, fixes a timed race's lap count once time is up, and ends the race when every rider is
 * finished. free_race saves learned lines and releases the statue shapes and timing records.
 */
#include "race/session.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/start_options.h"
#include "base/memory.h"
#include "base/sort.h"
#include "base/vector.h"
#include "base/tic.h"
#include "base/start_options.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "data/settings.h"
#include "data/stream.h"
#include "platform/log.h"
#include "race/replay.h"
#include "race/results.h"
#include "race/robot_control.h"
#include "race/robot_lines.h"
#include "race/series.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/collision_shape.h"
#include "sim/deformation.h"
#include "sim/bike_step.h"
#include "sim/physics_tic.h"
#include "sim/rider_controls.h"
#include "sim/world.h"
#include "base/loading.h"
#include "track/layout.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"
#include "base/controls.h"

RaceSession g_race;

namespace {

// A piece's tilt angle is its raise fraction times this, so raise 1 gives the full travel and
// raise 0 none.
constexpr float gate_tilt = 0.5890486f;  // 3 pi / 16: the gate's travel from up to down

// The local human rider's slot, whose surroundings erosion leaves alone; -1 for none.
int g_human_slot = -1;

// The ground near the local human rider stays as it is while the rider is there.
bool protected_point(float point[2]) {
  // Without a locally simulated bike in the human slot, this returns false and race_tic passes no
  // point to erosion.
  if (!slot_simulated_locally(g_human_slot)) return false;
  const dReal* p = dBodyGetPosition(g_bikes[g_human_slot].bodies[body_frame]);
  // The ground point is the frame's x and z; p[1] is height.
  point[0] = float(p[0]), point[1] = float(p[2]);
  return true;
}

// The collision shapes of the track's statues, by statue index (an instance
// without a shape for a statue that is not solid).
Vector<ShapeInstance> g_statue_shapes;

// Where each statue with a shape stands, packed tight: every bike scans
// them all, and the statue records themselves are large.
struct StatueBound {
  // The statue's position and its shape's bounding radius, copied so the per-bike scan reads one
  // small record per statue.
  float x, y, z, bound;
  // Index into g_statue_shapes and the statue list.
  int statue;
};
Vector<StatueBound> g_statue_bounds;

void free_statue_shapes() {
  // Each instance is freed before the vector holding it.
  for (int k = 0; k < g_statue_shapes.count; ++k) free_shape_instance(g_statue_shapes.data[k]);
  vector_free(g_statue_shapes);
  vector_free(g_statue_bounds);
}

void make_statue_shapes() {
  free_statue_shapes();
  vector_init(g_statue_shapes);
  // Exactly one instance is appended per statue, even for a statue with no shape or a missing
  // file, so g_statue_shapes stays indexed by statue number.
  for (int k = 0; k < statue_count(); ++k) {
    const char* name = statue_shape(k);
    const CollisionShape* shape = name ? load_collision_shape(name) : nullptr;
    if (name && !shape) show_messagef("Warning: missing shape file %.900s", name);
    ShapeInstance instance = make_shape_instance(shape);
    if (!vector_append(g_statue_shapes, instance)) fatal_out_of_memory();
  }
}

int running_order_rule(const RunningEntry* a, const RunningEntry* b) {
  // Riders further round the track come first.
  if (a->position != b->position) return a->position > b->position ? -1 : 1;
  // A gate without a tic sorts as the latest.
  unsigned ta = unsigned(a->tic), tb = unsigned(b->tic);
  // On equal position, the earlier arrival leads: tic 500 beats tic 520. The unsigned cast turns a
  // missing tic of -1 into the largest value.
  if (ta != tb) return ta < tb ? -1 : 1;
  // Slot order settles complete ties, so the sort is repeatable.
  return a->slot - b->slot;
}

// The tic at which the slot passed timing index i; callers treat a negative value as not passed.
int tic_at(int slot, int i) { return timing_tic(g_race.timing[slot], i); }

// The skill whose lines are loaded, for writing them back.
char g_lines_skill[32];

// The next roster robot not yet in the race whose bike model holds the text.
int pick_robot(bool (&used)[roster_size], const char* contains) {
  // Pass 0 takes only models containing the text (any model when it is null); pass 1 takes any
  // unused robot. Both walk the shuffled g_race.roster, so picks vary from race to race. When
  // every robot is used, this returns entry 0.
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < roster_size; ++k) {
      int n = g_race.roster[k];
      if (used[n]) continue;
      if (pass == 0 && contains && !strstr(robot_roster[n].model, contains)) continue;
      used[n] = true;
      return n;
    }
  return 0;
}

// The roster entry of a robot number ("20" ... "99"); a number outside the
// roster takes entry number mod 80.
int roster_entry_of(int number) {
  for (int k = 0; k < roster_size; ++k)
    if (atoi(robot_roster[k].number) == number) return k;
  // The double modulo keeps negative numbers in range: -3 gives roster_size - 3.
  return ((number % roster_size) + roster_size) % roster_size;
}

void remember_lines() {
  // Saves only while learning and after reset_race has recorded a skill.
  if (g_options.learn && g_lines_skill[0]) save_lines(g_lines_skill);
}

void release_riders() {
  for (int slot = 0; slot < max_slots; ++slot) {
    if (g_bikes[slot].occupied) destroy_bike(g_bikes[slot]);
    // Timing is cleared for every slot, occupied or not, so no stale lap data survives into the
    // next race.
    clear_rider_timing(g_race.timing[slot]);
    g_race.kind[slot] = rider_none;
    g_race.names[slot][0] = 0;
  }
  g_race.running_count = 0;
}

// The statue pose of a gate piece raised by its fraction: tilted about its
// own x axis, its far edge rising.
void pose_gate_piece(const StartingGatePiece& p) {
  Statue* s = statue_at(p.statue);
  if (!s) return;
  rest_statue_on_ground(g_terrain, *s);
  // The statue's rows 1 and 2 (up and z) are rotated by angle a in their own plane; row 0, the x
  // axis, is kept.
  float a = p.raise * gate_tilt, c = cosf(a), sn = sinf(a);
  float up[3], z[3];
  for (int k = 0; k < 3; ++k) {
    up[k] = c * s->orientation[1][k] - sn * s->orientation[2][k];
    z[k] = sn * s->orientation[1][k] + c * s->orientation[2][k];
  }
  for (int k = 0; k < 3; ++k) s->orientation[1][k] = up[k], s->orientation[2][k] = z[k];
}

void raise_gate() {
  for (int k = 0; k < g_timing.piece_count; ++k) {
    // Fully up and at rest, as gate_animation also holds them until the drop.
    g_timing.pieces[k].raise = 1;
    g_timing.pieces[k].fall_speed = 0;
    pose_gate_piece(g_timing.pieces[k]);
  }
}

void gate_animation() {
  int delay = g_race.display_delay;
  // Ten seconds after the drop (plus display delay), the pieces are left as they lie.
  if (g_race.clock > g_race.gate_drop_tic + delay + int(10 / seconds_per_tic)) return;
  for (int k = 0; k < g_timing.piece_count; ++k) {
    StartingGatePiece& p = g_timing.pieces[k];
    if (g_race.clock < g_race.gate_drop_tic + delay) {
      p.raise = 1, p.fall_speed = 0;
    } else if (p.statue >= 0 && p.raise > 0) {
      Statue* s = statue_at(p.statue);
      // A bike touched this statue in this tic's statue_contacts, which race_tic runs earlier in
      // the same tic, so the piece stops where it is and its fall restarts from zero speed.
      if (s && s->last_contact_tic == g_race.clock) {
        p.fall_speed = 0;
      } else {
        // The fall accelerates at 32 raise-units per second squared, so an untouched piece drops
        // from 1 to 0 in about a quarter second (1 = 16 t²). Speed is capped at 8.
        float speed = p.fall_speed + float(32 * seconds_per_tic);
        p.raise = fmaxf(0, p.raise - float(seconds_per_tic) * speed);
        p.fall_speed = fminf(speed, 8);
      }
    }
    pose_gate_piece(p);
  }
}

// Locally simulated riders against the statues near them.
void statue_contacts() {
  // Only statues that have both a shape instance and a current statue record are checked.
  int n = g_statue_shapes.count < statue_count() ? g_statue_shapes.count : statue_count();
  if (n == 0) return;
  // Scripts may move statues, so the list is made afresh each tic.
  vector_clear(g_statue_bounds);
  for (int k = 0; k < n; ++k) {
    const Statue* s = statue_at(k);
    const ShapeInstance& shape = g_statue_shapes.data[k];
    // If an append fails, the function returns and no statue contacts are made this tic.
    if (shape.shape && !vector_append(g_statue_bounds, {s->x, s->y, s->z, shape.shape->bound, k})) return;
  }
  int used = g_statue_bounds.count;
  for (int slot = 0; slot < max_slots; ++slot) {
    BikeState& bike = g_bikes[slot];
    if (!bike.occupied || !bike.locally_simulated) continue;
    const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
    float reach = bike_reach(bike);
    for (int m = 0; m < used; ++m) {
      const StatueBound& b = g_statue_bounds.data[m];
      // The broad test compares squared distance with the summed radii: a reach of 4 and a bound
      // of 6 accept a squared distance up to 100. The negated comparison also skips NaN positions.
      float limit = reach + b.bound;
      float dx = float(p[0]) - b.x, dy = float(p[1]) - b.y, dz = float(p[2]) - b.z;
      if (!(dx * dx + dy * dy + dz * dz <= limit * limit)) continue;
      int k = b.statue;
      Statue* s = statue_at(k);
      ShapeInstance& shape = g_statue_shapes.data[k];
      double position[3], rotation[12];
      statue_pose(*s, position, rotation);
      // gate_animation reads this stamp to stop a falling gate piece a bike is touching.
      if (bike_object_contacts(bike, shape, nullptr, position, rotation)) s->last_contact_tic = g_race.clock;
    }
  }
}

void remember_crash(int slot) {
  RiderTiming& t = g_race.timing[slot];
  // Only the first tic of a fall is recorded. checkpoint_step charges it to the next gate passed
  // and then clears it.
  if (g_bikes[slot].rider_down && t.crash_state == 0) t.crash_state = 1;
}

}  // namespace

RaceTicHooks g_race_tic_hooks;

const CollisionShape* statue_collision_shape(int statue) {
  // Gives null for an index vector_at does not find.
  ShapeInstance* s = vector_at(g_statue_shapes, statue);
  return s ? s->shape : nullptr;
}

bool place_rider(int slot, const char* model, const char* number, float x, float z, float heading,
                 const char* gear, const char* helmet, const char* bike_texture, const char* wheel_texture) {
  BikeState* bike = create_bike(model, slot, true, number, gear, helmet, bike_texture, wheel_texture);
  if (!bike) return false;
  // The height sample of the cell holding the place, then up a quarter foot
  // at a time until nothing touches.
  const Terrain& t = g_terrain;
  int q = t.grid_size;
  int i = int(x / t.spacing), j = int(z / t.spacing);
  // The cell index is clamped to the grid: with spacing 5, x = 37 gives i = 7, and a negative x
  // gives 0.
  i = i < 0 ? 0 : i > q - 1 ? q - 1 : i;
  j = j < 0 ? 0 : j > q - 1 ? q - 1 : j;
  float y = t.heights ? terrain_sample(t, i, j) : 0;
  // This makes at most 1024 tries, raising the bike by up to 256 ft. If it still touches the
  // ground after the last try, it stays there and the function still returns true.
  for (int tries = 0; tries < 1024; ++tries, y += 0.25f) {
    reset_bike(*bike);
    rotate_bike(*bike, 0, 1, 0, heading);
    offset_bike(*bike, x, y, z);
    if (!t.heights || !bike_touches_terrain(t, *bike)) break;
  }
  return true;
}

bool reset_race(const int* codes, bool playback, bool record, int finish_time, int laps, const char* skill) {
  // The previous race's pending series result is recorded before any of its state is cleared.
  enter_series_result();
  show_progress("Resetting...");
  log_printf("Resetting\n");
  reset_loading_delay();
  tune_process();

  // Seeding from the old clock, before it is zeroed, ties the shuffle to how long the last session
  // ran.
  g_race.random.seed(uint32_t(g_race.clock));
  for (int k = 0; k < roster_size; ++k) g_race.roster[k] = k;
  // Each position n swaps with a random earlier position m in [0, n).
  for (int n = roster_size - 1; n >= 1; --n) {
    int m = int((g_race.random() >> 16) % uint32_t(n));
    int swap = g_race.roster[n];
    g_race.roster[n] = g_race.roster[m];
    g_race.roster[m] = swap;
  }
  show_progress("Remembering lines");
  // Lines are saved under the old skill before they are cleared and g_lines_skill is replaced.
  remember_lines();
  clear_robot_lines();
  demo_reset_begin();
  show_progress("Cleaning up");
  release_riders();

  g_race.clock = 0;
  g_race.finish_time = finish_time < 0 ? 0 : finish_time;
  g_race.laps = laps < 0 ? 0 : laps;
  // Offline the rate comes from "--erode"; a networked race will take the server's.
  g_race.erosion_rate = g_options.erode < 0 ? 0 : g_options.erode;
  reset_erosion_queue();
  g_human_slot = -1;
  g_race.display_delay = 0;
  // u is in [0, 1), taken from 31 random bits, so the gate drops between 13 and 15 seconds in: u =
  // 0.5 gives 14 s.
  double u = double(g_race.random() >> 1) / 2147483648.0;
  g_race.gate_drop_tic = int((13 + 2 * u) / seconds_per_tic);
  g_race.time_trial = codes == nullptr;

  // A played demo brings its track and race values.
  const char* demo_track = playback ? demo_open_for_race(g_race.time_trial) : nullptr;
  const char* dir = demo_track ? demo_track : chosen_track_dir();
  // A demo replays the ground's changes from the ground as loaded.
  if (!reset_track(dir, false, demo_track != nullptr)) return false;
  if (g_race_tic_hooks.clear_roost) g_race_tic_hooks.clear_roost();
  if (!demo_track) g_settings.track = dir;
  finish_track_reset();
  make_statue_shapes();

  int slots[max_slots] = {};
  // A time trial has only the human in slot 0, and its clock starts 300 seconds in, far past
  // gate_drop_tic and the gate animation's ten-second window.
  if (g_race.time_trial) {
    slots[0] = slot_human;
    reset_time_trial_laps();
    g_race.clock = int(300 / seconds_per_tic);
  } else {
    memcpy(slots, codes, sizeof slots);
  }
  bool human = false, any = false;
  for (int& code : slots) {
    if (code == slot_human) {
      if (human) code = slot_empty;  // only the first Human gets the user
      human = true;
    }
    // Slots coded slot_announced count as taken here, though they get no bike below.
    any |= code != slot_empty;
  }
  // A race with no riders and no demo gets one robot in slot 0.
  if (!any && !demo_track) slots[0] = slot_robot;
  memcpy(g_race.codes, slots, sizeof slots);
  // The player sees their own bike: the human's slot, else the first occupied
  // one (the default gate table puts robots in the gates before the human's).
  g_race.viewed_slot = -1;
  for (int slot = 0; slot < max_slots && g_race.viewed_slot < 0; ++slot)
    if (slots[slot] == slot_human) g_race.viewed_slot = slot;
  for (int slot = 0; slot < max_slots && g_race.viewed_slot < 0; ++slot)
    if (slots[slot] != slot_empty) g_race.viewed_slot = slot;

  show_progress("Analyzing lines");
  // A null skill is stored as empty, which keeps remember_lines from saving.
  snprintf(g_lines_skill, sizeof g_lines_skill, "%s", skill ? skill : "");
  load_lines(g_lines_skill);
  show_progress("Loading bikes");
  bool used[roster_size] = {};
  for (int slot = 0; slot < max_slots; ++slot) {
    int code = slots[slot];
    // If a placement fails in this loop, the slot is skipped and stays rider_none.
    if (code == slot_empty || code == slot_announced) continue;
    if (g_race_tic_hooks.select_rider_lines) g_race_tic_hooks.select_rider_lines(slot);
    float x, z, heading;
    start_position(g_timing, slot, g_terrain.extent, x, z, heading);
    char number[16];
    if (code == slot_human) {
      if (!place_rider(slot, choice_text(g_setup.bike), g_setup.number.text, x, z, heading)) continue;
      g_race.kind[slot] = rider_human;
      g_human_slot = slot;
      snprintf(g_race.names[slot], sizeof g_race.names[slot], "%.63s", g_setup.name.text);
      apply_bike_settings(g_bikes[slot]);
      const dReal* p = dBodyGetPosition(g_bikes[slot].bodies[body_frame]);
      for (int k = 0; k < 3; ++k) g_race.start_point[k] = float(p[k]);
      log_printf("Bike %s placed at %.1f %.1f %.1f\n", type_of(g_bikes[slot]).name, p[0], p[1], p[2]);
      g_race.penalty_tics = 0;
    } else {
      // Codes from slot_roster_robot upward name a robot number. Other robot codes pick by engine:
      // "125", "250", or any model.
      int n = code >= slot_roster_robot ? roster_entry_of(code - slot_roster_robot)
              : pick_robot(used, code == slot_robot_two_stroke   ? "125"
                                 : code == slot_robot_four_stroke ? "250"
                                                                  : nullptr);
      // Also marks entries found by number, so later picks skip them; roster_entry_of itself
      // ignores used.
      used[n] = true;
      const RosterEntry& r = robot_roster[n];
      // A number the roster does not hold keeps its own (a series names its robots so).
      if (code >= slot_roster_robot && atoi(r.number) != code - slot_roster_robot)
        snprintf(number, sizeof number, "%d", code - slot_roster_robot);
      else
        snprintf(number, sizeof number, "%s", r.number);
      if (!place_rider(slot, r.model, number, x, z, heading, r.gear, r.helmet, r.bike_texture, r.wheel_texture)) continue;
      g_race.kind[slot] = rider_robot;
      int personality = g_options.practice ? tester_personality() : find_personality(r.personality);
      snprintf(g_race.names[slot], sizeof g_race.names[slot], g_options.practice ? "tester" : "Roborider");
      place_robot(g_bikes[slot], personality);
    }
  }

  demo_place_riders(slots, 0);
  demo_reset_end(record);

  if (g_race.finish_time > 0) {
    // A timed race learns its lap count only when time runs out, in update_standings.
    g_race.race_laps = g_race.halfway_lap = laps_not_known;
  } else {
    g_race.race_laps = g_race.laps;
    // Halfway rounds up: 5 laps gives 3, 4 laps gives 2.
    g_race.halfway_lap = (g_race.laps + 1) / 2;
  }
  raise_gate();
  if (g_race.time_trial) time_trial_restart();
  g_race.final_results = false;
  update_standings();
  // If the chosen view got no bike, the camera falls back to the leader.
  if (!slot_has_bike(g_race.viewed_slot) && g_race.running_count > 0) g_race.viewed_slot = g_race.order[0].slot;
  // Each successful reset gets a new reset_serial value.
  ++g_race.reset_serial;
  return true;
}

bool reset_race() {
  int codes[max_slots] = {};
  // Slots beyond the start gates keep code 0. The race gets no time limit and 1000 laps.
  for (int k = 0; k < start_gate_count; ++k) codes[k] = g_settings.slots[k].chosen;
  return reset_race(codes, false, false, 0, 1000, choice_text(g_settings.skill));
}

bool warp_restart() {
  int leader = leader_slot();
  if (leader < 0 || g_timing.checkpoint_count == 0 || g_race.time_trial) return false;
  // A restart is allowed only once the leader has completed the race's laps.
  if (laps_completed(g_timing, g_race.order[0].position) < g_race.race_laps) return false;
  int codes[max_slots];
  // Each rider moves one slot along, and the last wraps to slot 0. The race keeps its time and
  // laps.
  for (int k = 0; k < max_slots; ++k) codes[(k + 1) % max_slots] = g_race.codes[k];
  return reset_race(codes, false, false, g_race.finish_time, g_race.laps, choice_text(g_settings.skill));
}

void race_tic() {
  demo_replay_tic();
  // Terrain and statue contacts are gathered before world_step integrates them.
  bike_contacts_tic(g_terrain, g_race.clock);
  statue_contacts();
  if (g_race_tic_hooks.emit_roost)
    for (BikeState& bike : g_bikes)
      if (bike.occupied) g_race_tic_hooks.emit_roost(bike, g_terrain, g_race.clock, g_options.roost_frequency, g_race.random);
  world_step();
  if (g_race.erosion_rate > 0) {
    float point[2];
    terrain_erosion_tic(g_terrain, g_race.clock, g_race.erosion_rate, protected_point(point) ? point : nullptr);
  }
  for (int slot = 0; slot < max_slots; ++slot) {
    BikeState& bike = g_bikes[slot];
    if (!bike.occupied) continue;
    if (g_race_tic_hooks.select_rider_lines) g_race_tic_hooks.select_rider_lines(slot);
    // The robot's inputs are set before bike_step uses them.
    if (g_race.kind[slot] == rider_robot) robot_control(bike);
    bike_step(g_terrain, bike, g_race.clock, g_race.gate_drop_tic);
    remember_crash(slot);
    // Only bikes simulated here or replayed are timed; others get their timing from elsewhere.
    if (bike.locally_simulated || g_race.kind[slot] == rider_replayed) checkpoint_step(slot);
    if (bike.locally_simulated) lines_tic(slot);
  }
  if (g_race_tic_hooks.update_roost) g_race_tic_hooks.update_roost(g_terrain);
  // statue_contacts ran earlier in this tic, so the contact stamps gate_animation compares with
  // the clock are current.
  gate_animation();
  if (g_race.clock == g_race.gate_drop_tic + g_race.display_delay) log_printf("The gate drops\n");
  // The clock advances before demo_tic, so demo records carry the next tic's number, which
  // checkpoint_step undoes for replayed riders.
  ++g_race.clock;
  demo_tic();
  if (g_race.time_trial) time_trial_tic();
  if (g_race_tic_hooks.sample_graph) g_race_tic_hooks.sample_graph(g_race.viewed_slot);
}

void free_race() {
  // Lines are saved before anything is freed. Bikes are not destroyed here.
  remember_lines();
  for (const BikeState& bike : g_bikes) {
    if (!bike.occupied || !bike.locally_simulated) continue;
    const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
    log_printf("Bike in slot %d at %.1f %.1f %.1f\n", bike.slot, p[0], p[1], p[2]);
  }
  demo_reset_begin();
  free_statue_shapes();
  for (RiderTiming& t : g_race.timing) free_rider_timing(t);
}

void checkpoint_step(int slot) {
  RiderTiming& t = g_race.timing[slot];
  const dReal* p = dBodyGetPosition(g_bikes[slot].bodies[body_frame]);
  // The crash flag is read before timing_step, so a fall counts against the lap containing the
  // gate just reached.
  int crash = t.crash_state;
  // A replayed rider stands where its record of this tic puts it, which is
  // where the recorded race had it a tic earlier (records are stamped after
  // the clock moves on).
  int clock = g_race.kind[slot] == rider_replayed ? g_race.clock - 1 : g_race.clock;
  int k = timing_step(g_timing, t, float(p[0]), float(p[2]), clock);
  // A negative k means no gate was passed this tic.
  if (k < 0) return;
  if (crash != 0) note_crashed_lap(slot, k);
  // Gates whose lap entry is pass_through_mark or higher are not counted as segments.
  if (g_timing.laps[index_to_slot(g_timing, k)] < pass_through_mark) segment_passed(slot, k);
  finishing_test(slot, k);
  update_standings();
  t.crash_state = 0;
}

int race_clock() { return g_race.clock; }

void interim_start_area(const char* dir, const Terrain& terrain, float& x, float& z, float& heading) {
  // Without a layout file, the bike starts at the terrain's centre facing heading 0.
  x = z = terrain.extent / 2;
  heading = 0;
  LayoutFile layout;
  if (load_layout(dir, layout)) {
    // 5 ft behind the gate (40 ft along the line when the file names none).
    float gate = layout.start_gate >= 0 ? layout.start_gate : 40;
    const LayoutPoint* p = layout_point_nearest(layout, gate - 5);
    x = p->x, z = p->z;
    // The bike faces back along the line's direction at that point, because the bike's rest pose
    // faces -z.
    heading = atan2f(-p->dx, -p->dz);  // the rest pose faces -z
    free_layout(layout);
  }
  // Keep the bike on the terrain whatever the file says.
  x = fminf(fmaxf(x, 5), terrain.extent - 5);
  // With extent 400, x and z stay within [5, 395].
  z = fminf(fmaxf(z, 5), terrain.extent - 5);
}

bool slot_is_user(int slot) { return slot_has_bike(slot) && g_race.kind[slot] == rider_human; }

bool slot_has_bike(int slot) { return slot >= 0 && slot < max_slots && g_bikes[slot].occupied; }

bool slot_simulated_locally(int slot) { return slot_has_bike(slot) && g_bikes[slot].locally_simulated; }

void set_human_slot(int slot) { g_human_slot = slot; }

// A negative rate is stored as 0, which turns erosion off in race_tic.
void set_erosion_rate(int rate) { g_race.erosion_rate = rate < 0 ? 0 : rate; }

void reset_bikes_onto_terrain() {
  for (BikeState& bike : g_bikes)
    if (bike.occupied) lift_bike_clear_of_terrain(g_terrain, bike);
}

int leader_slot() { return g_race.running_count > 0 ? g_race.order[0].slot : -1; }

void finishing_test(int slot, int k) {
  RiderTiming& t = g_race.timing[slot];
  // Only a lap-end gate can finish a rider, and a rider finishes only once.
  if (!is_lap_end(g_timing, k) || t.finished) return;
  int leader_position = g_race.running_count > 0 ? g_race.order[0].position : 0;
  // A rider finishes here when the leader is already past the finish index, or when this rider's
  // own lap count, with gate k counted, reaches race_laps.
  if (leader_position > lap_to_index(g_timing, g_race.race_laps) ||
      laps_completed(g_timing, k + 1) >= g_race.race_laps)
    t.finished = true;
}

bool is_finished(int slot) {
  if (g_timing.checkpoint_count == 0 || slot < 0 || slot >= max_slots) return false;
  RiderTiming& t = g_race.timing[slot];
  if (t.finished) return true;
  int leader = leader_slot();
  if (leader < 0) return false;
  // f is the finish index; the leader must be past it and have a tic for it.
  int f = lap_to_index(g_timing, g_race.race_laps);
  int leader_tic = tic_at(leader, f);
  if (g_race.order[0].position <= f || leader_tic < 0) return false;
  // The end of the rider's last completed lap; a rider with none is not finished.
  int laps = laps_completed(g_timing, t.position);
  if (laps == 0) return false;
  int end_tic = tic_at(slot, lap_to_index(g_timing, laps));
  // The rider is finished once its last lap ended at or after the leader's finish: leader at tic
  // 9000 and rider at 9100 means finished, rider at 8900 means a lap still owed. The result is
  // cached in t.finished.
  if (end_tic < 0 || end_tic < leader_tic) return false;
  t.finished = true;
  return true;
}

void update_standings() {
  // Once final results exist, the order is frozen.
  if (g_race.final_results) return;
  int n = 0;
  for (int slot = 0; slot < max_slots; ++slot) {
    if (!g_bikes[slot].occupied || g_race.kind[slot] == rider_none) continue;
    const RiderTiming& t = g_race.timing[slot];
    // Sort key tic: when the last gate was passed, or 0 for a rider who has passed none.
    int tic = t.position > 0 ? tic_at(slot, t.position - 1) : 0;
    g_race.order[n++] = {slot, t.position, tic};
  }
  heap_sort(g_race.order, size_t(n), running_order_rule);
  g_race.running_count = n;
  if (n == 0 || g_timing.checkpoint_count == 0) return;

  const TimingGates& g = g_timing;
  int leader_laps = laps_completed(g, g_race.order[0].position);
  if (g_race.finish_time > 0) {
    if (g_race.halfway_lap == laps_not_known && g_race.clock >= g_race.gate_drop_tic + g_race.finish_time / 2)
      g_race.halfway_lap = leader_laps + 1;
    int time_up = g_race.gate_drop_tic + g_race.finish_time;
    if (g_race.clock >= time_up) {
      // The search starts one lap before the leader's laps, but no lower than lap 1.
      int h = leader_laps - 1 < 1 ? 1 : std::min(g_race.race_laps, leader_laps - 1);
      for (; h < laps_not_known; ++h) {
        int index = lap_to_index(g, h), earliest = -1;
        for (int k = 0; k < n; ++k) {
          int tic = tic_at(g_race.order[k].slot, index);
          if (tic >= 0 && (earliest < 0 || tic < earliest)) earliest = tic;
        }
        if (earliest < 0) break;
        // For example, with 2 extra laps, if lap 5's earliest end came before time_up and lap 6's
        // came after it, lap 6 is the lap running at time-up. race_laps then becomes at most 6 + 2
        // = 8.
        if (earliest >= time_up) {
          g_race.race_laps = std::min(g_race.race_laps, h + g_race.laps);
          break;
        }
        // Any lap that ended before time was up forces at least one lap more than it plus the
        // extra laps.
        g_race.race_laps = std::max(g_race.race_laps, h + g_race.laps + 1);
      }
    }
  }
  // Over when every rider is finished (offline nobody is gone).
  for (int k = 0; k < n; ++k)
    if (!is_finished(g_race.order[k].slot) && !replayed_rider_gone(g_race.order[k].slot)) return;
  // This is reached only when no rider is still racing.
  compute_final_results();
}

void remove_rider(int slot) {
  // Out-of-range slots are ignored. running_count is left for the next update_standings.
  if (slot < 0 || slot >= max_slots) return;
  if (g_bikes[slot].occupied) destroy_bike(g_bikes[slot]);
  clear_rider_timing(g_race.timing[slot]);
  g_race.kind[slot] = rider_none;
  g_race.names[slot][0] = 0;
}

void race_length_text(char* buffer, int size) {
  if (g_race.finish_time == 0) {
    snprintf(buffer, size_t(size), "%d laps", g_race.laps);
    return;
  }
  // finish_time is in tics; the minutes are rounded, so a 20-minute timed race with 2 laps reads
  // "20 minutes + 2 laps".
  int minutes = int(lround(double(g_race.finish_time) * seconds_per_tic / 60));
  if (g_race.laps > 0)
    snprintf(buffer, size_t(size), "%d minutes + %d laps", minutes, g_race.laps);
  else
    snprintf(buffer, size_t(size), "%d minutes", minutes);
}
