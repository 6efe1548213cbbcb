/*
 * Draws the track's statues, draws the billboards in a sorted order, and passes race state to the
 * props. draw_statues makes two passes over the statue list. The first culls each statue by
 * distance and model detail, turns facing statues toward the eye, binds its texture maps and a
 * matching program, and draws the model. The second adds the reflective meshes of the statues
 * drawn in the first pass, blended additively with the sky environment texture. Texture binds are
 * cached per unit across both passes, so a repeated texture costs no GL call.
 */
#include "graphics/statues.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <vector>

#include "base/start_options.h"
#include "base/tic.h"
#include "data/settings.h"
#include "graphics/billboards.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/gl_functions.h"
#include "graphics/models.h"
#include "graphics/roost.h"
#include "graphics/shaders.h"
#include "race/session.h"
#include "sim/world.h"
#include "track/billboard.h"
#include "track/lighting.h"
#include "track/objects.h"

bool face_eye_rows(const float p[3], const float eye[3], float rows[3][3]) {
  float hx = eye[0] - p[0], hz = eye[2] - p[2];
  float n = sqrtf(hx * hx + hz * hz);
  // Only the horizontal offset counts; when the eye is within 1e-6 of straight above, there is no
  // direction to face.
  if (!(n > 1e-6f)) return false;
  hx /= n, hz /= n;
  // The third row, the model +z axis, is the unit direction (hx, 0, hz) toward the eye. Example:
  // an eye due +x gives the rows {0,0,-1}, {0,1,0}, {1,0,0}.
  const float m[3][3] = {{hz, 0, -hx}, {0, 1, 0}, {hx, 0, hz}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rows[r][c] = m[r][c];
  return true;
}

// Squaring compares magnitudes without a sqrt. Example: with f 100, bias 0 and scale 1 the statue
// turns at distance 150 (10000 < 22500) but not at 50 (10000 < 2500 is false).
bool statue_faces_eye(float f, float d, float s, float b) { return (f - b) * (f - b) < (s * d) * (s * d); }

float model_radius(const Model* model) {
  float r2 = 0;
  for (const Mesh* m = model ? model->meshes : nullptr; m; m = m->next) {
    // The bind pose is used when present, so animated meshes give their rest radius; a null model
    // yields 0.
    const float* p = m->bind_positions ? m->bind_positions : m->positions;
    for (int k = 0; k < m->vertex_count; ++k) {
      const float* v = p + 3 * k;
      r2 = fmaxf(r2, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
  }
  return sqrtf(r2);
}

namespace {

struct Bound {
  // ~0u marks a unit as unknown, so the first bind on each unit always reaches GL.
  unsigned units[3] = {~0u, ~0u, ~0u};
};

void bind_unit(Bound& bound, int unit, unsigned texture) {
  if (bound.units[unit] == texture) return;
  bound.units[unit] = texture;
  // Units 1 and 2 are reached by switching the active unit and switching back, so unit 0 stays
  // active for the rest of the pass; without the multitexture entry point they are not bound.
  if (unit > 0) {
    if (!g_gl.ActiveTextureARB) return;
    g_gl.ActiveTextureARB(GL_TEXTURE0_ARB + unsigned(unit));
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  if (unit > 0) g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
  ++g_frame.stats.texture_binds;
}

// Rows are the statue's axes: they are the columns of its model matrix.
void statue_matrix(const Statue& s, float m[16]) {
  for (int col = 0; col < 3; ++col) {
    // Row col of the orientation becomes column col, so the matrix maps the model axes onto the
    // statue's world axes.
    for (int row = 0; row < 3; ++row) m[4 * col + row] = s.orientation[col][row];
    m[4 * col + 3] = 0;
  }
  m[12] = s.x, m[13] = s.y, m[14] = s.z, m[15] = 1;
}

void statue_view(const Statue& s, const Camera& camera, ModelView& view) {
  float d[3] = {camera.eye[0] - s.x, camera.eye[1] - s.y, camera.eye[2] - s.z};
  // Dotting the eye offset with each axis row expresses the eye in model coordinates.
  for (int k = 0; k < 3; ++k)
    view.eye[k] = s.orientation[k][0] * d[0] + s.orientation[k][1] * d[1] + s.orientation[k][2] * d[2];
  // Camera axes are the columns of its rotation; the model's are the rows.
  const float* C = camera.rotation;
  // Entry (r, c) is camera axis r dotted with model axis c, which gives the camera rotation in the
  // model's frame.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      view.rotation[3 * r + c] =
          C[r] * s.orientation[c][0] + C[3 + r] * s.orientation[c][1] + C[6 + r] * s.orientation[c][2];
  view.reference = nullptr;
}

// Whether the statue is drawn this frame; turns facing statues toward the eye.
bool prepare_statue(Statue& s, const Camera& camera) {
  if (!s.model_data || !s.texture_id) return false;
  float d[3] = {s.x - camera.eye[0], s.y - camera.eye[1], s.z - camera.eye[2]};
  float distance = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!statue_within_detail(distance, float(g_settings.model_detail.value))) return false;
  if (s.facing_distance > 0 &&
      statue_faces_eye(s.facing_distance, distance, float(g_options.lod_scale), float(g_options.lod_bias))) {
    const float p[3] = {s.x, s.y, s.z};
    // The new rows are stored in the statue, so it stays turned after it leaves the facing range.
    // When the eye is straight overhead the old rows stay.
    face_eye_rows(p, camera.eye, s.orientation);
  }
  return true;
}

void draw_one(const Statue& s, const Camera& camera, bool reflective) {
  ModelView view;
  statue_view(s, camera, view);
  // The bone array holds three blocks: centres from the start, translations from 3 *
  // max_statue_bones floats in, and rotations from 6 * max_statue_bones floats in.
  ModelBones bones{s.bone_count, s.bones, s.bones ? s.bones + 3 * max_statue_bones : nullptr,
                   s.bones ? s.bones + 6 * max_statue_bones : nullptr};
  float m[16];
  statue_matrix(s, m);
  glPushMatrix();
  glMultMatrixf(m);
  if (reflective)
    draw_model_reflections(s.model_data, view, s.bone_count ? &bones : nullptr);
  else
    draw_model(s.model_data, view, s.bone_count ? &bones : nullptr);
  glPopMatrix();
}

}  // namespace

void draw_statues(const Camera& camera) {
  int count = statue_count();
  if (count == 0) return;
  // The marks persist across frames so the buffer is reused. They also let the reflective pass
  // visit exactly the statues the first pass drew, without running the cull and turn again.
  static std::vector<char> drawn;
  drawn.assign(size_t(count), 0);
  bool any_reflective = false;
  // Everything enabled or changed below is restored by the matching glPopAttrib.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const float diffuse[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glColor4f(1, 1, 1, 1);
  Bound bound;
  bool shaders = g_gl_caps.shaders_active;
  for (int k = 0; k < count; ++k) {
    Statue& s = *statue_at(k);
    if (!prepare_statue(s, camera)) continue;
    drawn[size_t(k)] = 1;
    any_reflective |= model_has_reflections(s.model_data);
    bind_unit(bound, 0, s.texture_id);
    if (shaders) {
      if (s.normal_map) bind_unit(bound, 1, s.normal_map);
      if (s.specular_map) bind_unit(bound, 2, s.specular_map);
      // Picks the most specific program for the maps the statue has: both maps, the normal map
      // only, or neither.
      use_program(s.specular_map && s.normal_map ? program_norm_spec_lit
                  : s.normal_map                 ? program_norm_lit
                                                 : program_lit);
    }
    draw_one(s, camera, false);
  }
  // Runs only when a drawn statue has reflective meshes and a sky environment texture exists.
  if (any_reflective && g_lighting.sky_env) {
    glDisable(GL_LIGHTING);
    // Additive blending with lighting off lays the reflection over the lit colour already drawn.
    glBlendFunc(GL_ONE, GL_ONE);
    bind_unit(bound, 0, g_lighting.sky_env);
    for (int k = 0; k < count; ++k) {
      Statue& s = *statue_at(k);
      if (!drawn[size_t(k)] || !model_has_reflections(s.model_data)) continue;
      if (shaders) {
        if (s.normal_map) bind_unit(bound, 1, s.normal_map);
        use_program(s.normal_map ? program_norm_env : program_env);
      }
      draw_one(s, camera, true);
    }
  }
  // Slot 0 is restored before the attributes, so the fixed-function state follows the pass.
  use_program(program_fixed);
  glPopAttrib();
}

void draw_track_billboards(const Camera& camera) {
  Billboard* billboards = billboard_slots();
  int count = billboard_count();
  // Without the track's runtime slots the roost particles bring their own.
  if (roost_billboards_are_own()) {
    billboards = roost_billboards();
    count = runtime_billboard_slots;
  }
  if (!billboards || count <= 0) return;
  static std::vector<int> order, scratch;
  static std::vector<uint32_t> keys;
  order.resize(size_t(count));
  scratch.resize(size_t(count));
  keys.resize(size_t(count));
  const float* r = camera.rotation;
  // Columns 0 and 2 of the camera rotation are its right and back axes; forward is back negated.
  float right[3] = {r[0], r[3], r[6]}, back[3] = {r[2], r[5], r[8]};
  float forward[3] = {-back[0], -back[1], -back[2]};
  // sort_billboards fills order with the indices it keeps and returns how many it kept. keys and
  // scratch are its working buffers; they are static so they grow only when count grows.
  int kept = sort_billboards(billboards, count, runtime_billboard_slots, back, camera.eye, order.data(),
                             keys.data(), scratch.data());
  group_billboards(billboards, order.data(), kept, g_settings.billboard_optimize_lookahead, camera.eye, right,
                   forward);
  // draw_billboards returns the number of texture binds it made, which is added to the frame
  // statistics.
  g_frame.stats.texture_binds += draw_billboards(billboards, order.data(), kept, right);
  g_frame.stats.billboards = kept;
}

void update_race_props(int64_t tic) {
  static int down_gates[max_slots];
  PropsState p = {};
  p.tic = tic;
  // A negative displayed time, before the delay has elapsed, is clamped to zero seconds.
  int shown = g_race.clock - g_race.display_delay;
  p.race_seconds = double(shown > 0 ? shown : 0) * seconds_per_tic;
  p.start_tic = g_race.gate_drop_tic;
  // When nobody is running, the leader's gate count is 0.
  p.leader_gates = g_race.running_count > 0 ? g_race.order[0].position : 0;
  p.race_laps = g_race.race_laps;
  p.halfway_lap = g_race.halfway_lap;
  // A rider who is down marks the checkpoint he is riding toward.
  for (int slot = 0; slot < max_slots; ++slot) {
    const BikeState& bike = g_bikes[slot];
    if (!bike.occupied || !bike.rider_down || checkpoint_count() == 0) continue;
    // Each slot adds at most one entry, so the static array of max_slots cannot overflow. Because
    // it is static, it stays valid after this function returns.
    down_gates[p.down_count++] = checkpoint_at(g_timing, g_race.timing[slot].position);
  }
  p.down_gates = down_gates;
  update_props(p);
}
