// The track's lighting (sun, ambient light, sky, fog, flares, clip planes)
// and its fixed cameras.
#pragma once
#include "base/vector.h"

constexpr int max_flare_elements = 8;

struct FlareElement {
  float offset;     // factor across the flare line
  float along;      // factor along it
  float colour[3];
  float half_size;
  unsigned texture;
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
};

extern TrackLighting g_lighting;

// The built-in values (no textures, no flares).
void lighting_defaults(TrackLighting& lighting);

// Resets to the defaults, keeps what the track's "lighting" file gives (when
// it is read), then loads the sky and reflection pictures not named there from
// the default names.
void load_lighting(const char* track_dir);
void load_cameras(const char* track_dir);
// Frees the flare list and the cameras.
void free_lighting();
