/*
 * Draws a frame. draw_view picks a camera for the view mode (orbit, chase, first person, TV or
 * free) and calls render_world. render_world runs a fixed sequence: sky with the view's rotation
 * only, then the eye's translation, fog and sun, terrain, opaque bikes and statues under alpha
 * test, billboards, faded bikes, and flares that read back the finished pixels. g_frame holds the
 * shared viewport size, half extents, camera and statistics that the projection, flare and overlay
 * code read. The overlay functions reuse the same half extents in an orthographic projection for
 * text.
 */
#include "graphics/frame.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/start_options.h"
#include "base/tic.h"
#include "data/settings.h"
#include "graphics/bike_graphics.h"
#include "graphics/billboards.h"
#include "graphics/first_person.h"
#include "graphics/cameras.h"
#include "graphics/gl_caps.h"
#include "graphics/hud.h"
#include "graphics/loading_screen.h"
#include "graphics/resources.h"
#include "graphics/roost.h"
#include "graphics/shaders.h"
#include "graphics/statues.h"
#include "graphics/terrain_render.h"
#include "graphics/text.h"
#include "graphics/textures.h"
#include "race/session.h"
#include "recording/history.h"
#include "sim/world.h"
#include "track/billboard.h"
#include "track/lighting.h"
#include "sim/collision_shape.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

FrameState g_frame;
FreeCamera g_free_camera;

namespace {

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

bool normalise(float v[3]) {
  float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Zero or NaN length returns false and leaves v unchanged.
  if (!(length > 1e-12f)) return false;
  for (int k = 0; k < 3; ++k) v[k] /= length;
  return true;
}

// The view matrix's rotation part (the transpose of R) in GL's column order,
// which is R's own row-major order.
void load_rotation(const Camera& camera) {
  // The translation is added later, in render_world after the sky.
  const float* r = camera.rotation;
  const float m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
  glLoadMatrixf(m);
}

}  // namespace

void init_gl_state(bool flat_shading) {
  glClear(GL_COLOR_BUFFER_BIT);
  // Takes effect from the next clear, not the one above.
  glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
  glEnable(GL_CULL_FACE);
  // Pack alignment 1 keeps glReadPixels RGB rows unpadded, matching the width * 3 rows
  // read_frame_rgb flips.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (flat_shading) glShadeModel(GL_FLAT);
}

// Half extents at unit distance. Up to 4:3, fov spans the width; wider screens keep 4:3's height
// and widen. Example: fov 90 at 1920 x 1080 gives half height 0.75, half width about 1.33; at 800
// x 600, half width 1 and half height 0.75.
void view_extents(int width, int height, float fov, float* half_width, float* half_height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  double h = double(fov) * M_PI / 360.0;
  double aspect = double(width) / double(height);
  if (aspect > 4.0 / 3.0) {
    *half_height = float(tan(h) * 0.75);
    *half_width = float(double(*half_height) * aspect);
  } else {
    *half_width = float(tan(h));
    *half_height = float(double(*half_width) / aspect);
  }
}

void set_projection(int width, int height, float fov) {
  float hw, hh;
  view_extents(width, height, fov, &hw, &hh);
  g_frame.half_width = hw;
  g_frame.half_height = hh;
  g_frame.width = width;
  g_frame.height = height;
  double n = g_lighting.near_plane, f = g_lighting.far_plane;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Scaling by the near distance keeps the half extents meaning unit distance.
  glFrustum(-hw * n, hw * n, -hh * n, hh * n, n, f);
  glMatrixMode(GL_MODELVIEW);
}

