// The statue pass: every statue's model lit by the sun in its texture (and
// maps with shader programs), turned toward the eye where it faces it, culled
// by distance at low model detail; then their reflective meshes. Also the
// track's billboard pass (trees, crowds, boards, flaggers, roost).
#pragma once
#include <cstdint>

struct Camera;
struct Model;
struct Statue;

// The rows of a statue turned about the vertical so its model +z axis points
// horizontally toward the eye; false (rows unchanged) when the eye is
// straight above it.
bool face_eye_rows(const float statue[3], const float eye[3], float rows[3][3]);
// Whether a statue with facing distance f turns toward an eye at distance d
// with level-of-detail scale s and bias b.
bool statue_faces_eye(float facing_distance, float distance, float scale, float bias);
// The largest distance of a model's vertices from its origin.
float model_radius(const Model* model);

// The start gate, lap board and flaggers from the race (the frame's first step).
void update_race_props(int64_t tic);
// The statues through the camera (lighting, blending and programs set here;
// the frame's matrices already hold the eye's translation).
void draw_statues(const Camera& camera);
// The track's billboard slots (or the roost's own when no track is loaded).
void draw_track_billboards(const Camera& camera);
