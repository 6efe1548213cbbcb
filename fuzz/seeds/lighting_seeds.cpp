// Seeds of the lighting and cameras readers, written by their writers and the
// stock track's generator.
#include <cstring>

#include "seed_writers.h"
#include "track/lighting.h"
#include "track_rabbithill.h"

void add_lighting_seeds() {
  add_seed("lighting", "rabbithill", rabbithill_lighting_text());
  TrackLighting l = {};
  lighting_defaults(l);
  const char* text =
      "sky_n @sky-n.ppm\nsky_env @sky-env.ppm\nflare_element [ 0 1 ] [ 1 0.9 0.8 ] 0.1 flare.png\n"
      "flare_element [ 0.2 -0.6 ] [ 0.5 0.5 1 ] 0.05 flare.png\nflare_vector [ 0.6 0.7 0.4 ]\n"
      "flare_element [ 0 1 ] [ 1 1 1 ] 0.2 flare.png\nflare_point [ 100 20 300 ]\n"
      "dynamic_lighting 1\nnear_plane 0.5\nfar_plane 3000\n";
  // A message sink that drops every message, so these parses stay silent.
  ReaderMessages quiet = {[](const char*, void*) {}, nullptr};
  parse_lighting(l, text, strlen(text), quiet);
  // The seed is the writer's text of what parsing produced, not the input text above.
  add_seed("lighting", "flares", lighting_text(l));
  // Frees the flare vector that parsing filled.
  vector_free(l.flares);

  TrackCameras c = {};
  clear_cameras(c);
  const char* cameras = "gate 0 1 2\nfov 40\naddcamera 10 6 20\ngate 3\nautofovsize 12\naddcamera 100 8 30\n";
  parse_cameras(c, cameras, strlen(cameras), nullptr, quiet);
  // As with the flares, the seed is the cameras writer's output after parsing.
  add_seed("cameras", "small", cameras_text(c, nullptr));
  clear_cameras(c);
  add_seed("cameras", "rabbithill", rabbithill_cameras_text());
}
