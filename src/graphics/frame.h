// Drawing one frame: the projection, the cameras of the views, and the world
// passes (sky, fog, light, terrain, bikes, statues, billboards, ghosts,
// flares), then the overlay space the HUD and text are drawn in.
#pragma once
#include <cstdint>


struct Billboard;
struct Terrain;

enum class ViewMode { rider, first_person, orbit, tv_camera, editor, title };

// What one frame shows, filled from the main loop each pass.
struct FrameView {
  ViewMode view;
  int viewed_slot;
  int64_t tic;  // animations show the frame of this tic
  float orbit_angle, orbit_distance, orbit_height;
  // Called as each drawing stage ends (the stutter detector); may be none.
  void (*stage_done)(void* context, const char* stage);
  void* context;
};

// Eye and a 3 x 3 rotation (row-major) whose columns are the camera's right,
// up and backward axes in world coordinates; fov is the full angle in degrees.
struct Camera {
  float eye[3];
  float rotation[9];
  float fov;
};

struct FrameStats {
  int model_vertices, model_triangles;
  int texture_binds;
  int program_switches;
  int billboards;
};

struct FrameState {
  Camera camera;                  // the last drawn camera
  float half_width, half_height;  // view extents at unit distance
  int width, height;
  FrameStats stats;
};

extern FrameState g_frame;

// The free camera of the TV view: position, yaw from +z toward +x, pitch up.
struct FreeCamera {
  bool placed;
  float position[3];
  float yaw, pitch;
};

extern FreeCamera g_free_camera;

// The GL state set once after the context exists: clear colour, culling,
// byte-aligned pixel transfers, flat shading with --fugly.
void init_gl_state(bool flat_shading);

// Half extents at unit distance: wider than 4:3 keeps the vertical extent of
// a 4:3 view, narrower keeps the horizontal one.
void view_extents(int width, int height, float fov, float* half_width, float* half_height);
// Viewport and frustum with the lighting's clip planes; stores the extents.
void set_projection(int width, int height, float fov);

// A camera at eye looking at target with world up (0, 1, 0).
void look_at(Camera& camera, const float eye[3], const float target[3]);
// A camera from yaw and pitch (radians).
void camera_from_angles(Camera& camera, const float eye[3], float yaw, float pitch);

// The orbit view: around the centre at angle, distance and height.
void orbit_camera(Camera& camera, const float centre[3], float angle, float distance, float height);
// A default free camera over the terrain: beyond one corner, high enough to
// see the ground rise toward the far side.
void place_free_camera(FreeCamera& camera, Terrain& terrain);

// Third-person chase direction (horizontal): the bike's unit forward axis a,
// blended toward the horizontal velocity v with speed.
void third_person_direction(const float forward[3], const float velocity[3], bool rigid, float out[3]);
// Opacity of a faded bike at a distance from the viewed bike.
float ghost_fade(float distance, float fade_distance);
// Opacity of every bike slot: 1; ghosts (the time trial's replayed riders and
// bikes marked ghosted) faded with distance from the viewed bike; 0 for hidden
// bikes and replayed riders whose history does not cover the race clock.
void bike_fades(int viewed_slot, float* fades);
// Statues beyond 20 G^2 are not drawn while G ("Model Geometric Detail") is at most 10.
bool statue_within_detail(float distance, float model_detail);

// All world passes through a camera.
void render_world(const FrameView& view, const Camera& camera, int viewed_slot);
// The view of its mode at the drawable size.
void draw_view(const FrameView& view, int width, int height);

// The overlay space: -W ... W across, -H ... H up at depth -1, no depth test.
void begin_overlay();
// "Paused" in the middle of the view.
void draw_paused_text();
// The status lines (the shown messages), top left downwards.
void draw_status_lines(int viewed_slot);

void finish_frame();
// Reads the frame as 8-bit RGB, rows from top to bottom.
void read_frame_rgb(int width, int height, uint8_t* pixels);
