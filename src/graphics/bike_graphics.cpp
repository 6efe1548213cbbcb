/*
 * Builds and draws the look of each bike slot, kept in g_bike_graphics by slot.
 * create_bike_graphics, reached through the hooks that install_bike_graphics registers, picks
 * texture names from the rider's choices or the bike type, swaps in gear that matches the paint,
 * loads textures and their normal and specular maps, loads each part's model and paints a number
 * plate texture. draw_bike then reads the physics bodies each frame, poses the rider's bones from
 * the grips and feet, and draws every part in a lit pass and an optional additive reflection pass.
 * Models and textures live in shared tables; only the plate texture belongs to a slot.
 */
#include "graphics/bike_graphics.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/gl_functions.h"
#include "graphics/models.h"
#include "graphics/rider_pose.h"
#include "graphics/shaders.h"
#include "graphics/text.h"
#include "graphics/textures.h"
#include "sim/bike.h"
#include "sim/bike_types.h"
#include "sim/crashes.h"
#include "sim/world.h"
#include "track/lighting.h"

// One entry per bike slot; free_bike_graphics zeroes an entry, and draw_bike skips it until `made`
// is set again.
BikeGraphics g_bike_graphics[bike_slot_count];

namespace {

// Side in pixels of the painted plate; paint_number_plate fills 128 * 128 * 3 = 49152 bytes.
constexpr int plate_size = 128;
constexpr int name_bytes = 1024;

// For one drawn part: the bike type's model file, the texture set it wears and the physics body
// whose pose moves it.
struct PartSource {
  BikeFile file;
  BikeTextureSet textures;
  BikeBody body;
};

// clang-format off
constexpr PartSource part_sources[bike_part_count] = {
    {file_frame_model, set_bike, body_frame},
    {file_fork_upper_model, set_bike, body_fork_upper},
    {file_fork_lower_model, set_bike, body_fork_lower},
    {file_swingarm_model, set_bike, body_swingarm},
    {file_front_wheel_model, set_wheels, body_front_wheel},
    {file_rear_wheel_model, set_wheels, body_rear_wheel},
    {file_side_plates_model, set_bike, body_frame},
    {file_front_plate_model, set_bike, body_fork_upper},
    {file_head_model, set_head, body_rider},
    {file_rider_model, set_rider, body_rider},
    {file_rider_fp_model, set_rider, body_rider},
    {file_rider_plate_model, set_rider, body_rider},
};
// clang-format on

bool is_plate(int part) { return part == drawn_side_plates || part == drawn_front_plate || part == drawn_rider_plate; }

// Null, empty and "default" all mean the bike type's own file.
bool chosen(const char* name) { return name && name[0] && strcmp(name, "default") != 0; }

// The name with its extension (after the last "/") replaced; false when it does not fit.
bool replace_extension(const char* name, const char* extension, char* out, int size) {
  const char* slash = strrchr(name, '/');
  const char* dot = strrchr(name, '.');
  // A dot counts only after the last slash, so "@a.b/name" keeps its whole name; "@paint/red.png"
  // with "_gear.png" gives "@paint/red_gear.png".
  size_t stem = dot && (!slash || dot > slash) ? size_t(dot - name) : strlen(name);
  int n = snprintf(out, size_t(size), "%.*s%s", int(stem), name, extension);
  return n > 0 && n < size;
}

// Names may carry a leading '@'; it is stripped before file_exists, while the loaders get the name
// with it.
bool data_file_exists(const char* name) { return file_exists(name[0] == '@' ? name + 1 : name); }

// The first of the companion maps that exists ("_norm.seq", "_norm.png", "_norm.ppm").
unsigned companion_map(const char* texture, const char* kind) {
  // For "@paint/red.png" and "_norm" this tries "@paint/red_norm.seq", then ".png", then ".ppm";
  // the first file found is loaded. 0 when none exists.
  static const char* const extensions[] = {".seq", ".png", ".ppm"};
  for (const char* extension : extensions) {
    char suffix[32], name[name_bytes];
    snprintf(suffix, sizeof suffix, "%s%s", kind, extension);
    if (!replace_extension(texture, suffix, name, sizeof name)) continue;
    if (data_file_exists(name)) return load_texture(name);
  }
  return 0;
}

void load_maps(BikeTextureMaps& maps, const char* name) {
  // Cleared first so a missing or failed texture leaves all three at 0; companion maps are only
  // looked for once the main texture loaded.
  maps = {};
  if (!name || !name[0]) return;
  maps.texture = load_texture(name);
  if (!maps.texture) return;
  maps.normal = companion_map(name, "_norm");
  maps.specular = companion_map(name, "_spec");
}

// The texture's variant part: its file name's text from the first "-" up to
// the second; false when the file name has fewer than two.
bool variant_part(const char* texture, char* part, int size) {
  if (!texture) return false;
  const char* slash = strrchr(texture, '/');
  // A leading '@' is skipped when there is no slash. For "@skins/crf-red-01.png" the part is
  // "-red": the first dash is kept, the second is not.
  const char* file = slash ? slash + 1 : texture[0] == '@' ? texture + 1 : texture;
  const char* first = strchr(file, '-');
  if (!first) return false;
  const char* second = strchr(first + 1, '-');
  if (!second) return false;
  int n = snprintf(part, size_t(size), "%.*s", int(second - first), first);
  return n > 0 && n < size;
}

Model* load_variant(const char* model_name, const char* texture) {
  char part[256];
  if (!variant_part(texture, part, sizeof part)) return nullptr;
  const char* slash = strrchr(model_name, '/');
  const char* file = slash ? slash + 1 : model_name;
  const char* cut = strchr(file, '-');
  if (!cut) cut = strrchr(file, '.');
  // The stem is measured from the start of model_name, so its directory stays. "@crf_frame.jm" has
  // no dash and is cut at the dot, giving "@crf_frame-red.jm" for the texture above.
  size_t stem = cut ? size_t(cut - model_name) : strlen(model_name);
  char first[name_bytes];
  int n = snprintf(first, sizeof first, "%.*s%s.jm", int(stem), model_name, part);
  if (n <= 0 || n >= int(sizeof first)) return nullptr;
  Model* model = get_model(first);
  if (model) return model;
  // The same file name in the texture's directory.
  const char* tslash = strrchr(texture, '/');
  const char* fslash = strrchr(first, '/');
  const char* fname = fslash ? fslash + 1 : first[0] == '@' ? first + 1 : first;
  char second[name_bytes];
  if (tslash)
    n = snprintf(second, sizeof second, "%.*s/%s", int(tslash - texture), texture, fname);
  else
    n = snprintf(second, sizeof second, "%s%s", texture[0] == '@' ? "@" : "", fname);
  // The second name, the same file in the texture's directory (e.g. "@skins/crf_frame-red.jm"), is
  // tried only when it differs from the first; the warning names are capped at 450 or 900
  // characters.
  if (n > 0 && n < int(sizeof second) && strcmp(second, first) != 0) {
    model = get_model(second);
    if (model) return model;
    show_messagef("Warning: Can't load %.450s or %.450s", first, second);
  } else {
    show_messagef("Warning: Can't load %.900s", first);
  }
  return nullptr;
}

// "@class250f_frame.jm" for "@crf250_frame.jm" of class "250f": the part's
// suffix on the class's shared model.
bool class_model_name(const char* model_name, const char* bike_class, char* out, int size) {
  // Only '@' names ending in one of these six bike-part suffixes share a class model; head, rider
  // and wheel models never do.
  static const char* const parts[] = {"_frame.jm",    "_fork_upper.jm",  "_fork_lower.jm",
                                      "_swingarm.jm", "_side_plates.jm", "_front_plate.jm"};
  if (model_name[0] != '@') return false;
  size_t length = strlen(model_name);
  for (const char* part : parts) {
    size_t n = strlen(part);
    if (length < n || strcmp(model_name + length - n, part) != 0) continue;
    int written = snprintf(out, size_t(size), "@class%s%s", bike_class, part);
    return written > 0 && written < size;
  }
  return false;
}

bool read_colour(const char* info, const char* key, float out[3]) {
  const char* at = info ? strstr(info, key) : nullptr;
  if (!at) return false;
  float c[3];
  // The key may be anywhere in the info; on any failure `out` is left untouched, so the caller's
  // defaults stay.
  if (sscanf(at + strlen(key), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return false;
  // !(c > 0) also catches NaN, so NaN and negatives become 0 and anything over 1 becomes 1.
  for (int k = 0; k < 3; ++k) out[k] = !(c[k] > 0) ? 0 : c[k] > 1 ? 1 : c[k];
  return true;
}

float glyph_coverage(const Picture& p, float s, float t) {
  if (!p.pixels || p.width <= 0 || p.height <= 0) return 0;
  // s and t run over 0..1 of the picture; anything outside gives 0.
  int x = int(s * float(p.width));
  int y = int(t * float(p.height));
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0;
  const uint8_t* px = p.pixels + (size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels);
  // Four channels use alpha; otherwise the brightest channel, so RGB (10, 200, 30) gives 200 /
  // 255.
  if (p.channels == 4) return float(px[3]) / 255.0f;
  uint8_t m = px[0];
  for (int c = 1; c < p.channels; ++c) m = px[c] > m ? px[c] : m;
  return float(m) / 255.0f;
}

void body_pose(dBodyID body, float position[3], float R[9]) {
  const dReal* p = dBodyGetPosition(body);
  // ODE keeps rotation as a 3 x 4 row-major matrix, hence the row stride of 4 copied into a packed
  // 3 x 3.
  const dReal* r = dBodyGetRotation(body);
  for (int k = 0; k < 3; ++k) position[k] = float(p[k]);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) R[3 * row + col] = float(r[4 * row + col]);
}

void body_point(dBodyID body, const float local[3], float out[3]) {
  dVector3 w;
  // Turns a point given in the body's own axes into world coordinates.
  dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
  for (int k = 0; k < 3; ++k) out[k] = float(w[k]);
}

// Column-major model matrix from position and row-major rotation.
void gl_matrix(const float p[3], const float R[9], float m[16]) {
  // Transposes the row-major R into OpenGL's column order and puts the position in the last
  // column.
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) m[4 * col + row] = R[3 * row + col];
    m[4 * col + 3] = 0;
  }
  m[12] = p[0], m[13] = p[1], m[14] = p[2], m[15] = 1;
}

