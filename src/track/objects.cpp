/*
 * Holds the track's placed objects in g_objects (billboards, model statues, the start gate and lap
 * board props with their flaggers, and terrain decals) and reads and writes their text files. Each
 * reader scans records from a stream until one fails to scan. It clamps or skips bad values with a
 * warning, and adds each record through add_billboard or add_statue, which load the textures and
 * models and rest the object on g_terrain; statues are also filed into spatial buckets. Textures
 * are loaded once per interned name through a cache that free_track_objects empties.
 * first_file_billboard marks where saved billboards begin, so runtime slots and prop boards are
 * never written back. update_props moves and retextures the props from the race state.
 */
#include "track/objects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/intern.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/tic.h"
#include "data/files.h"
#include "data/scan.h"
#include "data/stream.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track_media.h"

// Lists are made by create_track_objects and released by free_track_objects.
TrackObjects g_objects;

namespace {

// Farther than any track reaches; keeps sums and bucket arithmetic finite.
constexpr float max_coordinate = 1e6f;
// Bounds on the size and aspect a file may give a board; values outside them are clamped, and
// decals outside them are rejected.
constexpr float max_billboard_size = 10000;
constexpr float max_aspect = 1000;

// A null pointer, an empty word and "null" all mean no name. Other names are interned, so they
// outlive the read buffer and compare by pointer.
const char* name_or_none(const char* name) {
  return name && name[0] && strcmp(name, "null") != 0 ? intern(name) : nullptr;
}

// The counterpart for writing: no name is written as "null", which name_or_none reads back as
// none.
const char* or_null(const char* name) { return name ? name : "null"; }

// Textures of this load by interned name: hundreds of objects share a few
// pictures, and without a GL context (tools, servers, the loading bench) the
// texture table keeps nothing, so each would be decoded again.
struct NamedTexture {
  const char* name;
  unsigned id;
};
// The cache is emptied in free_track_objects, so each track load starts fresh.
Vector<NamedTexture> g_loaded_textures;

unsigned object_texture(const char* name) {
  if (!name) return 0;
  name = intern(name);
  // Compares pointers, which is valid because every name was interned.
  for (int k = 0; k < g_loaded_textures.count; ++k)
    if (g_loaded_textures.data[k].name == name) return g_loaded_textures.data[k].id;
  // A failed load (id 0) is cached too, so a missing picture is not tried again during this load.
  NamedTexture t = {name, load_track_texture(name)};
  vector_append(g_loaded_textures, t);
  return t.id;
}

// A value the file gave, kept within [lo, hi]; not-a-number becomes fallback.
// Returns false when it had to change it.
bool clamp_value(float& v, float lo, float hi, float fallback) {
  if (std::isnan(v)) {
    v = fallback;
    return false;
  }
  if (v < lo) {
    v = lo;
    return false;
  }
  if (v > hi) {
    v = hi;
    return false;
  }
  return true;
}

bool clamp_position(float p[3]) {
  bool ok = true;
  // &= does not short-circuit, so all three coordinates are clamped even after one fails.
  for (int k = 0; k < 3; ++k) ok &= clamp_value(p[k], -max_coordinate, max_coordinate, 0);
  return ok;
}

// The "#rrggbb#" colour prefix of a billboard texture word: sets the colour
// and returns the name after it; without one returns the word unchanged.
const char* split_colour(const char* word, uint8_t colour[4]) {
  // Defaults to opaque white; only the three colour bytes are ever set from the prefix.
  colour[0] = colour[1] = colour[2] = colour[3] = 255;
  if (word[0] != '#') return word;
  char* end = nullptr;
  // Parses hex digits up to a second '#': "#ff8000#cone.png" gives colour 255,128,0 and the name
  // "cone.png". Only the low 24 bits reach the colour.
  unsigned long v = strtoul(word + 1, &end, 16);
  // No digits, or no closing '#', leaves the word whole as the name.
  if (end == word + 1 || *end != '#') return word;
  colour[0] = uint8_t(v >> 16), colour[1] = uint8_t(v >> 8), colour[2] = uint8_t(v);
  return end + 1;
}

// Strips the extension (a dot after the last slash) and adds suffix. When the stem ends in
// "-repeat", also builds the name with that ending moved after the kind: "rock-repeat.png" with
// "_norm.png" gives "rock-repeat_norm.png" and "rock_norm-repeat.png".
void replace_names(const char* from, const char* suffix, const char* repeat_suffix, std::string& out,
                   std::string& repeat_out) {
  std::string name = from;
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
  out = stem + suffix;
  repeat_out.clear();
  size_t dash = stem.rfind("-repeat");
  if (dash != std::string::npos && dash + 7 == stem.size()) {
    size_t last = stem.find_last_of('-');
    repeat_out = stem.substr(0, last) + repeat_suffix;
  }
}

// A statue's normal or specular map ("_norm" / "_spec"): beside the texture,
// else beside the model; the first that loads.
unsigned load_statue_map(const char* texture, const char* model, const char* kind) {
  const char* extensions[3] = {".seq", ".png", ".ppm"};
  for (const char* base : {texture, model}) {
    if (!base) continue;
    for (const char* ext : extensions) {
      std::string plain, repeat;
      replace_names(base, (std::string(kind) + ext).c_str(), (std::string(kind) + "-repeat" + ext).c_str(), plain,
                    repeat);
      // When a repeat name exists, it is the only one tried for that base and extension.
      const std::string& name = repeat.empty() ? plain : repeat;
      unsigned id = object_texture(name.c_str());
      if (id) return id;
    }
  }
  return 0;
}

void free_statue(Statue& s) {
  release(s.bones);
  // Cleared so that set_statue_bones allocates again on next use.
  s.bones = nullptr;
  s.bone_count = 0;
}

// Adds the index to every bucket that the statue's square (centre plus or minus radius) overlaps.
// Buckets are stored row by row in z, with statue_bucket_side cells per row, and sized by the
// current g_terrain extent.
void bucket_statue(int index) {
  const Statue& s = g_objects.statues.data[index];
  int x0, x1, z0, z1;
  statue_bucket_span(s.x, s.radius, g_terrain.extent, &x0, &x1);
  statue_bucket_span(s.z, s.radius, g_terrain.extent, &z0, &z1);
  for (int j = z0; j <= z1; ++j)
    for (int i = x0; i <= x1; ++i) vector_append(g_objects.buckets[j * statue_bucket_side + i], index);
}

// The leading space skips white space. The scanner takes the buffer size after the %1023s target.
bool read_word(Stream* s, char* word, int size) { return scan(s, " %1023s", word, size) == 1; }

// A billboard whose texture word is read next; -1 when the word is missing.
int read_board(Stream* s, const float p[3], float size, float aspect, unsigned* texture, const char** name) {
  char word[1024];
  if (!read_word(s, word, sizeof word)) return -1;
  // add_billboard reads any colour prefix, loads the texture and rests the board on the ground;
  // its slot is the index of both the board and its name.
  int slot = add_billboard(p[0], p[1], p[2], size, aspect, word);
  if (slot < 0) return -1;
  *texture = g_objects.billboards.data[slot].texture;
  *name = g_objects.billboard_names.data[slot];
  return slot;
}

// Further texture words of a board.
bool read_textures(Stream* s, unsigned* textures, const char** names, int count) {
  char word[1024];
  for (int k = 0; k < count; ++k) {
    if (!read_word(s, word, sizeof word)) return false;
    uint8_t colour[4];
    // The colour prefix of later words is read and discarded; only the first word's colour reaches
    // the board.
    names[k] = name_or_none(split_colour(word, colour));
    textures[k] = object_texture(names[k]);
  }
  return true;
}

void show_board(int slot, unsigned texture, int64_t tic) {
  // Does nothing when vector_at yields no board, or when the board already shows this texture, so
  // an animation is not restarted on every frame.
  Billboard* b = vector_at(g_objects.billboards, slot);
  if (!b || b->texture == texture) return;
  restart_track_animation(b->texture, texture, tic);
  b->texture = texture;
}

template <typename Read>
auto read_bytes(const void* bytes, size_t count, Read read) {
  return read_from_bytes(bytes, count, read);
}

}  // namespace

