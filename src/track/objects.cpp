#include "track/objects.h"

#include <cmath>
#include <cstring>

#include "base/intern.h"
#include "base/messages.h"
#include "base/vector.h"
#include "track/terrain.h"
#include "track/track_media.h"

namespace {

// Only the statues exist so far (the starting gate's pieces); the other
// object kinds come with the rest of the track objects.
Vector<Statue> g_statues;

const char* name_or_none(const char* name) {
  return name && name[0] && strcmp(name, "null") != 0 ? intern(name) : nullptr;
}

}  // namespace

void create_track_objects() {
  free_track_objects();
  vector_init(g_statues);
}

void create_runtime_billboards() {}
void load_flaggers(const char*) {}
bool read_billboard(Stream*) { return false; }
bool read_statue(Stream*) { return false; }
void bucket_statues() {}
void load_decals(Terrain&, const char*) {}

void rest_statue_on_ground(const Terrain& terrain, Statue& s) {
  s.y = terrain_height(terrain, s.x, s.z) + s.height_offset;
  float a = s.turn;
  float (&m)[3][3] = s.orientation;
  if (a >= 3.25f) {
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    memcpy(m, identity, sizeof m);
    s.facing_distance = exp2f(a);
    return;
  }
  s.facing_distance = 0;
  float up[3] = {0, 1, 0};
  if (a > -6.2831853f) {
    float h = terrain_height(terrain, s.x, s.z);
    up[0] = -(terrain_height(terrain, s.x + 1, s.z) - h);
    up[2] = -(terrain_height(terrain, s.x, s.z + 1) - h);
    float n = sqrtf(up[0] * up[0] + 1 + up[2] * up[2]);
    up[0] /= n, up[1] = 1 / n, up[2] /= n;
  }
  float x[3] = {cosf(a), 0, -sinf(a)};
  // z = x cross up, then x again from up and z so the rows stay orthonormal.
  float z[3] = {x[1] * up[2] - x[2] * up[1], x[2] * up[0] - x[0] * up[2], x[0] * up[1] - x[1] * up[0]};
  float zn = sqrtf(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (float& v : z) v /= zn;
  float x2[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
  for (int k = 0; k < 3; ++k) m[0][k] = x2[k], m[1][k] = up[k], m[2][k] = z[k];
}

int add_statue(float x, float height_offset, float z, float turn, const char* model, const char* texture,
               const char* shape) {
  Statue s = {};
  s.model = name_or_none(model);
  s.texture = name_or_none(texture);
  s.shape_name = name_or_none(shape);
  s.x = x, s.z = z, s.height_offset = height_offset, s.turn = turn;
  s.last_contact_tic = -1;
  if (s.texture) s.texture_id = load_track_texture(s.texture);
  rest_statue_on_ground(g_terrain, s);
  if (!vector_append(g_statues, s)) return -1;
  return g_statues.count - 1;
}

int statue_count() { return g_statues.count; }
Statue* statue_at(int k) { return vector_at(g_statues, k); }
const char* statue_model(int k) { return statue_at(k) ? statue_at(k)->model : nullptr; }
const char* statue_texture(int k) { return statue_at(k) ? statue_at(k)->texture : nullptr; }
const char* statue_shape(int k) { return statue_at(k) ? statue_at(k)->shape_name : nullptr; }

void statue_pose(const Statue& s, double position[3], double rotation[12]) {
  position[0] = s.x, position[1] = s.y, position[2] = s.z;
  // A statue that turns to face the eye collides unrotated.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      rotation[r * 4 + c] = s.facing_distance > 0 ? (r == c ? 1.0 : 0.0) : double(s.orientation[c][r]);
    rotation[r * 4 + 3] = 0;
  }
}

void free_track_objects() {
  vector_free(g_statues);
}
