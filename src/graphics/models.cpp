/*
 * Parses text mesh models, caches them by name, and draws them with GL. Three forms are read: a
 * bare legacy mesh, and "JM1" or "JM2" files that may carry bone weights. parse_model reads each
 * mesh through read_mesh_body, which checks every value, drops bad triangles, computes tangents
 * and keeps bind-pose copies of skinned meshes. get_model finds or loads a model and links its
 * "_lodk" variants in order of lod_factor. draw_model and draw_model_reflections pick a variant by
 * eye distance, pose each mesh on the CPU or in shaders, and draw it. begin_model_generation
 * followed by purge_models frees the models not requested since.
 */
#include "graphics/models.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "base/vector.h"
#include "data/files.h"
#include "data/scan.h"
#include "data/stream.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/gl_functions.h"
#include "graphics/shaders.h"
#include "platform/log.h"
#include "track/lighting.h"

namespace {

// Vertex values beyond this are taken as a corrupt file (and would overflow
// the tangent and degeneracy arithmetic).
constexpr float max_vertex_value = 1e6f;

// Every model loaded by get_model; each one owns its chain of variants through lod. generation is
// the counter that get_model stamps on each model it returns.
struct ModelTable {
  Vector<Model*> models;
  int generation;
};

ModelTable g_models;

template <typename T>
T* new_array(size_t count) {
  // A count of zero still allocates one element.
  return static_cast<T*>(allocate_or_die(sizeof(T) * (count ? count : 1)));
}

void free_mesh(Mesh* m) {
  // The display list is deleted only when g_gl_caps.probed is set.
  if (m->display_list && g_gl_caps.probed) glDeleteLists(m->display_list, 1);
  release(m->positions);
  release(m->normals);
  release(m->bind_positions);
  release(m->bind_normals);
  release(m->bind_tangents);
  release(m->texcoords);
  release(m->env_texcoords);
  release(m->tangents);
  release(m->weights);
  release(m->bone_indices);
  release(m->bone_indices_gl);
  release(m->triangles);
  release(m);
}

void free_meshes(Mesh* m) {
  while (m) {
    Mesh* next = m->next;
    free_mesh(m);
    m = next;
  }
}

// Keeps the four largest positive weights of a vertex; true when a fifth
// positive weight had to be given up.
bool keep_weights(const float* given, int count, float w[4], int b[4]) {
  // Example: given {0.5, 0.2, 0.1, 0.3, 0.05}. The first four fill the slots, and 0.05 is not
  // above the smallest kept (0.1), so it is dropped and lost is set. The sum is 1.1, so 0.5
  // becomes about 0.455.
  bool lost = false;
  for (int k = 0; k < 4; ++k) w[k] = 0, b[k] = 0;
  for (int j = 0; j < count; ++j) {
    float x = given[j];
    if (!(x > 0)) continue;
    int smallest = 0;
    for (int k = 1; k < 4; ++k)
      if (w[k] < w[smallest]) smallest = k;
    // The smallest slot is only positive once all four are filled, so any further positive weight
    // always costs one weight: either itself or the smallest kept one.
    if (w[smallest] > 0) {
      lost = true;
      // A weight below every kept one is the one given up.
      if (x <= w[smallest]) continue;
    }
    w[smallest] = x;
    b[smallest] = j;
  }
  float sum = w[0] + w[1] + w[2] + w[3];
  if (sum > 0 && std::isfinite(sum)) {
    for (int k = 0; k < 4; ++k) w[k] /= sum;
  } else {
    // There is no positive weight, or the sum is not finite. Each slot then gives a quarter to
    // bone 0, which binds the vertex wholly to bone 0.
    for (int k = 0; k < 4; ++k) w[k] = 0.25f, b[k] = 0;
  }
  return lost;
}

bool triangle_degenerate(const float* p, const uint32_t* t) {
  const float* a = p + 3 * t[0];
  const float* b = p + 3 * t[1];
  const float* c = p + 3 * t[2];
  double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  double x = e1[1] * e2[2] - e1[2] * e2[1];
  double y = e1[2] * e2[0] - e1[0] * e2[2];
  double z = e1[0] * e2[1] - e1[1] * e2[0];
  // Edges are taken in double so nearly equal floats do not cancel. The squared cross product is
  // four times the squared area, so this rejects triangles with an area below 2^-41.
  return x * x + y * y + z * z < std::ldexp(1.0, -80);
}

// A value is accepted only if it is finite and within ±max_vertex_value.
bool finite_value(float v) { return std::isfinite(v) && fabsf(v) <= max_vertex_value; }

// Reads one mesh body after its header. False for a malformed vertex or triangle.
bool read_mesh_body(Stream* s, Mesh* m, int bones, ModelReadReport& report, const char** reason) {
  // The caller has already checked both counts with count_fits and linked the mesh, so arrays
  // allocated here before a failure are freed with the model.
  int V = m->vertex_count, T = m->triangle_count;
  m->positions = new_array<float>(size_t(V) * 3);
  m->normals = new_array<float>(size_t(V) * 3);
  m->texcoords = new_array<float>(size_t(V) * 2);
  m->tangents = new_array<float>(size_t(V) * 3);
  // parse_model keeps bones between 0 and max_model_bones, so given cannot overflow.
  float given[max_model_bones];
  bool warned = false;
  if (bones > 0) {
    m->weights = new_array<float>(size_t(V) * 4);
    m->bone_indices = new_array<int>(size_t(V) * 4);
    m->bone_indices_gl = new_array<float>(size_t(V) * 4);
  }
  for (int v = 0; v < V; ++v) {
    float* p = m->positions + 3 * v;
    float* n = m->normals + 3 * v;
    float* uv = m->texcoords + 2 * v;
    if (scan(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &uv[0], &uv[1]) != 8) {
      *reason = "bad vertex";
      return false;
    }
    const float values[8] = {p[0], p[1], p[2], n[0], n[1], n[2], uv[0], uv[1]};
    for (float x : values)
      if (!finite_value(x)) {
        *reason = "vertex value out of range";
        return false;
      }
    // v is stored flipped; compute_tangents takes its handedness from this.
    uv[1] = 1 - uv[1];
    for (int j = 0; j < bones; ++j) {
      if (scan(s, "%f", &given[j]) != 1 || !std::isfinite(given[j])) {
        *reason = "bad bone weight";
        return false;
      }
    }
    if (bones > 0) {
      int b[4];
      // The warning and the report's count are raised at most once per mesh, not once per vertex.
      if (keep_weights(given, bones, m->weights + 4 * v, b) && !warned) {
        warned = true;
        ++report.excess_weight_warnings;
        show_messagef("Warning: vertex with more than 4 bone influences in '%.900s'", m->name);
      }
      for (int k = 0; k < 4; ++k) {
        m->bone_indices[4 * v + k] = b[k];
        // A float copy of the indices, passed as a texture-coordinate array on unit 3 by
        // draw_arrays.
        m->bone_indices_gl[4 * v + k] = float(b[k]);
      }
    }
  }
  m->triangles = new_array<uint32_t>(size_t(T) * 3);
  int kept = 0;
  for (int t = 0; t < T; ++t) {
    int i[3];
    if (scan(s, "%d %d %d", &i[0], &i[1], &i[2]) != 3) {
      *reason = "bad triangle";
      return false;
    }
    // Triangles are compacted in place: each one is written at slot kept, and a rejected one is
    // overwritten by the next.
    uint32_t* out = m->triangles + 3 * kept;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      if (i[k] < 0 || i[k] >= V) inside = false;
      out[k] = uint32_t(i[k]);
    }
    // Short-circuiting means triangle_degenerate only runs on in-range indices. Out-of-range or
    // degenerate triangles are counted and dropped rather than failing the file.
    if (!inside || triangle_degenerate(m->positions, out)) {
      ++report.degenerate_triangles;
      continue;
    }
    ++kept;
  }
  // The count shrinks to the kept triangles, while the storage stays sized for T.
  m->triangle_count = kept;
  compute_tangents(*m);
  // The bind copies are taken after the tangents, so skin_mesh can always re-skin from them or
  // restore them. live_is_bind records that the live arrays still equal them.
  if (bones > 0) {
    size_t n3 = size_t(V) * 3;
    m->bind_positions = new_array<float>(n3);
    m->bind_normals = new_array<float>(n3);
    m->bind_tangents = new_array<float>(n3);
    memcpy(m->bind_positions, m->positions, n3 * sizeof(float));
    memcpy(m->bind_normals, m->normals, n3 * sizeof(float));
    memcpy(m->bind_tangents, m->tangents, n3 * sizeof(float));
    m->live_is_bind = true;
  }
  return true;
}

