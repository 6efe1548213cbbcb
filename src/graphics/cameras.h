// The cameras of the views beside the rider's own: the track's fixed TV
// cameras and the free camera (their per-tic update, selection by timing
// gate and digit key), and the keyed camera path for filming.
#pragma once
#include <cstdint>

#include "base/vector.h"
#include "graphics/frame.h"

struct TrackCamera;

// One key of the filmed camera path: position, orientation quaternion
// (x, y, z, w), field of view (degrees) and the race tic it belongs to.
struct CameraKey {
  float position[3];
  float rotation[4];
  float fov;
  int32_t tic;
};

// Keys in tic order; the TV view follows them instead of the track's
// cameras while keyed mode is on and there are any.
extern Vector<CameraKey> g_camera_keys;
extern bool g_keycam_mode;

// One tic of a camera: following the bike at p with velocity v (turning and
// zooming after it), or, without following, turned by the steer and shift
// inputs. snap: the camera has just been selected and looks at the bike at once.
void update_track_camera(TrackCamera& camera, bool following, float steer, float shift, const float p[3],
                         const float v[3], bool snap);
// The field of view that makes `size` fill the view at `distance`, 10 ... 170 degrees.
float auto_fov(float size, float distance);

// Position, orientation and field of view of the keyed path at a tic.
void keyed_camera_at(const CameraKey* keys, int count, double tic, float position[3], float rotation[4],
                     float* fov);
// The view of a key's position and quaternion: right, up and backward axes
// are the rotation's columns with x and z negated.
void camera_from_key(Camera& camera, const float position[3], const float rotation[4], float fov);
// The key that holds the free camera's view at a tic.
CameraKey free_camera_key(const FreeCamera& camera, float fov, int32_t tic);

// The TV view's state, kept between tics.
struct TvCamera {
  int selected;        // fixed camera, or -1 for the free camera
  bool following;      // cameras turn after the viewed rider
  bool snap;           // the selected camera was just chosen
  bool dab_was_high;   // each rise of the dab input toggles following
  float speed;         // the free camera's speed along its view
  float yaw_rate, pitch_rate;  // the free camera's turning
  int last_gate;       // the viewed bike's last gate seen, -1 none
  const void* cameras_seen;  // the track cameras the state was set up for
};

extern TvCamera g_tv_camera;

void reset_tv_camera(TvCamera& tv);
// Digit n selects fixed camera n - 1 (up to the track's count); 0 the free camera.
void select_tv_camera(TvCamera& tv, int digit);
// One tic of the TV view with the control inputs (nine, see base/bindings.h).
void tv_camera_tic(TvCamera& tv, const float* inputs, int viewed_slot, bool paused);
// The camera the TV view draws through at a tic.
void tv_camera_view(Camera& camera, const TvCamera& tv, int64_t tic, float fov);
