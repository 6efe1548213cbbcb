/*
 * Draws the overlay HUD in the space set by begin_overlay. It covers the bike's instruments, the
 * pitboard, the lapping warning, the lean arc, the track map, the start caption and the suspension
 * graph, plus the race status lines, the results board and the TV-camera ticker. Each public draw_
 * call wraps its work in begin_hud and end_hud, which turn blending on and afterwards restore the
 * colour, depth test and culling for world drawing. Place, gaps and laps come from g_race,
 * g_timing and g_bikes. The suspension ring is filled each step by sample_suspension_graph and
 * emptied whenever the graph is toggled.
 */
#include "graphics/hud.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/tic.h"
#include "data/bike_setup.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "graphics/resources.h"
#include "graphics/text.h"
#include "race/results.h"
#include "race/session.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/suspension.h"
#include "sim/world.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

HudInputs g_hud_inputs;
SuspensionRing g_suspension_ring;

namespace {

// Texture 0 draws a plain quad in the current colour. t1 goes to the bottom edge and t0 to the
// top, so row t0 of the picture shows at the top. Texturing is always left disabled.
void textured_quad(unsigned texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
  if (texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t1);
  glVertex2f(x0, y0);
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y0);
  glTexCoord2f(s1, t0);
  glVertex2f(x1, y1);
  glTexCoord2f(s0, t0);
  glVertex2f(x0, y1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void flat_quad(float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
  glColor4f(r, g, b, a);
  textured_quad(0, x0, y0, x1, y1, 0, 0, 1, 1);
}

// Text at (x, y) (its line's bottom) with a line height of size.
void text_at(float x, float y, float size, float r, float g, float b, float a, const char* text, bool shadow) {
  // Scaling by size makes one text unit one line high. Push and pop keep the overlay matrix for
  // the next item.
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(size, size, 1);
  if (shadow)
    draw_shadowed_text(r, g, b, a, text);
  else
    draw_text(r, g, b, a, text, text_given_colour);
  glPopMatrix();
}

// A negative result means no recorded time for that pass; gap_seconds skips such passes.
int tic_at(int slot, int i) { return timing_tic(g_race.timing[slot], i); }

// Index in the running order, 0 for the leader; -1 when the slot is not running.
int place_of(int slot) {
  for (int k = 0; k < g_race.running_count; ++k)
    if (g_race.order[k].slot == slot) return k;
  return -1;
}

// The last completed lap's time, in tics (0 when none).
int last_lap_tics(int slot) {
  int laps = laps_completed(g_timing, g_race.timing[slot].position);
  return laps > 0 ? lap_time_tics(slot, laps) : 0;
}

// Seconds between two riders at the last gate both have passed.
bool gap_seconds(int behind, int ahead, double* seconds) {
  // Starts at the later gate both riders have reached, then walks back to a gate where both have
  // times. With positions 5 and 9, p starts at 4; if both have tics there, the gap is (b - a) tics
  // in seconds, positive when the behind rider passed later.
  int p = g_race.timing[behind].position - 1;
  if (g_race.timing[ahead].position - 1 < p) p = g_race.timing[ahead].position - 1;
  for (; p >= 0; --p) {
    int a = tic_at(ahead, p), b = tic_at(behind, p);
    if (a >= 0 && b >= 0) {
      *seconds = double(b - a) * seconds_per_tic;
      return true;
    }
  }
  return false;
}

void begin_hud() {
  begin_overlay();
  glEnable(GL_BLEND);
  // Standard alpha blending, so the translucent panels and fading captions mix with the world.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void end_hud() {
  glDisable(GL_BLEND);
  // The overlay disabled depth test and culling; they are restored here so the next frame's world
  // passes draw correctly.
  glColor4f(1, 1, 1, 1);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
}

void draw_instruments(const BikeState& bike, float hw, float hh) {
  // Tachometer at the top right.
  float s = 0.2334025f * hh;
  // Scales with the view height; the dial's box touches the top and right edges.
  float cx = hw - s, cy = hh - s;
  glColor4f(1, 1, 1, 1);
  textured_quad(g_hud_textures.tach, cx - s, cy - s, cx + s, cy + s, 0, 0, 1, 1);
  glPushMatrix();
  glTranslatef(cx, cy, 0);
  glScalef(s, s, 1);
  // The needle points along +y before rotation, so at 8000 rpm the angle is 0 and it points
  // straight up. At 0 rpm the angle is -135 and the needle is turned 135 degrees
  // counter-clockwise.
  glRotatef(-tachometer_angle(engine_rpm(bike)), 0, 0, 1);
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.75f, 0, 0, 1);
  // Two triangles form a kite from the tip at 0.75 down to the tail at -0.1, in dial radii.
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0.75f);
  glVertex2f(-0.1f, 0.25f);
  glVertex2f(0.1f, 0.25f);
  glVertex2f(-0.1f, 0.25f);
  glVertex2f(0.1f, 0.25f);
  glVertex2f(0, -0.1f);
  glEnd();
  glPopMatrix();
  // The gear below it: a 3 x 3 atlas.
  int g = bike.gear < 0 ? 0 : bike.gear;
  // Negative gears use cell 0, and % 3 keeps any gear inside the atlas. Gear 4 is column 1, row 1
  // (u = v = 1/3).
  float u = float(g % 3) / 3, v = float((g / 3) % 3) / 3, half = s * 0.35f;
  glColor4f(1, 1, 1, 1);
  textured_quad(g_hud_textures.shifter, cx - half, cy - s - 2 * half, cx + half, cy - s, u, v, u + 1.0f / 3, v + 1.0f / 3);
}