// Each number of a vertex or triangle takes at least two bytes, so counts
// beyond what the rest of the text can hold are refused before allocating.
bool count_fits(int count, int numbers_each, int64_t bytes_left) {
  if (count < 0 || count > max_mesh_elements) return false;
  // Arithmetic is in int64. The +1 allows a last number with no separator after it. Example: 100
  // vertices × 8 numbers × 2 bytes = 1600, refused when only 1500 bytes remain.
  return int64_t(count) * numbers_each * 2 <= bytes_left + 1;
}

Mesh* new_mesh(const char* name) {
  Mesh* m = static_cast<Mesh*>(allocate_or_die(sizeof(Mesh)));
  // Zeroing leaves every array and next null, display_list 0 and list_tried false. The name is
  // shared with the model, and free_mesh does not release it.
  memset(m, 0, sizeof *m);
  m->name = name;
  return m;
}

float length3(const float* v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A unit vector perpendicular to n (any when n is zero).
void perpendicular(const float* n, float* out) {
  float ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
  float axis[3] = {0, 0, 0};
  // Crossing with the axis of n's smallest component keeps the result far from zero. Example: n =
  // (0,0,1) picks x and gives (0,1,0).
  axis[ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2] = 1;
  out[0] = n[1] * axis[2] - n[2] * axis[1];
  out[1] = n[2] * axis[0] - n[0] * axis[2];
  out[2] = n[0] * axis[1] - n[1] * axis[0];
  float l = length3(out);
  if (!(l > 0) || !std::isfinite(l)) {
    out[0] = 1, out[1] = 0, out[2] = 0;
    return;
  }
  for (int k = 0; k < 3; ++k) out[k] /= l;
}

void free_model_only(Model* model) {
  free_meshes(model->meshes);
  release(model->name);
  release(model);
}

Model* load_model_file(const char* name) {
  // The stream is opened only to test that the file exists; the text is then read whole by
  // file_to_string.
  Stream* s = open_data(name, "rb");
  if (!s) return nullptr;
  close_data(s);
  char* text = file_to_string(name);
  if (!text) return nullptr;
  Model* model = parse_model(text, strlen(text), name);
  release(text);
  return model;
}

void insert_lod(Model* model, Model* variant) {
  Model** at = &model->lod;
  while (*at && (*at)->lod_factor <= variant->lod_factor) at = &(*at)->lod;
  variant->lod = *at;
  *at = variant;
}

// The "_lodk" files beside a data-tree model.
void load_lod_chain(Model* model, const char* name) {
  // name + 1 skips the leading "@". Example: "@bikes/r1.jm" gives path "bikes/r1.jm" and a stem of
  // 8 characters, "bikes/r1". A dot before the last slash is not an extension.
  const char* path = name + 1;
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  size_t stem = dot && (!slash || dot > slash) ? size_t(dot - path) : strlen(path);
  for (const char* const* entry = file_index(); entry && *entry; ++entry) {
    int k = lod_exponent(*entry, path, stem);
    if (k == 0) continue;
    char file[1024];
    int n = snprintf(file, sizeof file, "@%s", *entry);
    if (n <= 0 || n >= int(sizeof file)) continue;
    size_t len = strlen(file);
    // The ".gz" suffix of an index entry is dropped before loading.
    if (len > 3 && strcmp(file + len - 3, ".gz") == 0) file[len - 3] = 0;
    Model* variant = load_model_file(file);
    if (!variant) continue;
    variant->generation = model->generation;
    // Example: "bikes/r1_lod2.jm" gives k = 2 and lod_factor 4.
    variant->lod_factor = ldexpf(1, k);
    insert_lod(model, variant);
  }
}

bool use_shaders() { return g_gl_caps.shaders_active; }

void count_stats(const Mesh& m) {
  g_frame.stats.model_vertices += m.vertex_count;
  g_frame.stats.model_triangles += m.triangle_count;
}

// Selects the client texture unit (when that function exists), then enables the unit's coordinate
// array with data, or disables it for null.
void client_texcoords(int unit, int size, const float* data) {
  if (g_gl.ClientActiveTextureARB) g_gl.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
  if (data) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(size, GL_FLOAT, 0, data);
  } else {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void draw_arrays(Mesh& m, const float* texcoords, bool skinned_in_shader) {
  // Units 1–3 carry tangents, weights and bone indices only when shaders are active and client
  // units can be selected. With shader skinning, the bind arrays are sent and the vertex stage
  // applies the bones.
  bool extra = use_shaders() && g_gl.ClientActiveTextureARB;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, skinned_in_shader ? m.bind_positions : m.positions);
  glNormalPointer(GL_FLOAT, 0, skinned_in_shader ? m.bind_normals : m.normals);
  client_texcoords(0, 2, texcoords);
  if (extra) {
    client_texcoords(1, 3, skinned_in_shader ? m.bind_tangents : m.tangents);
    client_texcoords(2, 4, skinned_in_shader ? m.weights : nullptr);
    client_texcoords(3, 4, skinned_in_shader ? m.bone_indices_gl : nullptr);
  }
  glDrawElements(GL_TRIANGLES, m.triangle_count * 3, GL_UNSIGNED_INT, m.triangles);
  if (extra) {
    // Units 3 to 1 are disabled and unit 0 is reselected, so the final disable below turns off
    // unit 0's array.
    for (int unit = 3; unit >= 1; --unit) client_texcoords(unit, 2, nullptr);
    g_gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Sends no weights or bone indices, so draw_mesh uses it only for meshes not skinned in the
// shader.
void draw_immediate(Mesh& m, const float* texcoords) {
  bool extra = use_shaders() && g_gl.MultiTexCoord3fARB;
  glBegin(GL_TRIANGLES);
  for (int t = 0; t < m.triangle_count * 3; ++t) {
    uint32_t v = m.triangles[t];
    glNormal3fv(m.normals + 3 * v);
    glTexCoord2fv(texcoords + 2 * v);
    if (extra) {
      const float* tg = m.tangents + 3 * v;
      g_gl.MultiTexCoord3fARB(GL_TEXTURE1_ARB, tg[0], tg[1], tg[2]);
    }
    glVertex3fv(m.positions + 3 * v);
  }
  glEnd();
}

// Rigid, non-reflective meshes are compiled once; skinned meshes change every
// draw and reflective ones take new environment coordinates every draw.
bool wants_list(const Mesh& m) { return m.bone_count == 0 && !m.reflective; }

void draw_mesh(Mesh& m, const float* texcoords, bool skinned_in_shader) {
  count_stats(m);
  // The list is compiled once, on the first draw of a rigid, non-reflective mesh. list_tried stops
  // retries when glGenLists returns 0. GL_COMPILE records without drawing and copies the array
  // contents into the list, so the call below still draws.
  if (!skinned_in_shader && wants_list(m) && !m.list_tried) {
    m.list_tried = true;
    unsigned list = glGenLists(1);
    if (list) {
      glNewList(list, GL_COMPILE);
      draw_arrays(m, m.texcoords, false);
      glEndList();
      m.display_list = list;
    }
  }
  // The list holds m.texcoords, so it is used only when those same coordinates are asked for.
  if (m.display_list && !skinned_in_shader && texcoords == m.texcoords) {
    glCallList(m.display_list);
  } else if (g_options.no_vertex_arrays && !skinned_in_shader) {
    draw_immediate(m, texcoords);
  } else {
    draw_arrays(m, texcoords, skinned_in_shader);
  }
}

// Skins a mesh for one draw; true when the vertex stage does it.
bool pose_mesh(Mesh& m, const ModelBones* bones) {
  if (m.bone_count == 0) return false;
  bool matching = bones && bones->count == m.bone_count;
  // When the pose does not match, the mesh is drawn from its live arrays with no bones set, so
  // those arrays are first restored to the bind pose if CPU skinning had changed them.
  if (use_shaders()) {
    // A pose that does not match the mesh draws its bind pose.
    if (matching)
      set_bones(g_programs, bones->count, bones->centres, bones->translations, bones->rotations);
    else
      set_bones(g_programs, 0, nullptr, nullptr, nullptr);
    if (!m.live_is_bind) skin_mesh(m, nullptr);
    return matching;
  }
  // Without shaders the live arrays are skinned on the CPU; skin_mesh restores the bind pose for a
  // missing or mismatched pose.
  skin_mesh(m, bones);
  return false;
}

void unpose_mesh(const Mesh& m, bool in_shader) {
  // Bones are cleared after a shader-skinned draw, so the next draw does not use this pose.
  if (in_shader) set_bones(g_programs, 0, nullptr, nullptr, nullptr);
  (void)m;
}

float clamp1(float v) { return v < -1 ? -1 : v > 1 ? 1 : v; }

}  // namespace

int lod_exponent(const char* path, const char* stem, size_t stem_length) {
  // The stem is compared without case, but "_lod" must match exactly. Example: "Bikes/R1_lod3.jm"
  // against stem "bikes/r1" gives 3. "_lod0", a missing digit, or no "." after the digits gives 0.
  // Checking the limit at each digit keeps k from overflowing.
  if (strncasecmp(path, stem, stem_length) != 0) return 0;
  const char* p = path + stem_length;
  if (strncmp(p, "_lod", 4) != 0) return 0;
  p += 4;
  if (*p < '0' || *p > '9') return 0;
  long k = 0;
  while (*p >= '0' && *p <= '9') {
    k = k * 10 + (*p - '0');
    if (k > max_lod_exponent) return 0;
    ++p;
  }
  // The variant must be a model file of its own ("x_lod2.jm", possibly ".gz").
  if (*p != '.') return 0;
  return k >= 1 ? int(k) : 0;
}

Model* parse_model(const char* bytes, size_t length, const char* name, ModelReadReport* report_out,
                   const char** reason_out) {
  ModelReadReport report{};
  // "no meshes" stands unless a later check names another reason. The report is passed out on
  // failure as well as on success.
  const char* reason = "no meshes";
  const char* shown = name ? name : "";
  Stream* s = open_memory_stream(bytes, length);
  if (!s) return nullptr;
  Model* model = static_cast<Model*>(allocate_or_die(sizeof(Model)));
  memset(model, 0, sizeof *model);
  size_t name_bytes = strlen(shown) + 1;
  model->name = static_cast<char*>(allocate_or_die(name_bytes));
  memcpy(model->name, shown, name_bytes);
  Mesh** tail = &model->meshes;
  bool failed = false;
  int64_t total = int64_t(length);

  int version = 0;
  while (peek_char(s) == ' ' || peek_char(s) == '\t' || peek_char(s) == '\r' || peek_char(s) == '\n') read_char(s);
  if (peek_char(s) == 'J') {
    // Text that starts with 'J' must be "JM1" or "JM2"; anything else fails as an unknown version.
    if (scan(s, "JM%d", &version) != 1 || (version != 1 && version != 2)) {
      reason = "unknown version";
      failed = true;
    }
  }
  if (!failed && version == 0) {
    // A single legacy mesh.
    Mesh* m = new_mesh(model->name);
    m->colour[0] = m->colour[1] = m->colour[2] = 1;
    m->alpha = 1;
    m->shininess = 32;
    *tail = m;
    int V, T;
    if (scan(s, "%d %d", &V, &T) != 2) {
      reason = "bad header";
      failed = true;
    } else if (!count_fits(V, 8, total - s->position) || !count_fits(T, 3, total - s->position)) {
      reason = "vertex or triangle count out of range";
      failed = true;
    } else {
      m->vertex_count = V;
      m->triangle_count = T;
      failed = !read_mesh_body(s, m, 0, report, &reason);
    }
  } else if (!failed) {
    int bones = 0;
    if (version == 2) {
      char skeleton[1024];
      if (scan(s, "%d %1023s", &bones, skeleton, int(sizeof skeleton)) != 2) {
        reason = "bad skeleton line";
        failed = true;
      } else if (bones < 0 || bones > max_model_bones) {
        reason = "bone count out of range";
        failed = true;
      }
    }
    while (!failed) {
      float sh, second, r, g, b;
      int V, T;
      // The mesh list ends at the first line that does not scan seven values. Anything after it is
      // ignored rather than failing the file.
      if (scan(s, "%f %f %f %f %f %d %d", &sh, &second, &r, &g, &b, &V, &T) != 7) break;
      if (!count_fits(V, 8 + bones, total - s->position) || !count_fits(T, 3, total - s->position)) {
        reason = "vertex or triangle count out of range";
        failed = true;
        break;
      }
      Mesh* m = new_mesh(model->name);
      *tail = m;
      tail = &m->next;
      m->shininess = sh;
      // A shininess of -1 marks a reflective mesh. For any negative shininess, the second number
      // is the alpha; draw_model treats -2 as self-coloured.
      m->reflective = sh == -1;
      m->alpha = sh < 0 ? second : 1;
      m->colour[0] = r, m->colour[1] = g, m->colour[2] = b;
      m->vertex_count = V;
      m->triangle_count = T;
      m->bone_count = bones;
      failed = !read_mesh_body(s, m, bones, report, &reason);
    }
  }
  close_data(s);
  // A JM file whose first mesh line does not scan has no meshes and fails with "no meshes".
  if (!failed && !model->meshes) failed = true;
  if (failed) {
    free_model_only(model);
    if (reason_out) *reason_out = reason;
    if (report_out) *report_out = report;
    return nullptr;
  }
  if (report.degenerate_triangles > 0)
    show_messagef("%d degenerate triangles deleted in %.100s", report.degenerate_triangles, shown);
  if (report_out) *report_out = report;
  return model;
}

void free_model(Model* model) {
  while (model) {
    Model* next = model->lod;
    free_model_only(model);
    model = next;
  }
}

void compute_tangents(Mesh& m) {
  int V = m.vertex_count;
  memset(m.tangents, 0, sizeof(float) * 3 * size_t(V));
  // With a UV determinant below tiny, the longest edge scaled by tiny is used. It sets a direction
  // for vertices that no other triangle reaches, but is negligible beside real tangents after
  // summing.
  const double tiny = std::ldexp(1.0, -20);
  for (int t = 0; t < m.triangle_count; ++t) {
    const uint32_t* i = m.triangles + 3 * t;
    const float* p0 = m.positions + 3 * i[0];
    const float* p1 = m.positions + 3 * i[1];
    const float* p2 = m.positions + 3 * i[2];
    const float* t0 = m.texcoords + 2 * i[0];
    const float* t1 = m.texcoords + 2 * i[1];
    const float* t2 = m.texcoords + 2 * i[2];
    double e1[3], e2[3];
    for (int k = 0; k < 3; ++k) e1[k] = double(p1[k]) - p0[k], e2[k] = double(p2[k]) - p0[k];
    double du1 = double(t1[0]) - t0[0], dv1 = double(t1[1]) - t0[1];
    double du2 = double(t2[0]) - t0[0], dv2 = double(t2[1]) - t0[1];
    double det = du1 * dv2 - du2 * dv1;
    double tg[3];
    if (fabs(det) < tiny) {
      double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
      double l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
      const double* e = l1 >= l2 ? e1 : e2;
      for (int k = 0; k < 3; ++k) tg[k] = e[k] * tiny;
    } else {
      double bt[3];
      for (int k = 0; k < 3; ++k) {
        // Solves the edges against their UV differences for the direction in which u grows
        // (tangent) and in which v grows (bt).
        tg[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
        bt[k] = (e2[k] * du1 - e1[k] * du2) / det;
      }
      double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      double c[3] = {tg[1] * bt[2] - tg[2] * bt[1], tg[2] * bt[0] - tg[0] * bt[2], tg[0] * bt[1] - tg[1] * bt[0]};
      // v is stored flipped, so a plain (unmirrored) mapping gives a
      // left-handed frame; mirrored triangles turn their tangent round.
      if (c[0] * n[0] + c[1] * n[1] + c[2] * n[2] > 0)
        for (double& x : tg) x = -x;
    }
    // Unnormalised tangents are summed into each corner vertex and normalised per vertex below.
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m.tangents[3 * i[c] + k] += float(tg[k]);
  }
  for (int v = 0; v < V; ++v) {
    float* tg = m.tangents + 3 * v;
    float l = length3(tg);
    if (l > 0 && std::isfinite(l)) {
      for (int k = 0; k < 3; ++k) tg[k] /= l;
    } else {
      // No triangle gave a direction: any tangent of the surface will do.
      perpendicular(m.normals + 3 * v, tg);
    }
  }
}

Model* get_model(const char* name) {
  // Null or empty names return null. An exact match is preferred over a case-insensitive one, and
  // either hit refreshes the generation so purge_models keeps the model.
  if (!name || !name[0]) return nullptr;
  for (int k = 0; k < g_models.models.count; ++k) {
    Model* m = g_models.models.data[k];
    if (strcmp(m->name, name) == 0) {
      m->generation = g_models.generation;
      return m;
    }
  }
  for (int k = 0; k < g_models.models.count; ++k) {
    Model* m = g_models.models.data[k];
    if (strcasecmp(m->name, name) == 0) {
      show_messagef("Warning: case mismatch on '%.900s'", name);
      m->generation = g_models.generation;
      return m;
    }
  }
  Model* model = load_model_file(name);
  // A failed load is not cached, so it is tried again on the next call.
  if (!model) return nullptr;
  model->generation = g_models.generation;
  model->lod_factor = 0;
  // Only "@" names are data-tree models with variants. The base model's lod_factor of 0 keeps it
  // ahead of the chain.
  if (name[0] == '@') load_lod_chain(model, name);
  if (!g_models.models.data) vector_init(g_models.models);
  if (!vector_append(g_models.models, model)) {
    free_model(model);
    return nullptr;
  }
  return model;
}

void begin_model_generation() { ++g_models.generation; }
int model_generation() { return g_models.generation; }
int loaded_model_count() { return g_models.models.count; }

void purge_models(bool all) {
  // The loop runs backwards so vector_remove does not skip the element after each removal. Models
  // stamped with generation 0 or the current generation survive a partial purge; all = true frees
  // every model and the table.
  for (int k = g_models.models.count - 1; k >= 0; --k) {
    Model* m = g_models.models.data[k];
    if (!all && (m->generation == 0 || m->generation == g_models.generation)) continue;
    if (!all && g_options.verbose) log_printf("deleting model %.900s\n", m->name);
    free_model(m);
    vector_remove(g_models.models, k);
  }
  if (all) {
    release(g_models.models.data);
    g_models.models = Vector<Model*>{};
  }
}

const Model* choose_lod(const Model* model, float distance, float scale, float bias) {
  const Model* chosen = model;
  // Walks the chain in ascending order and stops at the first variant whose factor minus bias is
  // positive and above scale × distance. Example: factors 2 and 4, scale 1, bias 0, distance 3
  // gives the factor-2 variant; distance 1 gives the base. A variant whose factor minus bias is
  // not positive is always passed.
  for (const Model* v = model ? model->lod : nullptr; v; v = v->lod) {
    float f = v->lod_factor - bias;
    if (f > 0 && scale * distance < f) return chosen;
    chosen = v;
  }
  return chosen;
}

void skin_mesh(Mesh& m, const ModelBones* bones) {
  if (m.bone_count == 0 || !m.bind_positions) return;
  int V = m.vertex_count;
  // With a missing or mismatched pose, the live arrays return to the bind pose, copied only once
  // thanks to live_is_bind.
  if (!bones || bones->count != m.bone_count) {
    if (m.live_is_bind) return;
    memcpy(m.positions, m.bind_positions, sizeof(float) * 3 * size_t(V));
    memcpy(m.normals, m.bind_normals, sizeof(float) * 3 * size_t(V));
    memcpy(m.tangents, m.bind_tangents, sizeof(float) * 3 * size_t(V));
    m.live_is_bind = true;
    return;
  }
  m.live_is_bind = false;
  for (int v = 0; v < V; ++v) {
    const float* p = m.bind_positions + 3 * v;
    const float* n = m.bind_normals + 3 * v;
    const float* tg = m.bind_tangents + 3 * v;
    float op[3] = {0, 0, 0}, on[3] = {0, 0, 0}, ot[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      float w = m.weights[4 * v + k];
      if (w == 0) continue;
      int b = m.bone_indices[4 * v + k];
      const float* c = bones->centres + 3 * b;
      const float* t = bones->translations + 3 * b;
      const float* R = bones->rotations + 9 * b;
      float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
      for (int r = 0; r < 3; ++r) {
        // Each kept bone adds w × (R(p − c) + t). Normals and tangents are only rotated and are
        // not renormalised.
        op[r] += w * (R[3 * r] * d[0] + R[3 * r + 1] * d[1] + R[3 * r + 2] * d[2] + t[r]);
        on[r] += w * (R[3 * r] * n[0] + R[3 * r + 1] * n[1] + R[3 * r + 2] * n[2]);
        ot[r] += w * (R[3 * r] * tg[0] + R[3 * r + 1] * tg[1] + R[3 * r + 2] * tg[2]);
      }
    }
    memcpy(m.positions + 3 * v, op, sizeof op);
    memcpy(m.normals + 3 * v, on, sizeof on);
    memcpy(m.tangents + 3 * v, ot, sizeof ot);
  }
}

static const Model* lod_for(const Model* model, const ModelView& view) {
  const float* r = view.reference;
  // Distance is measured from the eye to the reference point, or to the origin when there is none.
  float d[3] = {view.eye[0] - (r ? r[0] : 0), view.eye[1] - (r ? r[1] : 0), view.eye[2] - (r ? r[2] : 0)};
  float distance = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return choose_lod(model, distance, float(g_options.lod_scale), float(g_options.lod_bias));
}

void draw_mesh_plain(Mesh& mesh) { draw_mesh(mesh, mesh.texcoords, false); }

void draw_model(Model* model, const ModelView& view, const ModelBones* bones) {
  if (!model) return;
  Model* chosen = const_cast<Model*>(lod_for(model, view));
  // The loop ends at the first reflective mesh, so only the meshes before it are drawn here.
  for (Mesh* m = chosen->meshes; m && !m->reflective; m = m->next) {
    bool self_coloured = m->shininess == -2;
    // A shininess of -2 lights the mesh by its colour alone, as LIGHT0's ambient with no diffuse
    // or specular. The lighting values are put back from g_lighting after the draw.
    if (self_coloured) {
      const float black[4] = {0, 0, 0, 1};
      const float colour[4] = {m->colour[0], m->colour[1], m->colour[2], 1};
      const float zero[4] = {0, 0, 0, 0};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, zero);
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    } else {
      const float specular[4] = {m->colour[0], m->colour[1], m->colour[2], m->alpha};
      // Shininess is clamped to 0.125 … 128.
      float shine = m->shininess > 0.125f ? m->shininess : 0.125f;
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shine > 128 ? 128 : shine);
    }
    bool in_shader = pose_mesh(*m, bones);
    draw_mesh(*m, m->texcoords, in_shader);
    unpose_mesh(*m, in_shader);
    if (self_coloured) {
      const TrackLighting& l = g_lighting;
      const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
      const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
      glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
      const float white[4] = {1, 1, 1, 1};
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    }
  }
}

bool model_has_reflections(const Model* model) {
  for (const Mesh* m = model ? model->meshes : nullptr; m; m = m->next)
    if (m->reflective) return true;
  return false;
}

void draw_model_reflections(Model* model, const ModelView& view, const ModelBones* bones) {
  if (!model) return;
  Model* chosen = const_cast<Model*>(lod_for(model, view));
  for (Mesh* m = chosen->meshes; m; m = m->next) {
    if (!m->reflective) continue;
    bool in_shader = pose_mesh(*m, bones);
    const float* texcoords = m->texcoords;
    // Without shaders, environment coordinates are computed here on every draw into a buffer
    // allocated on first use. The eye ray is reflected about the normal and turned by
    // view.rotation.
    if (!use_shaders()) {
      if (!m->env_texcoords) m->env_texcoords = new_array<float>(size_t(m->vertex_count) * 2);
      const float* R = view.rotation;
      for (int v = 0; v < m->vertex_count; ++v) {
        const float* p = m->positions + 3 * v;
        const float* n = m->normals + 3 * v;
        float e[3] = {p[0] - view.eye[0], p[1] - view.eye[1], p[2] - view.eye[2]};
        float dn = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
        float r[3] = {e[0] - 2 * dn * n[0], e[1] - 2 * dn * n[1], e[2] - 2 * dn * n[2]};
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = R[3 * k] * r[0] + R[3 * k + 1] * r[1] + R[3 * k + 2] * r[2];
        float* uv = m->env_texcoords + 2 * v;
        float l = length3(c);
        float h = sqrtf(c[0] * c[0] + c[2] * c[2]);
        if (!(l > 0) || !(h > 0) || !std::isfinite(l)) {
          // Straight up or down (or no direction): the centre of the map.
          uv[0] = uv[1] = 0.5f;
          continue;
        }
        // acos gives the angle from +y, 0 … π. The factor is 1/(2π), so the radius from the centre
        // reaches 0.5 at π. Example: a horizontal ray along +x gives an angle of π/2 and uv (0.75,
        // 0.5).
        float a = acosf(clamp1(c[1] / l)) * 0.15915494309189535f;
        uv[0] = c[0] / h * a + 0.5f;
        uv[1] = c[2] / h * a + 0.5f;
      }
      texcoords = m->env_texcoords;
    }
    // The colour is premultiplied by the mesh's alpha.
    glColor4f(m->alpha * m->colour[0], m->alpha * m->colour[1], m->alpha * m->colour[2], 1);
    draw_mesh(*m, texcoords, in_shader);
    unpose_mesh(*m, in_shader);
  }
}

// Writes count vectors of size 2 or 3 as a braced, comma-separated block headed by the count.
static void pov_vectors(Stream* s, const char* title, const float* v, int count, int size) {
  print(s, "\t%s {\n", title);
  print(s, "\t\t%d\n", count);
  for (int k = 0; k < count; ++k) {
    const char* comma = k + 1 < count ? "," : "";
    if (size == 3)
      print(s, "\t\t<%f,%f,%f>%s\n", double(v[3 * k]), double(v[3 * k + 1]), double(v[3 * k + 2]), comma);
    else
      print(s, "\t\t<%f,%f>%s\n", double(v[2 * k]), double(v[2 * k + 1]), comma);
  }
  print(s, "\t}\n");
}

void export_pov(const Model* model, Stream* s) {
  if (!model || !model->meshes) return;
  // Several meshes are wrapped in one union block. The live positions and the stored (flipped) v
  // are written as they are.
  bool several = model->meshes->next != nullptr;
  if (several) print(s, "union {\n");
  for (const Mesh* m = model->meshes; m; m = m->next) {
    print(s, "mesh2 {\n");
    pov_vectors(s, "vertex_vectors", m->positions, m->vertex_count, 3);
    pov_vectors(s, "normal_vectors", m->normals, m->vertex_count, 3);
    pov_vectors(s, "uv_vectors", m->texcoords, m->vertex_count, 2);
    print(s, "\tface_indices {\n");
    print(s, "\t\t%d\n", m->triangle_count);
    for (int t = 0; t < m->triangle_count; ++t) {
      const uint32_t* i = m->triangles + 3 * t;
      print(s, "\t\t<%d,%d,%d>%s\n", int(i[0]), int(i[1]), int(i[2]), t + 1 < m->triangle_count ? "," : "");
    }
    print(s, "\t}\n");
    print(s, "}\n");
  }
  if (several) print(s, "}\n");
}