// The view of a model placed at p with rotation R: the eye in its axes and
// the rotation from its axes to the camera's.
void model_view(const float p[3], const float R[9], const float eye[3], ModelView& view) {
  float d[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
  // Multiplies eye - p by R transposed, as R[k], R[3 + k], R[6 + k] is column k; the rotation
  // below is the camera rotation transposed times R.
  for (int k = 0; k < 3; ++k) view.eye[k] = R[k] * d[0] + R[3 + k] * d[1] + R[6 + k] * d[2];
  const float* C = g_frame.camera.rotation;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      view.rotation[3 * r + c] = C[r] * R[c] + C[3 + r] * R[3 + c] + C[6 + r] * R[6 + c];
  // Cleared here; the skinned rider sets it after the call.
  view.reference = nullptr;
}

struct DrawState {
  // Textures last bound on units 0..2, so repeated binds are skipped; draw_bike starts them at ~0u
  // so the first bind always happens.
  unsigned bound[3];
  int program;
};

void bind_unit(DrawState& state, int unit, unsigned texture) {
  if (state.bound[unit] == texture) return;
  // The cache is updated before the extension check, and unit 0 is made active again afterwards so
  // plain glBindTexture calls keep working on unit 0.
  state.bound[unit] = texture;
  if (unit > 0) {
    if (!g_gl.ActiveTextureARB) return;
    g_gl.ActiveTextureARB(GL_TEXTURE0_ARB + unsigned(unit));
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  if (unit > 0) g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
  ++g_frame.stats.texture_binds;
}

void choose_maps(DrawState& state, const BikeTextureMaps& maps, unsigned texture, bool reflective) {
  bind_unit(state, 0, texture);
  // Without active shaders only the base texture on unit 0 is used.
  if (!g_gl_caps.shaders_active) return;
  if (maps.normal) bind_unit(state, 1, maps.normal);
  if (!reflective && maps.specular) bind_unit(state, 2, maps.specular);
  int program;
  // Reflective: normal map gives program_norm_env, else program_env. Lit: normal and specular give
  // program_norm_spec_lit, normal alone program_norm_lit, and specular without a normal map falls
  // back to program_lit.
  if (reflective)
    program = maps.normal ? program_norm_env : program_env;
  else
    program = maps.specular && maps.normal ? program_norm_spec_lit : maps.normal ? program_norm_lit : program_lit;
  use_program(program);
}

// An axis-aligned cube of edge `size` centred at c; corners run backwards on the negative face so
// each pair of faces winds oppositely.
void draw_cube(const float c[3], float size) {
  float h = size / 2;
  glBegin(GL_QUADS);
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int k = 0; k < 4; ++k) {
        float p[3];
        p[axis] = c[axis] + float(sign) * h;
        p[u] = c[u] + corners[sign > 0 ? k : 3 - k][0] * h;
        p[v] = c[v] + corners[sign > 0 ? k : 3 - k][1] * h;
        glVertex3fv(p);
      }
    }
  glEnd();
}