void draw_pitboard(int slot, float hw, float hh) {
  float s = 0.6227179f * hh;
  // Only t from 0.1875 to 0.875 of the texture is shown, and the height is scaled by that span to
  // keep its shape. draw_race_status repeats this height to start below the board.
  float x0 = -hw, y1 = hh, x1 = x0 + s, y0 = y1 - s * (0.875f - 0.1875f);
  glColor4f(1, 1, 1, 1);
  textured_quad(g_hud_textures.pitboard, x0, y0, x1, y1, 0, 0.1875f, 1, 0.875f);
  float line = s * 0.1f, x = x0 + s * 0.08f, y = y1 - s * 0.04f - line;
  char text[128];
  // Rows from the top: number, lap and place, gap, last lap, best lap.
  text_at(x, y, line, 0, 0, 0, 1, g_bikes[slot].number_text, false);
  y -= line * 1.35f;
  pitboard_place_text(slot, text, sizeof text);
  text_at(x, y, line * 1.25f, 0, 0, 0, 1, text, false);
  y -= line * 1.1f;
  if (pitboard_gap_text(slot, text, sizeof text)) text_at(x, y, line, 0, 0, 0, 1, text, false);
  y -= line * 1.1f;
  char clock[32];
  // In a time trial the last and best laps come from the trial record, not from gate timing.
  lap_clock_text(g_race.time_trial ? g_time_trial.last_lap : last_lap_tics(slot), clock, sizeof clock);
  snprintf(text, sizeof text, "Last - %s ", clock);
  text_at(x, y, line, 0, 0, 0, 1, text, false);
  y -= line * 1.1f;
  int best = 0;
  if (g_race.time_trial)
    best = g_time_trial.best_lap;
  else
    best_lap(slot, &best);
  lap_clock_text(best, clock, sizeof clock);
  snprintf(text, sizeof text, "Best - %s", clock);
  text_at(x, y, line, 0, 0, 0, 1, text, false);
}