// Frees first, so that calling it for a new track does not leak, then leaves every list empty and
// ready for appends.
void create_track_objects() {
  free_track_objects();
  vector_init(g_objects.billboards);
  vector_init(g_objects.billboard_names);
  vector_init(g_objects.billboard_order);
  vector_init(g_objects.statues);
  for (Vector<int>& b : g_objects.buckets) vector_init(b);
  vector_init(g_objects.flaggers);
  vector_init(g_objects.decals);
}

// Appends placeholder boards (size 1, aspect 1, white, no name) for use at run time. Without a
// name, write_billboards skips them.
void create_runtime_billboards() {
  for (int k = 0; k < runtime_billboard_slots; ++k) {
    Billboard b = {};
    b.size = 1, b.aspect = 1;
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    const char* none = nullptr;
    if (!vector_append(g_objects.billboards, b)) break;
    if (!vector_append(g_objects.billboard_names, none)) {
      // Removes the board again when its name cannot be appended, keeping the two lists the same
      // length.
      --g_objects.billboards.count;
      break;
    }
  }
  // Saved billboards start after these slots.
  g_objects.first_file_billboard = g_objects.billboards.count;
}

// Releases each statue's bones before the list, empties the texture cache, and sets both prop
// boards to -1, so update_props leaves them alone until load_flaggers sets them.
void free_track_objects() {
  for (Vector<int>& b : g_objects.buckets) vector_free(b);
  for (int k = 0; k < g_objects.statues.count; ++k) free_statue(g_objects.statues.data[k]);
  vector_free(g_objects.statues);
  vector_free(g_objects.billboards);
  vector_free(g_objects.billboard_names);
  vector_free(g_objects.billboard_order);
  vector_free(g_objects.flaggers);
  vector_free(g_objects.decals);
  vector_free(g_loaded_textures);
  g_objects.first_file_billboard = 0;
  g_objects.gate = {};
  g_objects.gate.billboard = -1;
  g_objects.lap_board = {};
  g_objects.lap_board.billboard = -1;
  memset(g_objects.gate_alert, 0, sizeof g_objects.gate_alert);
}

