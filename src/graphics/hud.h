// The in-race HUD: tachometer, gear, pitboard, lapping warning, lean arc,
// map, start caption, the results board, the suspension graph, the
// running-order ticker of the track cameras.
#pragma once

struct SuspensionGraph;

// What the HUD is told from outside the race: the main loop's latched dab and
// the console's graph switch.
struct HudInputs {
  bool dabbing;           // the sticky sit/dab control is engaged
  bool suspension_graph;  // the graph is shown and sampled
};
extern HudInputs g_hud_inputs;

constexpr int suspension_graph_samples = 1024;

// The graph's ring: one sample a tic of the viewed rider while it is shown.
struct SuspensionRing {
  float fork_position[suspension_graph_samples];
  float fork_speed_high[suspension_graph_samples];
  float fork_speed_low[suspension_graph_samples];
  float shock_position[suspension_graph_samples];
  float shock_speed_high[suspension_graph_samples];
  float shock_speed_low[suspension_graph_samples];
  int next;  // the write index; reaching the end clears the ring
};
extern SuspensionRing g_suspension_ring;

// Switches the graph (the console's "togglegraph"); false once it is off.
bool toggle_suspension_graph();
void add_suspension_sample(SuspensionRing& ring, const SuspensionGraph& values);
// One tic's sample of the slot's bike, when the graph is shown (the race tic).
void sample_suspension_graph(int slot);

// The instruments and the map over the view of the viewed rider.
void draw_hud(int viewed_slot);
// The results board once the leader has finished; then the time and speed lines.
void draw_race_status(int viewed_slot);
// The strip across the top listing the running order (track cameras).
void draw_camera_ticker(double seconds);

// Texts the HUD shows, kept apart from drawing so they can be checked.
// "L%d P%d" (or "P%d" in a time trial) for the slot.
void pitboard_place_text(int slot, char* buffer, int size);
// "%+.1f " gap to the rider ahead (the leader: to the second); false when
// there is nobody to compare with.
bool pitboard_gap_text(int slot, char* buffer, int size);
// "%d:%02d.%d" of tics.
void lap_clock_text(int tics, char* buffer, int size);
// The needle's clockwise angle in degrees for an engine speed.
float tachometer_angle(float rpm);
// " %.5s (%.1f) " for every rider at least a lap ahead who passed the slot's
// last gate at most 3 s after it, joined (at most 1023 characters), while the
// clock is at most 15 s past that gate; false when nobody is lapping it.
bool lapping_warning_text(int slot, int clock, char* buffer, int size);
// The lean of a bike's up axis from the ground's normal, in radians, about
// the bike's forward axis; positive leans to the rider's right.
float lean_from_normal(const float up[3], const float forward[3], const float normal[3]);
// Segments of the lean arc for an angle swept.
int lean_arc_segments(float swept);
