#include "track/lighting.h"

#include <cmath>

#include "track/track_media.h"

TrackLighting g_lighting = {{0.57735026f, 0.57735026f, 0.57735026f},
                            {1, 1, 1},
                            {0.5f, 0.5f, 0.5f},
                            {0.2f, 0.2f, 0.2f},
                            0.25f,
                            5000,
                            false,
                            {0, 0, 0, 0, 0},
                            0,
                            {1, 1, 1},
                            0,
                            {}};

void lighting_defaults(TrackLighting& l) {
  vector_free(l.flares);
  const float third = 0.57735026f;
  l = {{third, third, third}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000, false,
       {0, 0, 0, 0, 0}, 0, {1, 1, 1}, 0, {}};
}

void load_lighting(const char*) {
  lighting_defaults(g_lighting);
  // The "lighting" file arrives with its reader; until then every track has
  // the defaults.
  static const char* const sky_names[sky_face_count] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                        "@sky-u.ppm"};
  for (int face = 0; face < sky_face_count; ++face)
    if (!g_lighting.sky[face]) g_lighting.sky[face] = load_track_texture(sky_names[face]);
  if (!g_lighting.sky_env) g_lighting.sky_env = load_track_texture("@sky-env.ppm");
}

void load_cameras(const char*) {}

void free_lighting() { vector_free(g_lighting.flares); }