// The grips and the feet targets in world axes: the feet where the
// simulation puts them (the pegs, a dabbing foot, a crashed rider's feet).
void limb_targets(const BikeState& bike, const BikeType& type, float grips[2][3], float feet[2][3]) {
  // Grip points are fixed in the upper fork's axes, so the hands follow the steering.
  for (int side = 0; side < 2; ++side) body_point(bike.bodies[body_fork_upper], type.pose.grips[side], grips[side]);
  // A crashed rider's feet come straight from the simulated foot positions; otherwise
  // rider_foot_points supplies them.
  if (rider_crashed(bike)) {
    for (int side = 0; side < 2; ++side) memcpy(feet[side], bike.feet[side].position, sizeof feet[side]);
  } else {
    rider_foot_points(bike, feet);
  }
}

// Adapters with the hook signatures, registered by install_bike_graphics.
void hook_create(BikeState& bike, const char* rider, const char* head, const char* paint, const char* wheels) {
  create_bike_graphics(bike, rider, head, paint, wheels);
}

void hook_release(BikeState& bike) { free_bike_graphics(bike); }

}  // namespace

BikeBody part_body(BikePart part) { return part_sources[part].body; }

void install_bike_graphics() {
  g_bike_graphics_hooks.create = hook_create;
  g_bike_graphics_hooks.release = hook_release;
}