// --- Billboards -------------------------------------------------------------------

int add_billboard(float x, float height_offset, float z, float size, float aspect, const char* word) {
  Billboard b = {};
  const char* name = name_or_none(split_colour(word ? word : "", b.colour));
  b.x = x, b.z = z, b.height_offset = height_offset;
  b.size = size, b.aspect = aspect;
  b.texture = object_texture(name);
  rest_on_ground(g_terrain, b);
  if (!vector_append(g_objects.billboards, b)) return -1;
  if (!vector_append(g_objects.billboard_names, name)) {
    --g_objects.billboards.count;
    return -1;
  }
  return g_objects.billboards.count - 1;
}

// Reads "[ x h z ] size aspect word". Returns false only when the record does not scan, which ends
// the reading. Bad values are clamped and the board is still added: a not-a-number size becomes 1.
bool read_billboard(Stream* s) {
  float p[3], size, aspect;
  char word[1024];
  if (scan(s, "[ %f %f %f ] %f %f %1023s ", &p[0], &p[1], &p[2], &size, &aspect, word, int(sizeof word)) != 6)
    return false;
  if (!clamp_position(p)) show_message("billboards warning: bad position\n");
  bool ok = clamp_value(size, 0, max_billboard_size, 1);
  ok &= clamp_value(aspect, 0, max_aspect, 1);
  if (!ok) show_message("billboards warning: bad size\n");
  add_billboard(p[0], p[1], p[2], size, aspect, word);
  return true;
}

// Counts the records scanned, including any that add_billboard failed to keep.
int read_billboards_bytes(const void* bytes, size_t count) {
  return read_bytes(bytes, count, [](Stream* s) {
    int n = 0;
    while (read_billboard(s)) ++n;
    return n;
  });
}