void look_at(Camera& camera, const float eye[3], const float target[3]) {
  float forward[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  // With eye on target the view looks along -z. Looking straight up or down leaves no right axis,
  // so +x is used.
  if (!normalise(forward)) forward[0] = 0, forward[1] = 0, forward[2] = -1;
  const float world_up[3] = {0, 1, 0};
  float right[3], up[3];
  cross(forward, world_up, right);
  if (!normalise(right)) right[0] = 1, right[1] = 0, right[2] = 0;
  float back[3] = {-forward[0], -forward[1], -forward[2]};
  cross(back, right, up);
  for (int k = 0; k < 3; ++k) {
    camera.eye[k] = eye[k];
    camera.rotation[k * 3 + 0] = right[k];
    camera.rotation[k * 3 + 1] = up[k];
    camera.rotation[k * 3 + 2] = back[k];
  }
}

// Yaw is measured from +z toward +x, and pitch upward: yaw 0, pitch 0 looks along +z.
void camera_from_angles(Camera& camera, const float eye[3], float yaw, float pitch) {
  float target[3] = {eye[0] + sinf(yaw) * cosf(pitch), eye[1] + sinf(pitch), eye[2] + cosf(yaw) * cosf(pitch)};
  look_at(camera, eye, target);
}

void orbit_camera(Camera& camera, const float centre[3], float angle, float distance, float height) {
  float eye[3] = {centre[0] + sinf(angle) * distance, centre[1] + height, centre[2] + cosf(angle) * distance};
  look_at(camera, eye, centre);
}

void place_free_camera(FreeCamera& camera, Terrain& t) {
  float e = t.extent;
  // Example: extent 1000 starts the eye at (150, h, 150), h = max(ground + 100, highest point +
  // 20), aimed at the ground under the centre.
  float eye[3] = {0.15f * e, 0, 0.15f * e};
  float ground = terrain_height(t, eye[0], eye[2]);
  eye[1] = fmaxf(ground + 0.1f * e, t.max_height + 0.02f * e);
  float target[3] = {0.5f * e, terrain_height(t, 0.5f * e, 0.5f * e), 0.5f * e};
  float dx = target[0] - eye[0], dy = target[1] - eye[1], dz = target[2] - eye[2];
  for (int k = 0; k < 3; ++k) camera.position[k] = eye[k];
  camera.yaw = atan2f(dx, dz);
  camera.pitch = atan2f(dy, sqrtf(dx * dx + dz * dz));
  camera.placed = true;
}

void third_person_direction(const float forward[3], const float velocity[3], bool rigid, float out[3]) {
  float a[3] = {forward[0], 0, forward[2]};
  if (!normalise(a)) a[0] = 0, a[2] = -1;
  float v[3] = {velocity[0], 0, velocity[2]};
  float speed = sqrtf(v[0] * v[0] + v[2] * v[2]);
  // Below speed 10 the view follows the heading; from 30 up it follows the unnormalised velocity,
  // which callers normalise. Between, it blends: speed 20 gives blend 0.5.
  if (rigid) {
    for (int k = 0; k < 3; ++k) out[k] = a[k];
  } else if (speed >= 30) {
    for (int k = 0; k < 3; ++k) out[k] = v[k];
  } else {
    float blend = clampf((speed - 10) * 0.05f, 0, 1);
    for (int k = 0; k < 3; ++k) out[k] = a[k] + blend * (v[k] - a[k]);
  }
}

float ghost_fade(float distance, float fade_distance) {
  float half = fade_distance / 2;
  // Non-positive or NaN distances leave ghosts fully drawn. Example: fade 40 gives 0 up to 20, 0.5
  // at 30 and 1 from 40.
  if (!(fade_distance - half > 0)) return 1;
  return clampf((distance - half) / (fade_distance - half), 0, 1);
}

bool statue_within_detail(float distance, float model_detail) {
  // Detail above 10 draws every statue; otherwise the reach is 20 detail squared, so detail 2
  // reaches 80.
  return model_detail > 10 || distance <= 20 * model_detail * model_detail;
}

namespace {

// The five sky faces as the generator draws them: the direction shown at
// face coordinates (u, v), u and v from -1 (left, top) to 1.
void sky_direction(int face, float u, float v, float d[3]) {
  switch (face) {
    case sky_north: d[0] = u, d[1] = -v, d[2] = -1; break;
    case sky_east: d[0] = 1, d[1] = -v, d[2] = u; break;
    case sky_south: d[0] = -u, d[1] = -v, d[2] = 1; break;
    case sky_west: d[0] = -1, d[1] = -v, d[2] = -u; break;
    default: d[0] = u, d[1] = 1, d[2] = v; break;
  }
}

void draw_sky() {
  // The box is drawn before the eye's translation, so it stays centred on the eye.
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  // Anywhere between the clip planes will do; the depth test passes everything.
  float n = g_lighting.near_plane, f = g_lighting.far_plane;
  // Any size beyond the near plane works; it is kept at least 1% beyond it.
  float size = fminf(4 * n, f / 2);
  if (size < n * 1.01f) size = n * 1.01f;
  // Texture coordinates stay 1/128 inside each edge.
  const float lo = 1.0f / 128, hi = 127.0f / 128;
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (int face = 0; face < sky_face_count; ++face) {
    glBindTexture(GL_TEXTURE_2D, g_lighting.sky[face]);
    ++g_frame.stats.texture_binds;
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
      float d[3];
      sky_direction(face, c[0], c[1], d);
      glTexCoord2f(c[0] < 0 ? lo : hi, c[1] < 0 ? lo : hi);
      glVertex3f(d[0] * size, d[1] * size, d[2] * size);
    }
    glEnd();
  }
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

void set_fog() {
  if (g_lighting.fog_density > 0) {
    float colour[4] = {g_lighting.fog_colour[0], g_lighting.fog_colour[1], g_lighting.fog_colour[2], 1};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, g_lighting.fog_density);
    glFogfv(GL_FOG_COLOR, colour);
    glEnable(GL_FOG);
  } else {
    glFogf(GL_FOG_DENSITY, 0);
    glDisable(GL_FOG);
  }
}

void set_light() {
  const TrackLighting& l = g_lighting;
  // w = 0 makes the sun directional, set under the view rotation loaded earlier.
  float position[4] = {l.sun[0], l.sun[1], l.sun[2], 0};
  float colour[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
  float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glEnable(GL_LIGHT0);
}

// Lens flares: a bright, unobstructed sun (or point) adds its elements along
// the line through the screen centre.
void flare_pass(const Camera& camera) {
  // Flares are drawn only with the lens flare setting's choice 1.
  if (g_lighting.flares.count == 0 || g_settings.lens_flare.chosen != 1) return;
  float hw = g_frame.half_width, hh = g_frame.half_height;
  int w = g_frame.width, h = g_frame.height;
  float n = g_lighting.near_plane, f = g_lighting.far_plane;
  const float* r = camera.rotation;
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (int k = 0; k < g_lighting.flares.count; ++k) {
    LensFlare& flare = g_lighting.flares.data[k];
    float p[3];
    // Direction flares take point as a direction; the others are measured from the eye.
    for (int c = 0; c < 3; ++c) p[c] = flare.direction ? flare.point[c] : flare.point[c] - camera.eye[c];
    // The view-space vector is R transposed times p.
    float vx = r[0] * p[0] + r[3] * p[1] + r[6] * p[2];
    float vy = r[1] * p[0] + r[4] * p[1] + r[7] * p[2];
    float vz = r[2] * p[0] + r[5] * p[1] + r[8] * p[2];
    // Flares at or behind the eye's plane and off-screen flares are skipped.
    if (vz >= 0) continue;
    float sx = vx / -vz, sy = vy / -vz;
    if (fabsf(sx) > hw || fabsf(sy) > hh) continue;
    int px = int((sx / hw + 1) * 0.5f * float(w)), py = int((sy / hh + 1) * 0.5f * float(h));
    px = px < 0 ? 0 : px >= w ? w - 1 : px;
    py = py < 0 ? 0 : py >= h ? h - 1 : py;
    uint8_t colour[3];
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, colour);
    // A flare shows only where the pixel reads 224 or more in each channel.
    if (colour[0] < 224 || colour[1] < 224 || colour[2] < 224) continue;
    float depth = 1;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    float z_ndc = 2 * depth - 1;
    // The depth read back is linearised as a fraction of the far distance. Direction flares need
    // at least 0.4; point flares need a fraction that grows with their distance, capped at 1.
    float linear = (2 * n * f / (f + n - z_ndc * (f - n))) / f;
    float distance = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    float needed = flare.direction ? 0.4f : clampf(distance * 0.00020001f, 0, 1);
    if (linear < needed) continue;
    float margin = fminf(hw, hh) / 32;
    // Intensity fades to 0 within 1/32 of the smaller half extent from the screen's edge.
    flare.intensity = clampf(fminf(hw - fabsf(sx), hh - fabsf(sy)) / margin, 0, 1);
    flare.screen[0] = sx;
    flare.screen[1] = sy;
    for (int e = 0; e < flare.element_count; ++e) {
      const FlareElement& el = flare.elements[e];
      // along scales the element along the line from the centre to the flare; offset moves it
      // across. At z = -1 this projection puts (sx, sy) back on the flare's own screen position.
      float cx = el.along * sx + el.offset * sy, cy = el.along * sy - el.offset * sx, s = el.half_size;
      glBindTexture(GL_TEXTURE_2D, el.texture);
      glColor4f(el.colour[0] * flare.intensity, el.colour[1] * flare.intensity, el.colour[2] * flare.intensity, 1);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1);
      glVertex3f(cx - s, cy - s, -1);
      glTexCoord2f(1, 1);
      glVertex3f(cx + s, cy - s, -1);
      glTexCoord2f(1, 0);
      glVertex3f(cx + s, cy + s, -1);
      glTexCoord2f(0, 0);
      glVertex3f(cx - s, cy + s, -1);
      glEnd();
    }
  }
  // The modelview stays identity afterwards; the attribute groups pushed above are restored.
  glPopAttrib();
}

