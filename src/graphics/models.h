// Triangle models read from ".jm" files: meshes with materials and optional
// bone weights, the table that loads each file once and drops the models a
// new track no longer uses, level-of-detail chains, skinning, the lit and
// reflective passes, and the POV-Ray "mesh2" export.
#pragma once
#include <cstddef>
#include <cstdint>

struct Stream;

constexpr int max_model_bones = 32;           // the vertex stage's bone uniforms
constexpr int max_mesh_elements = 1 << 24;    // vertices or triangles per mesh
constexpr int max_lod_exponent = 30;          // "_lod1" ... "_lod30"

struct Mesh {
  const char* name;  // the file name (shared by all meshes of a file, owned by the model)
  Mesh* next;
  bool reflective;       // shininess -1
  unsigned display_list;  // 0: drawn from the arrays
  bool list_tried;        // the list was compiled (or could not be)
  int vertex_count, triangle_count;
  int bone_count;  // 0 for rigid meshes
  float colour[3];
  float alpha;
  float shininess;  // -1 reflective, -2 self-coloured
  float* positions;  // 3 per vertex, live
  float* normals;
  float* bind_positions;  // skinned meshes only: as read
  float* bind_normals;
  float* bind_tangents;
  float* texcoords;  // 2 per vertex, v already 1 - v
  float* env_texcoords;  // reflective meshes: environment coordinates of the last draw
  float* tangents;   // 3 per vertex
  float* weights;    // skinned meshes only: 4 per vertex, summing to 1
  int* bone_indices;  // 4 per vertex
  float* bone_indices_gl;  // the same as floats for the vertex stage
  bool live_is_bind;  // the live arrays hold the bind pose
  uint32_t* triangles;  // 3 per triangle
};

struct Model {
  Mesh* meshes;
  char* name;
  int generation;
  float lod_factor;  // 0 for the model itself, 2^k for "_lodk"
  Model* lod;        // next lower detail, increasing factor
};

// Bones of a pose: centres (3 floats each), translations (3) and rotations
// (9, row-major). A vertex bound to bone b lands at R_b (p - c_b) + t_b.
struct ModelBones {
  int count;
  const float* centres;
  const float* translations;
  const float* rotations;
};

// Where a model is drawn from: the eye in the model's own coordinates, the
// rotation (row-major) from model axes to camera axes (the reflections' map),
// and the point the level-of-detail distance is measured to (model
// coordinates; none means the origin).
struct ModelView {
  float eye[3];
  float rotation[9];
  const float* reference;
};

// What the reader reports besides failure (tests read it; the game shows it).
struct ModelReadReport {
  int degenerate_triangles;
  int excess_weight_warnings;
};

// Parses ".jm" text. None for a malformed file (the reason goes to `reason`
// when given). Warnings are shown with show_message. No GL work is done.
Model* parse_model(const char* bytes, size_t length, const char* name, ModelReadReport* report = nullptr,
                   const char** reason = nullptr);
// Frees a model, its meshes (and their display lists) and its LOD chain.
void free_model(Model* model);

// Per-vertex tangents from positions and texture coordinates.
void compute_tangents(Mesh& mesh);

// The table: by name (exact, then ignoring case with a warning), else loaded
// with its "_lodk" variants; none when the file can't be read.
Model* get_model(const char* name);
// A new track load begins: requested models get this generation.
void begin_model_generation();
int model_generation();
// all = false deletes models of neither generation 0 nor the current one.
void purge_models(bool all);
int loaded_model_count();

// The variant used at distance d with LOD scale s and bias b.
const Model* choose_lod(const Model* model, float distance, float scale, float bias);
// The "_lodk" exponent of a path that starts with the stem (the name without
// its extension); 0 when it is not one (no digits, k outside 1 ... 30).
int lod_exponent(const char* path, const char* stem, size_t stem_length);

// Skinning on the CPU from the bind copies into the live arrays; with a bone
// count other than the mesh's the live arrays get the bind pose.
void skin_mesh(Mesh& mesh, const ModelBones* bones);

// The lit pass (meshes in order until the first reflective one) and the
// reflective pass, both after choosing the level of detail. Bones may be none.
void draw_model(Model* model, const ModelView& view, const ModelBones* bones);
void draw_model_reflections(Model* model, const ModelView& view, const ModelBones* bones);
bool model_has_reflections(const Model* model);
// One mesh without material changes.
void draw_mesh_plain(Mesh& mesh);

// POV-Ray "mesh2" text; several meshes are wrapped in a union.
void export_pov(const Model* model, Stream* stream);
