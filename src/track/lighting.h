// The track's lighting (sun, ambient light, sky, flares) and its fixed cameras.
#pragma once

struct TrackLighting {
  float sun[3];         // unit vector toward the sun
  float sun_colour[3];  // 0 ... 2, like the stored shading
  float ambient[3];
};

extern TrackLighting g_lighting;

// Reads "lighting", or keeps the built-in defaults without it.
void load_lighting(const char* track_dir);
void load_cameras(const char* track_dir);
// Frees the flare list and the cameras.
void free_lighting();