bool first_person_view(const FrameView& view) { return view.view == ViewMode::first_person; }

}  // namespace

// Fade 0 is not drawn, 1 is opaque, and values between are translucent ghosts. The viewed bike,
// and any bike when nothing is viewed, gets no distance fade.
void bike_fades(int viewed_slot, float fades[bike_slot_count]) {
  float viewed[3] = {0, 0, 0};
  bool have_viewed = slot_has_bike(viewed_slot);
  if (have_viewed) {
    const dReal* p = dBodyGetPosition(g_bikes[viewed_slot].bodies[body_frame]);
    for (int k = 0; k < 3; ++k) viewed[k] = float(p[k]);
  }
  float distance_limit = float(g_settings.ghost_fade_distance.value);
  for (int slot = 0; slot < bike_slot_count; ++slot) {
    fades[slot] = 0;
    if (!slot_has_bike(slot)) continue;
    const BikeGraphics& g = g_bike_graphics[slot];
    // The time trial's replayed riders are its ghosts; a replayed rider whose
    // history does not reach the clock is not drawn.
    bool replayed = g_race.kind[slot] == rider_replayed;
    bool ghost = g.ghosted || (replayed && g_race.time_trial);
    float f = 1;
    if (ghost && have_viewed && slot != viewed_slot) {
      const dReal* p = dBodyGetPosition(g_bikes[slot].bodies[body_frame]);
      float d[3] = {float(p[0]) - viewed[0], float(p[1]) - viewed[1], float(p[2]) - viewed[2]};
      f = ghost_fade(sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), distance_limit);
    }
    // Hidden bikes get 0 even when ghosted.
    if (g.hidden || (replayed && is_hidden(slot, g_race.clock))) f = 0;
    fades[slot] = f;
  }
}