void draw_map(int viewed, float hw, float hh) {
  // !(x > 0) also rejects NaN, as the extent divides positions below.
  if (!g_track.map_texture || !(g_terrain.extent > 0)) return;
  // A map_scale of 0 or below counts as 1.
  float s = 0.4668050f * hh * float(g_settings.map_scale > 0 ? g_settings.map_scale : 1);
  float x1 = hw, x0 = x1 - s, y1 = hh - 0.2334025f * hh * 2.8f, y0 = y1 - s;
  glColor4f(1, 1, 1, 0.8f);
  textured_quad(g_track.map_texture, x0, y0, x1, y1, 0, 0, 1, 1);
  float e = g_terrain.extent;
  auto at = [&](int slot, float& mx, float& my) {
    const dReal* p = dBodyGetPosition(g_bikes[slot].bodies[body_frame]);
    // World x and z from 0 to extent span the map's width and height; with extent 1000, x = 250
    // lands a quarter of the way across.
    mx = x0 + float(p[0]) / e * s;
    my = y1 - float(p[2]) / e * s;  // the picture's rows run along +z downward
  };
  // Black squares twice the size of the coloured ones drawn next give each marker an outline.
  for (int k = 0; k < g_race.running_count; ++k) {
    int slot = g_race.order[k].slot;
    if (!slot_has_bike(slot)) continue;
    float mx, my, h = s / 64;
    at(slot, mx, my);
    flat_quad(mx - h, my - h, mx + h, my + h, 0, 0, 0, 1);
  }
  // Walks the order backwards so the leader is drawn last and stays on top: grey when finished,
  // green for the leader, white for the rest.
  for (int k = g_race.running_count - 1; k >= 0; --k) {
    int slot = g_race.order[k].slot;
    if (!slot_has_bike(slot)) continue;
    float mx, my, h = s / 128;
    at(slot, mx, my);
    if (is_finished(slot))
      flat_quad(mx - h, my - h, mx + h, my + h, 0.25f, 0.25f, 0.25f, 1);
    else if (k == 0)
      flat_quad(mx - h, my - h, mx + h, my + h, 0, 1, 0, 1);
    else
      flat_quad(mx - h, my - h, mx + h, my + h, 1, 1, 1, 1);
  }
  if (!slot_has_bike(viewed)) return;
  float mx, my;
  at(viewed, mx, my);
  const dReal* r = dBodyGetRotation(g_bikes[viewed].bodies[body_frame]);
  // The bike faces its -z axis.
  float fx = -float(r[2]), fz = -float(r[10]), n = std::hypot(fx, fz);
  // A bike pointing straight up or down has no heading on the map, so no arrow is drawn.
  if (n <= 0) return;
  fx /= n, fz /= n;
  float a = s / 40;
  // A larger black arrow first, then a red one on top, for an outline.
  for (int pass = 0; pass < 2; ++pass) {
    float w = pass == 0 ? a * 1.5f : a;
    if (pass == 0)
      glColor4f(0, 0, 0, 1);
    else
      glColor4f(1, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    // my subtracts the z part to match the map's downward +z rows.
    glVertex2f(mx + fx * w * 1.5f, my - fz * w * 1.5f);
    glVertex2f(mx - fz * w * 0.8f - fx * w, my - fx * w * 0.8f + fz * w);
    glVertex2f(mx + fz * w * 0.8f - fx * w, my + fx * w * 0.8f + fz * w);
    glEnd();
  }
}

void draw_start_caption(float hh) {
  double t = g_race.clock * seconds_per_tic;
  if (g_race.time_trial || t >= 3) return;
  // Full opacity for 2 s, then a linear fade to 0 at 3 s; at 2.5 s alpha is 0.5. Time trials never
  // show it.
  float alpha = t < 2 ? 1 : float(3 - t);
  char length[64];
  race_length_text(length, sizeof length);
  float line = 0.1f * hh;
  glPushMatrix();
  glTranslatef(0, line * 1.5f, 0);
  glScalef(line, line, 1);
  draw_centred_text(0, 0, 1, 1, 1, alpha, g_track.long_name, true);
  glTranslatef(0, -1.2f, 0);
  draw_centred_text(0, 0, 1, 1, 1, alpha, length, true);
  glPopMatrix();
}

// The results board, one row per finished rider (every rider once final).
float draw_results_board(int viewed, float hw, float hh, float y) {
  int leader = leader_slot();
  // Nothing appears until the leader has finished.
  if (leader < 0 || !is_finished(leader)) return y;
  float line = hh / 16, x = -hw + line * 0.5f;
  text_at(x, y, line, 1, 1, 1, 1, g_race.final_results ? "Final Results" : "Unofficial Results", true);
  y -= line;
  // Offsets in half-line units, since cells are drawn at half the line height.
  const float columns[6] = {0, 4, 8, 12.5f, 23, 33};
  const char* heads[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
  for (int c = 0; c < 6; ++c) text_at(x + columns[c] * line * 0.5f, y, line * 0.5f, 1, 1, 1, 1, heads[c], true);
  y -= line * 0.6f;
  int count = g_race.final_results ? g_final.count : g_race.running_count;
  int above = -1;
  for (int k = 0; k < count; ++k) {
    int slot = g_race.final_results ? g_final.entries[k].slot : g_race.order[k].slot;
    // Unfinished riders are skipped while results are unofficial, but k still counts them, so the
    // position and stripe follow the running order.
    if (!g_race.final_results && !is_finished(slot)) continue;
    float grey = slot == viewed ? 1.0f : 0.75f;
    if (k % 2 == 1) flat_quad(x, y, x + 38 * line * 0.5f, y + line * 0.5f, 0, 0, 0, 0.35f);
    char cell[64];
    float size = line * 0.5f;
    snprintf(cell, sizeof cell, "%d", k + 1);
    text_at(x, y, size, grey, grey, grey, 1, cell, true);
    snprintf(cell, sizeof cell, "%3s", g_bikes[slot].number_text);
    text_at(x + columns[1] * size, y, size, grey, grey, grey, 1, cell, true);
    int position = g_race.final_results ? g_final.entries[k].position : g_race.timing[slot].position;
    snprintf(cell, sizeof cell, "L%d", laps_completed(g_timing, position));
    text_at(x + columns[2] * size, y, size, grey, grey, grey, 1, cell, true);
    double gap;
    // The gap is to the rider on the row above, not to the leader.
    if (above >= 0 && gap_seconds(slot, above, &gap)) {
      snprintf(cell, sizeof cell, "%7.3f", gap);
      text_at(x + columns[3] * size, y, size, grey, grey, grey, 1, cell, true);
    }
    int best_time = 0, best = best_lap(slot, &best_time);
    // Tics to whole milliseconds, shown as m:ss.mmm; 75.5 s gives 75500 ms and "1:15.500".
    int ms = int(best_time * seconds_per_tic * 1000);
    snprintf(cell, sizeof cell, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    text_at(x + columns[4] * size, y, size, grey, grey, grey, 1, cell, true);
    snprintf(cell, sizeof cell, "(%d)", best);
    text_at(x + columns[5] * size, y, size, grey, grey, grey, 1, cell, true);
    above = slot;
    y -= size;
  }
  // The total and the penalty lines appear only with final results.
  if (!g_race.final_results || g_final.count == 0) return y;
  int total_ms = int((g_final.entries[0].total_tic - g_race.gate_drop_tic) * seconds_per_tic * 1000);
  char text[160];
  snprintf(text, sizeof text, "Total Race Time: %d:%02d.%03d", total_ms / 60000, total_ms / 1000 % 60, total_ms % 1000);
  text_at(x, y, line * 0.5f, 1, 1, 1, 1, text, true);
  y -= line * 0.5f;
  for (int k = 0; k < g_final.count; ++k) {
    const FinalEntry& f = g_final.entries[k];
    // Only riders with a time penalty or removed laps get a line.
    if (f.penalty <= 0 && f.laps_removed == 0) continue;
    char laps[32] = "";
    if (f.laps_removed > 0) snprintf(laps, sizeof laps, "%d %s ", f.laps_removed, f.laps_removed == 1 ? "lap" : "laps");
    snprintf(text, sizeof text, "%3s penalized %s%.2f seconds for cutting track", g_bikes[f.slot].number_text, laps,
             f.penalty * seconds_per_tic);
    text_at(x, y, line * 0.5f, 1, 0, 0, 1, text, true);
    y -= line * 0.5f;
  }
  return y;
}


// Across the top, on a blue band.
void draw_lapping_warning(int slot, float hw, float hh) {
  char text[1024];
  // An empty warning draws nothing, not even the band.
  if (!lapping_warning_text(slot, g_race.clock, text, sizeof text)) return;
  float size = hh / 15, y = hh - size * 1.1f;
  flat_quad(-hw, y - size * 0.1f, hw, y + size, 0, 0.5f, 1, 0.5f);
  glPushMatrix();
  glTranslatef(0, y, 0);
  glScalef(size, size, 1);
  // Limits are divided by size because the text is drawn in scaled units.
  draw_centred_text(-hw / size, hw / size, 1, 1, 1, 1, text, true);
  glPopMatrix();
}

// An arc band from straight up to the lean angle, below the middle of the view.
void draw_lean_arc(const BikeState& bike, float hh) {
  const dReal* r = dBodyGetRotation(bike.bodies[body_frame]);
  const dReal* p = dBodyGetPosition(bike.bodies[body_frame]);
  // Up is the frame's y axis and forward its -z axis, taken from the columns of the body's
  // rotation.
  float up[3] = {float(r[1]), float(r[5]), float(r[9])};
  float forward[3] = {-float(r[2]), -float(r[6]), -float(r[10])};
  float normal[3];
  surface_normal(g_terrain, float(p[0]), float(p[2]), normal);
  // The lean is measured against the ground's normal under the bike, not the world vertical.
  float angle = lean_from_normal(up, forward, normal);
  if (!std::isfinite(angle)) return;
  // Past 36 degrees the band turns from green and white to red and orange.
  bool steep = std::fabs(angle) > 0.6283185f;
  const float calm[2][4] = {{1, 1, 1, 0.75f}, {0.3f, 0.9f, 0.3f, 0.75f}};
  const float hot[2][4] = {{1, 0.55f, 0, 0.75f}, {1, 0, 0, 0.75f}};
  const float* inner = steep ? hot[0] : calm[0];
  const float* outer = steep ? hot[1] : calm[1];
  float radius = hh * 0.35f, width = hh * 0.04f, cy = -hh * 0.6f;
  int segments = lean_arc_segments(angle);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUAD_STRIP);
  for (int k = 0; k <= segments; ++k) {
    // The band runs from straight up (a = 0) to the lean angle; positive angles sweep toward +x.
    float a = angle * float(k) / float(segments), s = std::sin(a), c = std::cos(a);
    glColor4fv(inner);
    glVertex2f(s * radius, cy + c * radius);
    glColor4fv(outer);
    glVertex2f(s * (radius + width), cy + c * (radius + width));
  }
  glEnd();
  // A tick at upright, so a small lean reads against it.
  glColor4f(1, 1, 1, 0.5f);
  glBegin(GL_LINES);
  glVertex2f(0, cy + radius - width * 0.5f);
  glVertex2f(0, cy + radius + width * 1.5f);
  glEnd();
}

// One panel of the graph: three traces over the ring, with their legends.
void draw_graph_panel(float x0, float y0, float w, float h, const float* const traces[3], const char* const legends[3],
                      int count) {
  // Translucent backdrop so the traces read over the world.
  flat_quad(x0, y0, x0 + w, y0 + h, 0, 0, 0, 0.4f);
  const float colours[3][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
  for (int t = 0; t < 3; ++t) {
    glColor4f(colours[t][0], colours[t][1], colours[t][2], 1);
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < count; ++k) {
      float v = traces[t][k];
      // With this scaling, values of -8 to 8 fill the panel; 4 maps to 0.75.
      if (t == 1) v = 0.5f + v / 16;  // speeds in ft/s about the middle
      v = v < 0 ? 0 : v > 1 ? 1 : v;
      // x is spaced by the full sample count, so a partly filled ring covers only the left part of
      // the panel.
      glVertex2f(x0 + w * float(k) / float(suspension_graph_samples), y0 + h * v);
    }
    glEnd();
    float line = h / 8;
    text_at(x0, y0 + h - line * float(t + 1), line, colours[t][0], colours[t][1], colours[t][2], 1, legends[t], true);
  }
}

void draw_suspension_graph(float hw, float hh) {
  const SuspensionRing& ring = g_suspension_ring;
  // Two panels centred across the bottom: shock below, fork above it.
  float w = hw * 0.9f, h = hh * 0.35f, gap = hh * 0.05f, x0 = -w / 2, y0 = -hh + gap;
  const float* const shock[3] = {ring.shock_position, ring.shock_speed_high, ring.shock_speed_low};
  const char* const shock_legends[3] = {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"};
  draw_graph_panel(x0, y0, w, h, shock, shock_legends, ring.next);
  const float* const fork[3] = {ring.fork_position, ring.fork_speed_high, ring.fork_speed_low};
  const char* const fork_legends[3] = {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"};
  draw_graph_panel(x0, y0 + h + gap, w, h, fork, fork_legends, ring.next);
}

}  // namespace

bool toggle_suspension_graph() {
  g_hud_inputs.suspension_graph = !g_hud_inputs.suspension_graph;
  // Each toggle restarts the traces from an empty ring.
  g_suspension_ring.next = 0;
  return g_hud_inputs.suspension_graph;
}

void add_suspension_sample(SuspensionRing& ring, const SuspensionGraph& v) {
  // A full ring (next at the sample count) or a bad index clears everything and restarts at 0, so
  // the trace fills once and starts over rather than scrolling.
  if (ring.next < 0 || ring.next >= suspension_graph_samples) {
    memset(&ring, 0, sizeof ring);
  }
  // Non-finite values become 0 so the line strip never gets NaN vertices.
  auto finite = [](float x) { return std::isfinite(x) ? x : 0.0f; };
  int k = ring.next++;
  ring.fork_position[k] = finite(v.fork_position);
  ring.fork_speed_high[k] = finite(v.fork_speed_high);
  ring.fork_speed_low[k] = finite(v.fork_speed_low);
  ring.shock_position[k] = finite(v.shock_position);
  ring.shock_speed_high[k] = finite(v.shock_speed_high);
  ring.shock_speed_low[k] = finite(v.shock_speed_low);
}

void sample_suspension_graph(int slot) {
  if (!g_hud_inputs.suspension_graph || !slot_has_bike(slot)) return;
  add_suspension_sample(g_suspension_ring, suspension_graph_values(g_bikes[slot]));
}

bool lapping_warning_text(int slot, int clock, char* buffer, int size) {
  // The buffer is always left terminated, even when false is returned.
  buffer[0] = 0;
  const TimingGates& g = g_timing;
  if (g.checkpoint_count == 0 || g.normal_lap_length <= 0 || slot < 0 || slot >= max_slots) return false;
  const RiderTiming& me = g_race.timing[slot];
  int p = me.position - 1, mine = timing_tic(me, p);
  // The warning lasts 15 s after the rider's latest gate pass.
  if (p < 0 || mine < 0 || double(clock - mine) * seconds_per_tic > 15) return false;
  int place = place_of(slot), gate = checkpoint_at(g, p), laps = laps_completed(g, p + 1), used = 0;
  // Only riders placed ahead in the order with at least one more completed lap can be lapping this
  // one.
  for (int k = 0; k < place; ++k) {
    int other = g_race.order[k].slot;
    const RiderTiming& t = g_race.timing[other];
    if (laps_completed(g, t.position) < laps + 1) continue;
    // Its latest pass of the same checkpoint, at least a lap after ours.
    int found = -1;
    // Looks back at most one normal plus one first lap of passes from their latest, and never at
    // or below our own index.
    for (int q = t.position - 1; q > p && q >= t.position - 1 - g.normal_lap_length - g.first_lap_length; --q)
      if (checkpoint_at(g, q) == gate && laps_completed(g, q + 1) > laps) {
        found = q;
        break;
      }
    int theirs = timing_tic(t, found);
    // Listed only when they passed that gate 0 to 3 s after us, that is, they are close behind on
    // the road.
    if (found < 0 || theirs < mine || double(theirs - mine) * seconds_per_tic > 3) continue;
    int n = snprintf(buffer + used, size_t(size - used), " %.5s (%.1f) ", slot_has_bike(other) ? g_bikes[other].number_text : "",
                     double(theirs - mine) * seconds_per_tic);
    // On overflow the loop stops and keeps the entries that fitted, ending the text where they
    // end.
    if (n < 0 || used + n >= size) {
      buffer[used] = 0;
      break;
    }
    used += n;
  }
  return used > 0;
}

float lean_from_normal(const float u[3], const float f[3], const float n[3]) {
  // Both axes projected onto the plane across the bike's forward axis.
  float ff = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
  // A zero or non-finite forward axis gives no lean.
  if (!(ff > 0)) return 0;
  float uf = (u[0] * f[0] + u[1] * f[1] + u[2] * f[2]) / ff, nf = (n[0] * f[0] + n[1] * f[1] + n[2] * f[2]) / ff;
  float a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = n[k] - nf * f[k];
    b[k] = u[k] - uf * f[k];
  }
  float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // The sign comes from the cross product along the unit forward axis, so leaning to either side
  // gives opposite signs. An upright bike on flat ground has cross 0 and c 1, so the angle is 0.
  float s = (cross[0] * f[0] + cross[1] * f[1] + cross[2] * f[2]) / std::sqrt(ff);
  float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // Degenerate projections (up or normal parallel to forward) report 0.
  if (s == 0 && c == 0) return 0;
  return std::atan2(s, c);
}

int lean_arc_segments(float swept) {
  // Grows with the sweep and is clamped to 2 to 64; 0.5 rad gives 6.93, so 6 segments.
  float n = std::fabs(swept) * 9.8676f + 2;
  return n < 2 ? 2 : n > 64 ? 64 : int(n);
}

// Linear in rpm: 0 rpm gives -135 and 8000 rpm gives 0.
float tachometer_angle(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360; }

void lap_clock_text(int tics, char* buffer, int size) {
  // Negative times show as zero. 754 tenths gives "1:15.4".
  int tenths = int(double(tics < 0 ? 0 : tics) * seconds_per_tic * 10);
  snprintf(buffer, size_t(size), "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
}

void pitboard_place_text(int slot, char* buffer, int size) {
  int place = place_of(slot) + 1;
  // Both numbers are 1-based. The lap shown is the one in progress, completed laps plus one.
  if (g_race.time_trial)
    snprintf(buffer, size_t(size), "P%d", place);
  else
    snprintf(buffer, size_t(size), "L%d P%d", laps_completed(g_timing, g_race.timing[slot].position) + 1, place);
}

bool pitboard_gap_text(int slot, char* buffer, int size) {
  int place = place_of(slot);
  if (place < 0) return false;
  // The leader compares with the second, when there is one.
  int other = place == 0 ? 1 : place - 1;
  // A lone leader has no one to compare with.
  if (other >= g_race.running_count) return false;
  double gap;
  int other_slot = g_race.order[other].slot;
  bool known = place == 0 ? gap_seconds(other_slot, slot, &gap) : gap_seconds(slot, other_slot, &gap);
  if (!known) return false;
  // The leader's gap is the second rider's lag, negated: a 1.2 s lead shows as "-1.2". Other
  // riders show their lag behind the rider ahead as positive.
  if (place == 0) gap = -gap;
  snprintf(buffer, size_t(size), "%+.1f ", gap);
  return true;
}

void draw_hud(int viewed) {
  // No HUD at all without a bike in the viewed slot.
  if (!slot_has_bike(viewed)) return;
  begin_hud();
  float hw = g_frame.half_width, hh = g_frame.half_height;
  draw_instruments(g_bikes[viewed], hw, hh);
  // The pitboard and the lapping warning need timing gates.
  if (g_timing.checkpoint_count > 0) draw_pitboard(viewed, hw, hh);
  if (g_timing.checkpoint_count > 0 && !g_race.time_trial) draw_lapping_warning(viewed, hw, hh);
  if (g_setup.lean_indicator.chosen == 1) draw_lean_arc(g_bikes[viewed], hh);
  draw_map(viewed, hw, hh);
  draw_start_caption(hh);
  if (g_hud_inputs.suspension_graph) draw_suspension_graph(hw, hh);
  end_hud();
}

void draw_race_status(int viewed) {
  begin_hud();
  float hw = g_frame.half_width, hh = g_frame.half_height, line = hh / 16;
  float y = hh - line * 1.25f;
  // Below the pitboard when it is shown.
  if (g_timing.checkpoint_count > 0 && slot_has_bike(viewed)) y -= 0.6227179f * hh * (0.875f - 0.1875f);
  // The board returns the y below its last row, so the status lines follow it.
  if (g_timing.checkpoint_count > 0) y = draw_results_board(viewed, hw, hh, y);
  char text[64];
  float x = -hw + line * 0.5f;
  if (g_settings.draw_time) {
    // Race time counts from the gate drop, not from the start of the clock.
    int t = g_race.clock - g_race.gate_drop_tic;
    lap_clock_text(t, text, sizeof text);
    char line_text[80];
    snprintf(line_text, sizeof line_text, "Time - %s ", text);
    text_at(x, y, line, 1, 1, 1, 1, line_text, true);
    y -= line;
  }
  if (g_settings.draw_speed && slot_has_bike(viewed)) {
    const dReal* v = dBodyGetLinearVel(g_bikes[viewed].bodies[body_frame]);
    float speed = std::sqrt(float(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    snprintf(text, sizeof text, "Speed - %.2f", double(speed * 0.6818182f));
    text_at(x, y, line, 1, 1, 1, 1, text, true);
    y -= line;
  }
  if (g_hud_inputs.dabbing) text_at(x, y, line, 1, 1, 1, 1, "Dabbing!", true);
  end_hud();
}

void draw_camera_ticker(double seconds) {
  if (g_race.running_count == 0) return;
  begin_hud();
  float hw = g_frame.half_width, hh = g_frame.half_height;
  float unit = hh / 40, entry = 21.5f * unit, y = hh - 2 * unit;
  // The strip moves half an entry per second and wraps after one full list. At 10 s with 4 riders
  // it has moved 5 entries, that is, one entry past a full wrap.
  float scroll = float(fmod(seconds * 0.5 * entry, double(entry) * g_race.running_count));
  float x = -hw - scroll;
  // A second pass repeats the list after its end, so the view stays filled while it wraps.
  for (int pass = 0; pass < 2 && x < hw; ++pass) {
    for (int k = 0; k < g_race.running_count && x < hw; ++k, x += entry) {
      int slot = g_race.order[k].slot;
      char text[80];
      flat_quad(x, y, x + 2.5f * unit, y + 1.5f * unit, 0, 0, 0, 0.9f);
      snprintf(text, sizeof text, "%d", k + 1);
      text_at(x + 0.2f * unit, y + 0.2f * unit, unit, 1, 1, 1, 1, text, false);
      flat_quad(x + 2.5f * unit, y, x + 21 * unit, y + 1.5f * unit, 1, 1, 1, 0.9f);
      snprintf(text, sizeof text, "%3s", slot_has_bike(slot) ? g_bikes[slot].number_text : "");
      text_at(x + 2.7f * unit, y + 0.2f * unit, unit, 0, 0, 0, 1, text, false);
      text_at(x + 5.5f * unit, y + 0.2f * unit, unit, 0, 0, 0, 1, g_race.names[slot], false);
      double gap;
      if (k > 0 && gap_seconds(slot, g_race.order[k - 1].slot, &gap)) {
        snprintf(text, sizeof text, "%7.3f", gap);
        text_at(x + 16 * unit, y + 0.2f * unit, unit, 0, 0, 0, 1, text, false);
      }
    }
  }
  // The leader's lap box.
  int leader = leader_slot();
  int lap = laps_completed(g_timing, g_race.order[0].position) + 1;
  if (leader >= 0 && g_timing.checkpoint_count > 0) {
    float bx = hw - 6 * unit;
    // Past the race laps a checkered 8 x 2 box shows. The last lap gets a white box with black
    // text, and earlier laps a green box with white text.
    bool done = lap > g_race.race_laps, last = lap == g_race.race_laps;
    if (done) {
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 2; ++j) {
          float c = (i + j) % 2 ? 1.0f : 0.0f;
          flat_quad(bx + i * 0.75f * unit, y + j * 0.75f * unit, bx + (i + 1) * 0.75f * unit, y + (j + 1) * 0.75f * unit,
                    c, c, c, 1);
        }
    } else {
      if (last)
        flat_quad(bx, y, hw, y + 1.5f * unit, 1, 1, 1, 1);
      else
        flat_quad(bx, y, hw, y + 1.5f * unit, 0, 0.6f, 0, 1);
      char text[32];
      snprintf(text, sizeof text, "Lap %d", lap);
      float c = last ? 0.0f : 1.0f;
      text_at(bx + 0.3f * unit, y + 0.2f * unit, unit, c, c, c, 1, text, false);
    }
  }
  end_hud();
}
