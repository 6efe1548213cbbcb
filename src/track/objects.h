// Track objects: billboards, statues (models placed on the terrain, the
// starting gate pieces among them), flaggers and decals.
#pragma once

struct Stream;
struct Terrain;

// A model placed on the terrain, optionally solid.
struct Statue {
  const char* model;    // interned names; none for "null"
  const char* texture;
  const char* shape_name;
  unsigned texture_id;
  float x, y, z;
  float height_offset;
  float turn;
  // Rows are the statue's own x, up and z axes in world coordinates.
  float orientation[3][3];
  float facing_distance;
  int last_contact_tic;
};

// Empty object lists (room for 16 each) and empty 8 x 8 statue buckets.
void create_track_objects();
// The 2000 billboard slots kept for runtime use (no position, 1 x 1, no texture).
void create_runtime_billboards();
void load_flaggers(const char* track_dir);
// One entry of "billboards" / "statues"; false when it does not parse.
bool read_billboard(Stream* stream);
bool read_statue(Stream* stream);
// Places a statue at the terrain height at (x, z) plus the offset; loads its
// texture. Returns its index, or -1. The race gives solid statues their
// collision shapes.
int add_statue(float x, float height_offset, float z, float turn, const char* model, const char* texture,
               const char* shape);
// Recomputes a statue's height and orientation from the ground and its turn value.
void rest_statue_on_ground(const Terrain& terrain, Statue& statue);
// Enters every statue into the 8 x 8 buckets.
void bucket_statues();
int statue_count();
Statue* statue_at(int statue);
// The files a statue is made of, or none.
const char* statue_model(int statue);
const char* statue_texture(int statue);
const char* statue_shape(int statue);
// The statue's pose as ODE takes it: position and a 3 x 4 rotation.
void statue_pose(const Statue& statue, double position[3], double rotation[12]);
// Reads "decals" and enters every decal.
void load_decals(Terrain& terrain, const char* track_dir);
// Frees every object list, the buckets and the statues' buffers.
void free_track_objects();