namespace {

}  // namespace

namespace {

void stage_done(const FrameView& view, const char* stage) {
  if (view.stage_done) view.stage_done(view.context, stage);
}

}  // namespace

void render_world(const FrameView& view, const Camera& camera, int viewed_slot) {
  // 1. Statistics, animations, the eye for other parts and the terrain.
  memset(&g_frame.stats, 0, sizeof g_frame.stats);
  int switches_before = g_programs.switches;
  update_race_props(view.tic);
  animate_textures(view.tic);
  g_frame.camera = camera;
  // Forward is the negated backward column.
  float forward[3] = {-camera.rotation[2], -camera.rotation[5], -camera.rotation[8]};
  set_terrain_camera(g_terrain, camera.eye, forward);

  // 2. Ground textures.
  update_terrain_textures(g_terrain);
  stage_done(view, "rendertex");

  // 3. Projection and the view's rotation.
  set_projection(g_frame.width, g_frame.height, camera.fov);
  glMatrixMode(GL_MODELVIEW);
  load_rotation(camera);
  if (g_gl_caps.shaders_active) set_env_matrix(g_programs, camera.rotation);

  // 4. Sky.
  glEnable(GL_DEPTH_TEST);
  // ALWAYS lets the sky box draw whatever its depth.
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  // The box has no floor: below it (beyond the ground's edge) the clear
  // colour shows instead of the last frame.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!g_options.fugly) draw_sky();

  // 5. Fog, 6. the eye's translation and the sun.
  set_fog();
  // Translating after the sky keeps the box centred on the eye.
  glTranslatef(-camera.eye[0], -camera.eye[1], -camera.eye[2]);
  set_light();

  // 7. Ground.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  draw_terrain(g_terrain);
  stage_done(view, "drawterrain");

  // 8.-12. Models, billboards and ghosts.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.75f);
  // The array is reused between frames.
  static float fades[bike_slot_count];
  bike_fades(viewed_slot, fades);
  // Opaque bikes come first, under the alpha test. The second argument is true only for the viewed
  // bike in first-person mode.
  for (int slot = 0; slot < bike_slot_count; ++slot)
    if (fades[slot] >= 1) draw_bike(slot, slot == viewed_slot && first_person_view(view), camera.eye, 1);
  stage_done(view, "drawbikes");
  draw_statues(camera);
  stage_done(view, "drawstatues");
  glDisable(GL_ALPHA_TEST);
  draw_track_billboards(camera);
  stage_done(view, "drawbillboards");
  // Faded bikes come after billboards, without the alpha test.
  for (int slot = 0; slot < bike_slot_count; ++slot)
    if (fades[slot] > 0 && fades[slot] < 1)
      draw_bike(slot, slot == viewed_slot && first_person_view(view), camera.eye, fades[slot]);
  stage_done(view, "drawghosts");

  // 13.-15. Back to fixed function, no fog, flares.
  use_program(program_fixed);
  glDisable(GL_FOG);
  // Flares follow all world drawing, so their pixel reads see the finished scene.
  flare_pass(camera);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_TEXTURE_2D);
  // Switch counts are per frame, from the counter before this frame.
  g_frame.stats.program_switches = g_programs.switches - switches_before;
}

