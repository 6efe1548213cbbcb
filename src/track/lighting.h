// The track's lighting (sun, ambient light, sky, fog, flares, clip planes)
// and its fixed cameras, with their readers and writers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/vector.h"

struct Terrain;

constexpr int max_flare_elements = 8;
// More flares or cameras than this are ignored (with a warning): a file
// of repeated lines must not take memory without bound.
constexpr int max_flares = 64;
constexpr int max_track_cameras = 256;
constexpr int gate_camera_entries = 256;
constexpr int texture_name_room = 64;  // names kept for writing; longer ones are cut there

struct FlareElement {
  float offset;     // factor across the flare line
  float along;      // factor along it
  float colour[3];
  float half_size;
  unsigned texture;
  char texture_name[texture_name_room];
};

struct LensFlare {
  bool direction;   // a direction from the eye (at infinity) instead of a point
  float point[3];
  int element_count;
  FlareElement elements[max_flare_elements];
  float screen[2];  // position in the view plane at unit distance, while drawing
  float intensity;
};

enum SkyFace { sky_north, sky_east, sky_south, sky_west, sky_up, sky_face_count };

struct TrackLighting {
  float sun[3];         // unit vector toward the sun
  float sun_colour[3];  // diffuse and specular colour of light 0
  float ambient[3];     // light 0's ambient, and the ambient of the terrain shading
  float global_ambient[3];
  float near_plane, far_plane;
  bool dynamic_lighting;  // the terrain may be lit per pixel
  unsigned sky[sky_face_count];
  unsigned sky_env;       // reflections
  float fog_colour[3];
  float fog_density;      // 0: no fog
  Vector<LensFlare> flares;
  // The names the file gave (empty: the default picture), for writing.
  char sky_names[sky_face_count][texture_name_room];
  char sky_env_name[texture_name_room];
};

extern TrackLighting g_lighting;

// The built-in values (no textures, no flares).
void lighting_defaults(TrackLighting& lighting);

// Where a reader's warnings go: the log unless a test catches them.
struct ReaderMessages {
  void (*message)(const char* text, void* context);
  void* context;
};

// Reads the text of a "lighting" file over what `lighting` holds, then clamps
// the clip planes and keeps the sun a unit vector. Textures are loaded
// through the track media. Returns false when an unknown identifier stopped
// the reading (what came before it is kept).
bool parse_lighting(TrackLighting& lighting, const char* text, size_t length, const ReaderMessages& messages);
// The "lighting" text that reads back to the same values.
std::string lighting_text(const TrackLighting& lighting);

// Resets to the defaults, keeps what the track's "lighting" file gives (when
// it is read), then loads the sky and reflection pictures not named there from
// the default names.
void load_lighting(const char* track_dir);
// Frees the flare list and the cameras.
void free_lighting();

// A fixed trackside camera. Yaw turns from +z toward +x, pitch up from the
// horizontal; angles in radians, rates per second, fov in degrees.
struct TrackCamera {
  float position[3];
  float yaw, pitch;
  float yaw_rate, pitch_rate;
  float fov;
  float auto_size;  // above 0: zoom so this size fills the view at the rider's distance
};

constexpr float default_camera_fov = 90;
constexpr float min_camera_fov = 10, max_camera_fov = 170;

struct TrackCameras {
  Vector<TrackCamera> list;
  int16_t gate_camera[gate_camera_entries];  // camera per timing gate, -1 none
};

extern TrackCameras g_cameras;

void clear_cameras(TrackCameras& cameras);
// Reads the text of a "cameras" file. Cameras stand on the terrain (held onto
// it when they lie beyond its edge); without one their height is absolute.
void parse_cameras(TrackCameras& cameras, const char* text, size_t length, const Terrain* terrain,
                   const ReaderMessages& messages);
// The "cameras" text that reads back to the same cameras over the same terrain.
std::string cameras_text(const TrackCameras& cameras, const Terrain* terrain);
void load_cameras(const char* track_dir);