bool plate_colours(const char* info, float background[3], float foreground[3]) {
  // Both keys are read even when the first is found, so either may be given alone; the result is
  // true when at least one was read.
  bool b = read_colour(info, "[numberbackground:", background);
  bool f = read_colour(info, "[numberforeground:", foreground);
  return b || f;
}

void paint_number_plate(const char* number, const float background[3], const float foreground[3], unsigned char* rgb) {
  const Font& font = g_numbers_font;
  // Glyphs are 72% of the plate high (92.16 px); at most 8 characters are used, and one without a
  // glyph takes the default advance but paints nothing.
  float height = plate_size * 0.72f;
  float total = 0;
  int digits = 0;
  for (const char* c = number; c && *c && digits < 8; ++c, ++digits) {
    unsigned char ch = static_cast<unsigned char>(*c);
    total += (font.has_glyph[ch] ? font.advance[ch] : font_default_advance) * height;
  }
  // Long numbers are squeezed to fit the plate.
  float squeeze = total > plate_size * 0.9f ? plate_size * 0.9f / total : 1.0f;
  float left = (plate_size - total * squeeze) / 2;
  float top = (plate_size - height) / 2;
  for (int y = 0; y < plate_size; ++y)
    for (int x = 0; x < plate_size; ++x) {
      // Each pixel is sampled at its centre against every glyph's box; the boxes follow each other
      // along the pen, so a pixel lies in at most one.
      float coverage = 0;
      float pen = left;
      int k = 0;
      for (const char* c = number; c && *c && k < 8; ++c, ++k) {
        unsigned char ch = static_cast<unsigned char>(*c);
        float w = (font.has_glyph[ch] ? font.advance[ch] : font_default_advance) * height * squeeze;
        if (font.has_glyph[ch] && x + 0.5f >= pen && x + 0.5f < pen + w && y + 0.5f >= top && y + 0.5f < top + height) {
          const float* r = font.rect[ch];
          float s = r[0] + (x + 0.5f - pen) / w * (r[2] - r[0]);
          float t = r[1] + (y + 0.5f - top) / height * (r[3] - r[1]);
          coverage = glyph_coverage(font.pixels, s, t);
        }
        pen += w;
      }
      unsigned char* out = rgb + 3 * (size_t(y) * plate_size + size_t(x));
      for (int c = 0; c < 3; ++c) {
        // Coverage blends linearly from background to foreground; with colours in 0..1 the rounded
        // value stays in 0..255.
        float v = background[c] + (foreground[c] - background[c]) * coverage;
        out[c] = static_cast<unsigned char>(lroundf(v * 255));
      }
    }
}