// Writes the reader's format for each named board from first_file_billboard on. The colour prefix
// is written only when the board is not white, and alpha is never written.
void write_billboards(Stream* s) {
  for (int k = g_objects.first_file_billboard; k < g_objects.billboards.count; ++k) {
    const char* name = g_objects.billboard_names.data[k];
    if (!name) continue;
    const Billboard& b = g_objects.billboards.data[k];
    print(s, "[%f %f %f] %f %f ", double(b.x), double(b.height_offset), double(b.z), double(b.size),
          double(b.aspect));
    if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255)
      print(s, "%s\n", name);
    else
      print(s, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2], name);
  }
}

int billboard_count() { return g_objects.billboards.count; }
Billboard* billboard_slots() { return g_objects.billboards.data; }

// Must run again whenever the terrain or height_offset changes, since y is not kept in step by
// itself.
void rest_on_ground(const Terrain& terrain, Billboard& b) { b.y = terrain_height(terrain, b.x, b.z) + b.height_offset; }

// --- Statues ----------------------------------------------------------------------

void orthonormalise_rows(float m[3][3]) {
  float* up = m[1];
  float n = sqrtf(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  if (!(n > 1e-12f) || !std::isfinite(n)) {
    up[0] = 0, up[1] = 1, up[2] = 0;
  } else {
    for (int k = 0; k < 3; ++k) up[k] /= n;
  }
  float* x = m[0];
  float d = x[0] * up[0] + x[1] * up[1] + x[2] * up[2];
  for (int k = 0; k < 3; ++k) x[k] -= d * up[k];
  n = sqrtf(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  if (!(n > 1e-6f) || !std::isfinite(n)) {
    // x along up (or missing): any direction across up will do.
    float t[3] = {1, 0, 0};
    // When up lies close to x, z is used as the seed, so the projection stays far from zero
    // length.
    if (fabsf(up[0]) > 0.9f) t[0] = 0, t[2] = 1;
    d = t[0] * up[0] + t[1] * up[1] + t[2] * up[2];
    for (int k = 0; k < 3; ++k) x[k] = t[k] - d * up[k];
    n = sqrtf(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  }
  for (int k = 0; k < 3; ++k) x[k] /= n;
  float* z = m[2];
  z[0] = x[1] * up[2] - x[2] * up[1];
  z[1] = x[2] * up[0] - x[0] * up[2];
  z[2] = x[0] * up[1] - x[1] * up[0];
}

// A turn of 3.25 or more marks a statue that faces the eye: identity rotation, and the returned
// facing distance is 2 raised to the turn, capped at max_facing_exponent. Otherwise the turn is a
// yaw, and the function returns 0. Above -2π, the up row also takes the terrain slope over one
// unit in x and z, so the statue leans with the ground; flat ground leaves up at (0,1,0).
float statue_orientation(const Terrain& terrain, float x, float z, float a, float m[3][3]) {
  if (a >= 3.25f) {
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    memcpy(m, identity, sizeof identity);
    return exp2f(fminf(a, max_facing_exponent));
  }
  m[0][0] = cosf(a), m[0][1] = 0, m[0][2] = -sinf(a);
  m[1][0] = 0, m[1][1] = 1, m[1][2] = 0;
  if (a > -6.2831853f) {
    float h = terrain_height(terrain, x, z);
    m[1][0] = -(terrain_height(terrain, x + 1, z) - h);
    m[1][2] = -(terrain_height(terrain, x, z + 1) - h);
  }
  orthonormalise_rows(m);
  return 0;
}

// Both the height and the tilt depend on the terrain under the statue, so both are recomputed
// together.
void rest_on_ground(const Terrain& terrain, Statue& s) {
  s.y = terrain_height(terrain, s.x, s.z) + s.height_offset;
  s.facing_distance = statue_orientation(terrain, s.x, s.z, s.turn, s.orientation);
}

// Loading the model also gives the radius that the buckets use. Normal and specular maps are
// looked up only while track shaders are active. Returns the new index, or -1 when the list cannot
// grow.
int add_statue(float x, float height_offset, float z, float turn, const char* model, const char* texture,
               const char* shape) {
  Statue s = {};
  s.model = name_or_none(model);
  s.texture = name_or_none(texture);
  s.shape_name = name_or_none(shape);
  s.x = x, s.z = z, s.height_offset = height_offset;
  s.turn = std::isfinite(turn) ? turn : 0;
  s.last_contact_tic = -1;
  if (s.model) s.model_data = load_track_model(s.model, &s.radius);
  s.texture_id = object_texture(s.texture);
  if (track_shaders_active()) {
    s.normal_map = load_statue_map(s.texture, s.model, "_norm");
    s.specular_map = load_statue_map(s.texture, s.model, "_spec");
  }
  rest_on_ground(g_terrain, s);
  if (!vector_append(g_objects.statues, s)) return -1;
  int index = g_objects.statues.count - 1;
  // Filed after the append, so the bucket holds the statue's real index.
  bucket_statue(index);
  return index;
}

// Reads "[ x h z ] turn model texture shape". Records that scan are added and marked from_file, so
// write_statues saves them; statues added by other code stay unsaved.
bool read_statue(Stream* s) {
  float p[3], turn;
  char model[1024], texture[1024], shape[1024];
  if (scan(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &p[0], &p[1], &p[2], &turn, model, int(sizeof model),
           texture, int(sizeof texture), shape, int(sizeof shape)) != 7)
    return false;
  if (!clamp_position(p)) show_message("statues warning: bad position\n");
  if (!std::isfinite(turn)) {
    show_message("statues warning: bad turn\n");
    turn = 0;
  }
  int k = add_statue(p[0], p[1], p[2], turn, model, texture, shape);
  if (k >= 0) g_objects.statues.data[k].from_file = true;
  return true;
}

int read_statues_bytes(const void* bytes, size_t count) {
  return read_bytes(bytes, count, [](Stream* s) {
    int n = 0;
    while (read_statue(s)) ++n;
    return n;
  });
}

// Writes only statues read from the file, in the same record format. Missing names are written as
// "null".
void write_statues(Stream* s) {
  for (int k = 0; k < g_objects.statues.count; ++k) {
    const Statue& t = g_objects.statues.data[k];
    if (!t.from_file) continue;
    print(s, "[%f %f %f] %f %s %s %s\n", double(t.x), double(t.height_offset), double(t.z), double(t.turn),
          or_null(t.model), or_null(t.texture), or_null(t.shape_name));
  }
}

// The bones block holds 15 floats for each of max_statue_bones slots, as three arrays: centres (3
// floats each) at offset 0, translations (3) at 3×max, and rotations (9) at 6×max. It is allocated
// once and reused; a count of 0 frees it.
bool set_statue_bones(int statue, int count, const float* centres, const float* translations,
                      const float* rotations) {
  Statue* s = statue_at(statue);
  if (!s || count < 0 || count > max_statue_bones) return false;
  if (count == 0) {
    free_statue(*s);
    return true;
  }
  if (!s->bones) s->bones = static_cast<float*>(allocate(sizeof(float) * 15 * max_statue_bones));
  if (!s->bones) return false;
  s->bone_count = count;
  memcpy(s->bones, centres, sizeof(float) * 3 * size_t(count));
  memcpy(s->bones + 3 * max_statue_bones, translations, sizeof(float) * 3 * size_t(count));
  memcpy(s->bones + 6 * max_statue_bones, rotations, sizeof(float) * 9 * size_t(count));
  return true;
}

// Maps the middle three quarters of the terrain, [extent/8, 7·extent/8], onto the bucket cells;
// coordinates outside it fall into the edge cells. For example, x = extent/2 gives 0.375 × 4/3 =
// 0.5 of the side, the middle cell.
void statue_bucket_span(float c, float r, float extent, int* first, int* last) {
  auto cell = [extent](float v) {
    double f = (double(v) / double(extent) - 0.125) * (4.0 / 3.0) * statue_bucket_side;
    // Not-a-number and huge values land at the edges instead of converting badly.
    if (!(f >= 0)) return 0;
    if (f >= statue_bucket_side - 1) return statue_bucket_side - 1;
    return int(floor(f));
  };
  // An extent that is zero, negative or not a number puts everything in cell 0.
  if (!(extent > 0)) {
    *first = *last = 0;
    return;
  }
  // A negative or not-a-number radius counts as 0.
  if (!(r >= 0)) r = 0;
  *first = cell(c - r);
  *last = cell(c + r);
  if (*last < *first) *last = *first;
}

void bucket_statues() {
  // Setting each count to 0 keeps the buckets' storage for refiling, for example after the terrain
  // extent changes.
  for (Vector<int>& b : g_objects.buckets) b.count = 0;
  for (int k = 0; k < g_objects.statues.count; ++k) bucket_statue(k);
}

int statue_count() { return g_objects.statues.count; }
Statue* statue_at(int k) { return vector_at(g_objects.statues, k); }
const char* statue_model(int k) { return statue_at(k) ? statue_at(k)->model : nullptr; }
const char* statue_texture(int k) { return statue_at(k) ? statue_at(k)->texture : nullptr; }
const char* statue_shape(int k) { return statue_at(k) ? statue_at(k)->shape_name : nullptr; }

// Rotation is written as a 3×4 row-major matrix with a zero fourth column. Entry [r][c] is
// orientation[c][r], so the statue's axes become the columns.
void statue_pose(const Statue& s, double position[3], double rotation[12]) {
  position[0] = s.x, position[1] = s.y, position[2] = s.z;
  // A statue that turns to face the eye collides unrotated.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      rotation[r * 4 + c] = s.facing_distance > 0 ? (r == c ? 1.0 : 0.0) : double(s.orientation[c][r]);
    rotation[r * 4 + 3] = 0;
  }
}

// --- Start gate, lap board, flaggers ----------------------------------------------

void read_flaggers(Stream* s, int checkpoints) {
  StartGateBoard& g = g_objects.gate;
  float v[9];
  if (scan(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
           &v[8]) != 9)
    return;
  // Bitwise & so that every clamp runs.
  bool ok = clamp_position(v) & clamp_position(v + 3);
  ok &= clamp_value(v[6], 0, max_billboard_size, 1) & clamp_value(v[7], 0, max_aspect, 1);
  ok &= clamp_value(v[8], -1e6f, 1e6f, 0);
  if (!ok) show_message("flaggers warning: bad start gate\n");
  memcpy(g.from, v, sizeof g.from);
  memcpy(g.to, v + 3, sizeof g.to);
  g.size = v[6], g.aspect = v[7], g.drop_time = v[8];
  // The gate board starts at the from position, showing its first texture.
  int slot = read_board(s, g.from, g.size, g.aspect, &g.textures[0], &g.names[0]);
  if (slot < 0) return;
  g.billboard = slot;
  if (!read_textures(s, g.textures + 1, g.names + 1, 4)) return;

  LapBoard& l = g_objects.lap_board;
  if (scan(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return;
  ok = clamp_position(v) & clamp_value(v[3], 0, max_billboard_size, 1) & clamp_value(v[4], 0, max_aspect, 1);
  if (!ok) show_message("flaggers warning: bad lap board\n");
  memcpy(l.position, v, sizeof l.position);
  l.size = v[3], l.aspect = v[4];
  slot = read_board(s, l.position, l.size, l.aspect, &l.textures[0], &l.names[0]);
  if (slot < 0) return;
  l.billboard = slot;
  if (!read_textures(s, l.textures + 1, l.names + 1, 3)) return;

  for (;;) {
    Flagger f = {};
    int gates[4];
    if (scan(s, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &gates[0], &gates[1],
             &gates[2], &gates[3]) != 9)
      return;
    ok = clamp_position(v) & clamp_value(v[3], 0, max_billboard_size, 1) & clamp_value(v[4], 0, max_aspect, 1);
    if (!ok) show_message("flaggers warning: bad flagger\n");
    for (int k = 0; k < 4; ++k) {
      // Gate numbers are kept within [-1, checkpoints-1], where -1 means none: with 10
      // checkpoints, 12 becomes 9. With no checkpoints, every gate becomes -1.
      int c = gates[k] < -1 ? -1 : gates[k] > checkpoints - 1 ? checkpoints - 1 : gates[k];
      if (c != gates[k]) show_messagef("flaggers warning: gate %d clamped to %d\n", gates[k], c);
      f.gates[k] = c;
    }
    memcpy(f.position, v, sizeof f.position);
    f.size = v[3], f.aspect = v[4];
    f.billboard = read_board(s, f.position, f.size, f.aspect, &f.textures[0], &f.names[0]);
    if (f.billboard < 0) return;
    if (!read_textures(s, f.textures + 1, f.names + 1, 1)) return;
    if (!vector_append(g_objects.flaggers, f)) return;
  }
}

void read_flaggers_bytes(const void* bytes, size_t count, int checkpoints) {
  read_bytes(bytes, count, [checkpoints](Stream* s) {
    read_flaggers(s, checkpoints);
    return 0;
  });
}

// Afterwards, every board present so far, including the prop boards just added, is left out of
// write_billboards.
void load_flaggers(const char* track_dir) {
  std::string name = std::string("@") + track_dir + "/flaggers";
  Stream* s = open_data(name.c_str(), "rb");
  if (s) {
    read_flaggers(s, checkpoint_count());
    close_data(s);
  }
  g_objects.first_file_billboard = g_objects.billboards.count;
}

// Returns the fraction of the way from from to to. The slide starts one second after the start
// second: with start 10 and drop 0.5, t = 11.25 gives 0.5.
float gate_travel(double t, double start, float drop_time) {
  double from = start + 1;
  // Without a drop time the gate steps down instead of sliding.
  if (!(drop_time > 0)) return t >= from ? 1.0f : 0.0f;
  double m = (t - from) / double(drop_time);
  return float(m < 0 ? 0 : m > 1 ? 1 : m);
}

StartGatePicture gate_picture(double t, double s, float drop_time) {
  if (t < s + 0.1) return gate_before;
  if (t < s + 0.4) return gate_shortly_before;
  if (t < s + 1) return gate_just_before;
  double drop = drop_time > 0 ? double(drop_time) : 0;
  if (t >= s + drop + 1) return gate_after;
  return gate_dropping;
}

LapBoardPicture lap_board_picture(int g, int first, int normal, int laps, int halfway) {
  // An untimed track has no laps to show.
  if (normal <= 0) return lap_normal;
  // k is the lap the leader is on, from g gates passed. With first 10 and normal 8: g = 9 gives 1,
  // and g = 17 gives 2. int64_t keeps g + 1 from overflowing.
  int64_t k = int64_t(g) + 1 < first ? 0 : (int64_t(g) - first + 1) / normal + 1;
  if (k >= laps) return lap_finished;
  // With 3 laps, k = 2 shows the last-lap picture, and k = 3 shows finished.
  if (laps == k + 1) return lap_last;
  if (k == halfway) return lap_halfway;
  return lap_normal;
}

void update_props(const PropsState& p) {
  StartGateBoard& g = g_objects.gate;
  if (g.billboard >= 0 && g.billboard < g_objects.billboards.count) {
    // The start second is the start tic in seconds, rounded down; the gate's timing counts from
    // it.
    double start = floor(double(p.start_tic) * seconds_per_tic);
    float m = gate_travel(p.race_seconds, start, g.drop_time);
    Billboard& b = g_objects.billboards.data[g.billboard];
    b.x = g.from[0] + m * (g.to[0] - g.from[0]);
    b.height_offset = g.from[1] + m * (g.to[1] - g.from[1]);
    b.z = g.from[2] + m * (g.to[2] - g.from[2]);
    rest_on_ground(g_terrain, b);
    show_board(g.billboard, g.textures[gate_picture(p.race_seconds, start, g.drop_time)], p.tic);
  }
  LapBoard& l = g_objects.lap_board;
  if (l.billboard >= 0) {
    LapBoardPicture k = lap_board_picture(p.leader_gates, first_lap_length(),
                                          normal_lap_length(), p.race_laps, p.halfway_lap);
    show_board(l.billboard, l.textures[k], p.tic);
  }
  // Rebuilt on each call from the fallen riders' gates; only gates 0..255 fit in the table.
  memset(g_objects.gate_alert, 0, sizeof g_objects.gate_alert);
  for (int k = 0; k < p.down_count; ++k)
    if (p.down_gates[k] >= 0 && p.down_gates[k] < 256) g_objects.gate_alert[p.down_gates[k]] = true;
  for (int k = 0; k < g_objects.flaggers.count; ++k) {
    const Flagger& f = g_objects.flaggers.data[k];
    bool alert = false;
    // A flagger shows its second texture while any of its gates has a fallen rider.
    for (int gate : f.gates) alert |= gate >= 0 && gate < 256 && g_objects.gate_alert[gate];
    show_board(f.billboard, f.textures[alert ? 1 : 0], p.tic);
  }
}

// --- Decals -----------------------------------------------------------------------

void read_decals(Stream* s, Terrain& terrain) {
  for (;;) {
    DecalRecord d = {};
    char word[1024];
    if (scan(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect, word, int(sizeof word)) != 6)
      return;
    float p[3] = {d.x, 0, d.z};
    if (!clamp_position(p) || !std::isfinite(d.angle)) {
      show_message("decals warning: bad position\n");
      continue;
    }
    if (!(d.size > 0 && d.size <= max_billboard_size && d.aspect > 0 && d.aspect <= max_aspect)) {
      show_message("decals warning: bad size\n");
      continue;
    }
    // Interned, so that write_decals can still use the name after the read buffer is gone.
    d.texture = intern(word);
    d.renderer_index = add_track_decal(terrain, d.texture, d.x, d.z, d.angle, d.size, d.aspect);
    // With a renderer, a decal whose picture is missing is dropped.
    if (d.renderer_index < 0 && g_track_media.add_decal) continue;
    if (!vector_append(g_objects.decals, d)) return;
  }
}

// Returns how many decals this call added.
int read_decals_bytes(const void* bytes, size_t count, Terrain& terrain) {
  int before = g_objects.decals.count;
  read_bytes(bytes, count, [&terrain](Stream* s) {
    read_decals(s, terrain);
    return 0;
  });
  return g_objects.decals.count - before;
}

void load_decals(Terrain& terrain, const char* track_dir) {
  std::string name = std::string("@") + track_dir + "/decals";
  Stream* s = open_data(name.c_str(), "rb");
  if (!s) return;
  read_decals(s, terrain);
  close_data(s);
}

// Writes the same record format that read_decals reads.
void write_decals(Stream* s) {
  for (int k = 0; k < g_objects.decals.count; ++k) {
    const DecalRecord& d = g_objects.decals.data[k];
    print(s, "[%f %f] %f %f %f %s\n", double(d.x), double(d.z), double(d.angle), double(d.size), double(d.aspect),
          d.texture);
  }
}

// --- Saving -----------------------------------------------------------------------

namespace {

// Succeeds only when both the open and the close succeed; either failure reports the file's name.
bool save_file(const char* track_dir, const char* file, void (*write)(Stream*)) {
  std::string name = std::string("@") + track_dir + "/" + file;
  Stream* s = open_replacing(name.c_str());
  if (s) {
    write(s);
    if (close_data(s)) return true;
  }
  show_messagef("Can't open '%s'\n", file);
  return false;
}

}  // namespace

bool save_billboards(const char* track_dir) { return save_file(track_dir, "billboards", write_billboards); }
bool save_statues(const char* track_dir) { return save_file(track_dir, "statues", write_statues); }
bool save_decals(const char* track_dir) { return save_file(track_dir, "decals", write_decals); }