namespace {

// A point on a bike's frame body in world coordinates.
bool bike_point(int slot, const float local[3], float out[3], float forward[3], float velocity[3]) {
  if (!slot_has_bike(slot)) return false;
  dBodyID body = bike_body(g_bikes[slot], body_frame);
  if (!body) return false;
  const dReal* p = dBodyGetPosition(body);
  const dReal* r = dBodyGetRotation(body);  // 3 x 4, row-major
  const dReal* v = dBodyGetLinearVel(body);
  for (int k = 0; k < 3; ++k) {
    out[k] = float(p[k] + r[k * 4] * local[0] + r[k * 4 + 1] * local[1] + r[k * 4 + 2] * local[2]);
    forward[k] = -float(r[k * 4 + 2]);  // bike z points backward
    velocity[k] = float(v[k]);
  }
  return true;
}

// Averages the ground within radius 10 of a point; samples up to one spacing
// farther count less and less.
float smoothed_height(const Terrain& t, float x, float z) {
  // Example: spacing 2 reaches 12; a sample 11 away weighs 0.5. Samples are read by grid index.
  const float radius = 10;
  float reach = radius + t.spacing;
  int i0 = int(floorf((x - reach) / t.spacing)), i1 = int(ceilf((x + reach) / t.spacing));
  int j0 = int(floorf((z - reach) / t.spacing)), j1 = int(ceilf((z + reach) / t.spacing));
  double sum = 0, weight = 0;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      float dx = float(i) * t.spacing - x, dz = float(j) * t.spacing - z;
      float d = sqrtf(dx * dx + dz * dz);
      float w = d <= radius ? 1 : clampf(1 - (d - radius) / t.spacing, 0, 1);
      if (w <= 0) continue;
      sum += double(w) * terrain_sample(t, i, j);
      weight += w;
    }
  // With no sample weighted, the plain height at the point is used.
  return weight > 0 ? float(sum / weight) : terrain_height(t, x, z);
}

bool third_person_camera(Camera& camera, int slot) {
  float target[3], forward[3], velocity[3];
  if (!bike_point(slot, g_options.chase_center, target, forward, velocity)) return false;
  float d[3];
  third_person_direction(forward, velocity, g_settings.rigid_camera.chosen == 1, d);
  if (!normalise(d)) d[0] = 0, d[1] = 0, d[2] = -1;
  float distance = float(g_settings.third_person_distance.value);
  // The eye sits the distance setting behind the target in the horizontal plane. Its height is the
  // higher of smoothed ground + 5 and target + the height setting; without terrain, only the
  // setting counts.
  float eye[3] = {target[0] - d[0] * distance, 0, target[2] - d[2] * distance};
  float ground = g_terrain.heights ? smoothed_height(g_terrain, eye[0], eye[2]) + 5 : -1e30f;
  eye[1] = fmaxf(ground, target[1] + float(g_settings.third_person_height.value));
  look_at(camera, eye, target);
  return true;
}