// Order: the texture's variant, the type's own model, then the class's shared one. No name gives
// none.
Model* load_part_model(const char* model_name, const char* bike_class, const char* texture_name) {
  if (!model_name || !model_name[0]) return nullptr;
  Model* model = load_variant(model_name, texture_name);
  if (model) return model;
  model = get_model(model_name);
  if (model) return model;
  char shared[name_bytes];
  if (class_model_name(model_name, bike_class, shared, sizeof shared)) model = get_model(shared);
  return model;
}

void create_bike_graphics(BikeState& bike, const char* rider_texture, const char* head_texture,
                          const char* bike_texture, const char* wheel_texture) {
  // Out-of-range slots are ignored; the old plate is freed and the entry zeroed before it is
  // filled again.
  if (bike.slot < 0 || bike.slot >= bike_slot_count) return;
  BikeGraphics& g = g_bike_graphics[bike.slot];
  free_bike_graphics(bike);
  memset(&g, 0, sizeof g);
  g.type = bike.bike_type;
  const BikeType& type = bike_types[g.type];
  // Indexed by BikeTextureSet, so the order must stay set_bike, set_rider, set_head, set_wheels.
  const char* names[bike_texture_set_count] = {
      chosen(bike_texture) ? bike_texture : type.files[file_bike_texture],
      chosen(rider_texture) ? rider_texture : type.files[file_rider_texture],
      chosen(head_texture) ? head_texture : type.files[file_head_texture],
      chosen(wheel_texture) ? wheel_texture : type.files[file_wheel_texture]};
  // Gear that goes with the paint, when the rider chose none.
  char gear[2][name_bytes];
  const char* gear_suffix[2] = {"_gear.png", "_helmet.png"};
  for (int k = 0; k < 2; ++k) {
    bool given = k == 0 ? chosen(rider_texture) : chosen(head_texture);
    // With paint "@paint/red.png" and no chosen gear, "@paint/red_gear.png" and
    // "@paint/red_helmet.png" replace the rider and helmet textures when they exist.
    if (!given && replace_extension(names[set_bike], gear_suffix[k], gear[k], name_bytes) && data_file_exists(gear[k]))
      names[k == 0 ? set_rider : set_head] = gear[k];
  }
  // Until GL has been probed no texture is loaded or uploaded; models still load, the plate keeps
  // its default colours and g.plate stays 0.
  bool gl = g_gl_caps.probed;
  if (gl)
    for (int s = 0; s < bike_texture_set_count; ++s) load_maps(g.textures[s], names[s]);
  for (int p = 0; p < bike_part_count; ++p)
    g.parts[p] = load_part_model(type.files[part_sources[p].file], type.bike_class,
                                 names[part_sources[p].textures]);
  // The number plate: white with black digits unless the paint says otherwise.
  float background[3] = {1, 1, 1}, foreground[3] = {0, 0, 0};
  if (gl && g.textures[set_bike].texture)
    plate_colours(texture_info(g.textures[set_bike].texture), background, foreground);
  memcpy(g.plate_background, background, sizeof background);
  memcpy(g.plate_foreground, foreground, sizeof foreground);
  if (gl) {
    // A static buffer keeps 48 KB off the stack.
    static unsigned char pixels[plate_size * plate_size * 3];
    paint_number_plate(bike.number_text, background, foreground, pixels);
    g.plate = upload_texture(pixels, plate_size, plate_size, 3, 8);
  }
  // Set last: draw_bike draws nothing for the slot until here.
  g.made = true;
}

void free_bike_graphics(BikeState& bike) {
  if (bike.slot < 0 || bike.slot >= bike_slot_count) return;
  BikeGraphics& g = g_bike_graphics[bike.slot];
  // Only the plate is owned by the slot; it is deleted only when GL has been probed.
  if (g.plate && g_gl_caps.probed) delete_uploaded_texture(g.plate);
  // Models and textures stay in their tables until a purge.
  memset(&g, 0, sizeof g);
}

