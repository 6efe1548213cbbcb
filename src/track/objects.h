// Track objects: billboards (the roost's runtime slots first), statues
// (models placed on the terrain, the starting gate pieces among them) with
// their spatial buckets, the start gate and lap board pictures, flaggers and
// decals; their files, readers and writers, and the per-frame props update.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/vector.h"
#include "track/billboard.h"

struct Model;
struct Stream;
struct Terrain;

constexpr int max_statue_bones = 32;
constexpr int statue_bucket_side = 8;
// 2^turn is the facing distance; beyond 2^30 ft nothing is nearer anyway.
constexpr float max_facing_exponent = 30;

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
  Model* model_data;     // the loaded model, or none (no graphics)
  float radius;          // the model's bounding radius about its origin
  unsigned normal_map, specular_map;
  bool from_file;        // read from "statues" (the writer saves these)
  // Bone pose set by scripts: 0 ... 32 bones; 15 floats each (centre,
  // translation, row-major rotation), owned by the statue.
  int bone_count;
  float* bones;
};

// The start gate picture: slides from `from` to `to` as the gate drops and
// changes its picture with the countdown.
enum StartGatePicture { gate_before, gate_shortly_before, gate_just_before, gate_dropping, gate_after };
struct StartGateBoard {
  int billboard;  // -1: the track has none
  float from[3], to[3];  // x, height offset, z
  float size, aspect, drop_time;
  unsigned textures[5];
  const char* names[5];
};

enum LapBoardPicture { lap_normal, lap_halfway, lap_last, lap_finished };
struct LapBoard {
  int billboard;  // -1: none
  float position[3];
  float size, aspect;
  unsigned textures[4];
  const char* names[4];
};

struct Flagger {
  int billboard;
  float position[3];
  float size, aspect;
  int gates[4];  // checkpoint numbers, -1 for none
  unsigned textures[2];  // normal, alert
  const char* names[2];
};

// A decal as read (the terrain renderer keeps what it draws).
struct DecalRecord {
  float x, z, angle, size, aspect;
  const char* texture;  // interned
  int renderer_index;   // -1 without a renderer
};

struct TrackObjects {
  Vector<Billboard> billboards;
  Vector<const char*> billboard_names;  // texture word per slot (interned), none for runtime slots
  Vector<int> billboard_order;          // the frame's draw order (auxiliary list)
  int first_file_billboard;             // the "billboards" file's slots start here
  Vector<Statue> statues;
  Vector<int> buckets[statue_bucket_side * statue_bucket_side];
  StartGateBoard gate;
  LapBoard lap_board;
  Vector<Flagger> flaggers;
  Vector<DecalRecord> decals;
  bool gate_alert[256];  // per checkpoint, rebuilt each frame
};

extern TrackObjects g_objects;

// Empty object lists (room for 16 each) and empty 8 x 8 statue buckets.
void create_track_objects();
// The 2000 billboard slots kept for runtime use (no position, 1 x 1, no texture).
void create_runtime_billboards();
// Frees every object list, the buckets and the statues' buffers.
void free_track_objects();

// add_billboard: the texture word may carry a "#rrggbb#" colour prefix.
// Returns the slot, or -1 when it could not be added.
int add_billboard(float x, float height_offset, float z, float size, float aspect, const char* texture_word);
// Places a statue at the terrain height at (x, z) plus the offset and loads
// its model, texture and maps. Returns its index, or -1.
int add_statue(float x, float height_offset, float z, float turn, const char* model, const char* texture,
               const char* shape);

// One entry of "billboards" / "statues"; false when it does not parse.
bool read_billboard(Stream* stream);
bool read_statue(Stream* stream);
// The whole "flaggers" file: start gate, lap board, then flaggers, until a
// part does not parse. Gate numbers are clamped to -1 ... checkpoints - 1.
void read_flaggers(Stream* stream, int checkpoint_count);
void load_flaggers(const char* track_dir);
// "decals" entries until one fails; each goes to the terrain renderer, and
// one whose texture cannot be loaded is dropped.
void read_decals(Stream* stream, Terrain& terrain);
void load_decals(Terrain& terrain, const char* track_dir);
// The same readers over bytes in memory (tests, fuzzing); they add to the
// current objects, so call create_track_objects first.
int read_billboards_bytes(const void* bytes, size_t count);
int read_statues_bytes(const void* bytes, size_t count);
void read_flaggers_bytes(const void* bytes, size_t count, int checkpoint_count);
int read_decals_bytes(const void* bytes, size_t count, Terrain& terrain);

// Writers (the editor): "@" + track dir + "/<file>" through a replacing
// stream; false with "Can't open '<file>'\n" when it cannot be written.
bool save_billboards(const char* track_dir);
bool save_statues(const char* track_dir);
bool save_decals(const char* track_dir);
void write_billboards(Stream* stream);
void write_statues(Stream* stream);
void write_decals(Stream* stream);

// Recomputes an object's height from the ground and its height offset, and a
// statue's orientation from its turn value (the editor and scripts call it
// after moving objects or changing the ground).
void rest_on_ground(const Terrain& terrain, Statue& statue);
void rest_on_ground(const Terrain& terrain, Billboard& billboard);
inline void rest_statue_on_ground(const Terrain& terrain, Statue& statue) { rest_on_ground(terrain, statue); }
// The orientation of a turn value on the ground at (x, z), rows orthonormal;
// returns the facing distance (0 when the statue does not turn to the eye).
float statue_orientation(const Terrain& terrain, float x, float z, float turn, float rows[3][3]);
// Makes three rows orthonormal, keeping the up row's direction first, then
// the x row's within the plane across it (Gram-Schmidt); z = x cross up.
void orthonormalise_rows(float rows[3][3]);
// Sets a statue's bone pose (0 bones clears it; counts above 32 are refused).
bool set_statue_bones(int statue, int count, const float* centres, const float* translations,
                      const float* rotations);

// The bucket cells an object at c with radius r covers along one axis.
void statue_bucket_span(float c, float r, float extent, int* first, int* last);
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

int billboard_count();
Billboard* billboard_slots();

// What the props update needs from the race, filled by the frame.
struct PropsState {
  int64_t tic;            // for restarting animations
  double race_seconds;    // the displayed race clock in seconds
  int start_tic;          // the gate drop tic
  int leader_gates;       // the leader's timing position
  int race_laps;          // 1000000 while not known
  int halfway_lap;
  const int* down_gates;  // checkpoint numbers where a rider is down
  int down_count;
};

// Start gate and lap board animations, and the flaggers' pictures.
void update_props(const PropsState& state);
// The start gate's travel fraction at race time t (seconds).
float gate_travel(double t, double start_seconds, float drop_time);
StartGatePicture gate_picture(double t, double start_seconds, float drop_time);
// The lap board's picture for the leader's timing position.
LapBoardPicture lap_board_picture(int leader_gates, int first_lap, int normal_lap, int race_laps, int halfway_lap);