void free_camera_view(Camera& camera) {
  static const float* placed_for = nullptr;
  // Placing again when the heights pointer changes puts the camera on each newly loaded terrain.
  if (!g_free_camera.placed || placed_for != g_terrain.heights) {
    if (g_terrain.heights) place_free_camera(g_free_camera, g_terrain);
    placed_for = g_terrain.heights;
  }
  camera_from_angles(camera, g_free_camera.position, g_free_camera.yaw, g_free_camera.pitch);
}

}  // namespace

void draw_view(const FrameView& view, int width, int height) {
  g_frame.width = width;
  g_frame.height = height;
  float fov = float(g_settings.fov.value);
  // A non-positive or NaN setting falls back to 110 degrees.
  if (!(fov > 0)) fov = 110;
  set_projection(width, height, fov);
  if (view.view == ViewMode::title || !track_loaded()) {
    draw_loading_screen(width, height, g_hud_textures.title, "");
  } else {
    Camera camera = {};
    camera.fov = fov;
    switch (view.view) {
      case ViewMode::orbit: {
        float centre[3], forward[3], velocity[3];
        if (!bike_point(view.viewed_slot, g_options.chase_center, centre, forward, velocity)) {
          float half = g_terrain.extent / 2;
          centre[0] = half;
          centre[2] = half;
          centre[1] = terrain_height(g_terrain, half, half) + g_options.chase_center[1];
        }
        orbit_camera(camera, centre, view.orbit_angle, view.orbit_distance, view.orbit_height);
        break;
      }
      case ViewMode::rider:
        if (!third_person_camera(camera, view.viewed_slot)) free_camera_view(camera);
        break;
      case ViewMode::first_person:
        if (!first_person_camera(camera, view.viewed_slot, double(g_race.clock) * seconds_per_tic))
          free_camera_view(camera);
        break;
      // TV starts from the free camera, then tv_camera_view overrides it.
      default:
        free_camera_view(camera);
        if (view.view == ViewMode::tv_camera) tv_camera_view(camera, g_tv_camera, view.tic, fov);
        break;
    }
    render_world(view, camera, view.viewed_slot);
    if (g_options.show_hud) {
      if (view.view == ViewMode::rider || view.view == ViewMode::first_person || view.view == ViewMode::orbit)
        draw_hud(view.viewed_slot);
      if (view.view == ViewMode::tv_camera) draw_camera_ticker(double(view.tic) * seconds_per_tic);
      draw_race_status(view.viewed_slot);
    }
  }
  if (g_options.show_hud) draw_status_lines(view.viewed_slot);
}

// The orthographic box has the same half extents at z = -1, so overlay units match view units at
// unit distance.
void begin_overlay() {
  float hw = g_frame.half_width, hh = g_frame.half_height;
  glViewport(0, 0, g_frame.width, g_frame.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-hw, hw, -hh, hh, 0.5, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  use_program(program_fixed);
}

void draw_status_lines(int) {
  int shown = g_messages.shown;
  if (shown <= 0) return;
  begin_overlay();
  float hw = g_frame.half_width, hh = g_frame.half_height;
  // 16 lines fit in the half height; each message goes one line lower.
  float line = hh / 16;
  glPushMatrix();
  glTranslatef(-hw + line * 0.5f, hh - line * 1.25f, 0);
  glScalef(line, line, 1);
  for (int i = 0; i < shown; ++i) {
    draw_shadowed_text(1, 1, 1, 1, shown_message(g_messages, i));
    glTranslatef(0, -1, 0);
  }
  glPopMatrix();
  // Only depth test and culling are restored; lighting, fog and alpha test stay off.
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
}

void draw_paused_text() {
  begin_overlay();
  float hh = g_frame.half_height;
  // The paused text is 1/8 of the half height tall, centred just above the middle.
  float line = hh / 8;
  glPushMatrix();
  glTranslatef(0, line * 0.5f, 0);
  glScalef(line, line, 1);
  draw_centred_text(0, 0, 1, 1, 1, 1, "Paused", true);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
}

void finish_frame() { glFinish(); }

void read_frame_rgb(int width, int height, uint8_t* pixels) {
  // pixels must hold width * height * 3 bytes; this relies on pack alignment 1.
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  // GL's rows run bottom to top.
  size_t row = size_t(width) * 3;
  std::vector<uint8_t> swap(row);
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = pixels + row * size_t(y);
    uint8_t* b = pixels + row * size_t(height - 1 - y);
    memcpy(swap.data(), a, row);
    memcpy(a, b, row);
    memcpy(b, swap.data(), row);
  }
}