void draw_bike(int slot, bool viewed, const float eye[3], float opacity) {
  if (slot < 0 || slot >= bike_slot_count) return;
  BikeState& bike = g_bikes[slot];
  BikeGraphics& g = g_bike_graphics[slot];
  // Also returns for opacity 0, negative or NaN.
  if (!bike.occupied || !g.made || !(opacity > 0)) return;
  const BikeType& type = bike_types[g.type];
  bool hide_rider = viewed && g_settings.hide_rider.chosen == 1;

  // The caller's GL state comes back with glPopAttrib at the end.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Opacity goes into both the material and the current colour, so lit and unlit drawing blend the
  // same way with SRC_ALPHA.
  const float diffuse[4] = {1, 1, 1, opacity};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glColor4f(1, 1, 1, opacity);
  DrawState state{};
  state.bound[0] = state.bound[1] = state.bound[2] = ~0u;

  // The rider's bone pose.
  float rider_p[3], rider_R[9];
  // The rider's bones: bind pose from the type, world joints from the rider body's pose and the
  // grips and feet, and bones from the two; pose points into `bones`, which lives through both
  // passes.
  body_pose(bike.bodies[body_rider], rider_p, rider_R);
  RiderJoints bind, world;
  rider_bind_pose(type, bind);
  float grips[2][3], pegs[2][3];
  limb_targets(bike, type, grips, pegs);
  rider_world_joints(type, rider_p, rider_R, grips, pegs, world);
  RiderBones bones;
  rider_bones(bind, world, rider_p, rider_R, bones);
  ModelBones pose{rider_bone_count, &bones.centres[0][0], &bones.translations[0][0], &bones.rotations[0][0]};

  for (int reflective = 0; reflective < 2; ++reflective) {
    if (reflective) {
      // The reflection pass runs only with reflections on and a sky environment texture, unlit and
      // added on top with ONE, ONE blending.
      if (!g_options.reflections || !g_lighting.sky_env) break;
      glDisable(GL_LIGHTING);
      glBlendFunc(GL_ONE, GL_ONE);
    }
    for (int p = 0; p < bike_part_count; ++p) {
      Model* model = g.parts[p];
      if (!model) continue;
      // In the rider's own view the eye is inside the helmet: the body
      // without torso and head stands in for the whole rider.
      if (p == drawn_rider_first_person && !(viewed && !hide_rider)) continue;
      bool rider_part = p == drawn_head || p == drawn_rider || p == drawn_rider_plate;
      if (rider_part && hide_rider) continue;
      if (viewed && (p == drawn_head || p == drawn_rider_plate)) continue;
      if (viewed && p == drawn_rider && g.parts[drawn_rider_first_person]) continue;
      if (reflective && !model_has_reflections(model)) continue;
      const BikeTextureMaps& maps = g.textures[part_sources[p].textures];
      // Reflections use the sky environment texture, plates the painted plate, every other part
      // its set's main texture.
      unsigned texture = reflective ? g_lighting.sky_env : is_plate(p) ? g.plate : maps.texture;
      choose_maps(state, maps, texture, reflective != 0);
      // The rider is skinned with the bone pose already in world axes: identity placement at the
      // origin, with rider_p as the reference.
      if (p == drawn_rider || p == drawn_rider_first_person) {
        // Skinned in world axes.
        ModelView view;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float origin[3] = {0, 0, 0};
        model_view(origin, identity, eye, view);
        view.reference = rider_p;
        if (reflective)
          draw_model_reflections(model, view, &pose);
        else
          draw_model(model, view, &pose);
        continue;
      }
      // Every other part is placed by its body's current pose matrix.
      float position[3], R[9], m[16];
      body_pose(bike.bodies[part_sources[p].body], position, R);
      gl_matrix(position, R, m);
      ModelView view;
      model_view(position, R, eye, view);
      glPushMatrix();
      glMultMatrixf(m);
      if (reflective)
        draw_model_reflections(model, view, nullptr);
      else
        draw_model(model, view, nullptr);
      glPopMatrix();
    }
  }
  // choose_maps leaves a shader program in use; the fixed pipeline is restored here.
  use_program(program_fixed);
  // At verbose level 2 and up, yellow cubes mark wheel contacts with depth above 0, twice as large
  // in the rider's own view.
  if (g_options.verbose >= 2) {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 0, 1);
    const WheelContact* contacts[2] = {&bike.front_contact, &bike.rear_contact};
    for (int k = 0; k < 2; ++k)
      if (contacts[k]->depth > 0) draw_cube(contacts[k]->position, viewed ? 0.25f : 0.125f);
  }
  glPopAttrib();
  // Drops the texture left bound by the last part.
  glBindTexture(GL_TEXTURE_2D, 0);
}
