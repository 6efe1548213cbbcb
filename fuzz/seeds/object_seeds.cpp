// Seeds of the track object readers: the generator's own "statues",
// "billboards" and "flaggers" of rabbithill (cut to their first records), and
// files our writers make from a few objects of each kind.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/stream.h"
#include "rabbithill_gates.h"
#include "rabbithill_layout.h"
#include "rabbithill_objects.h"
#include "seed_writers.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

// Captures a writer's stream output as bytes; exits with status 1 if the memstream or the Stream
// can't be made.
std::string written(void (*write)(Stream*)) {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&buffer, &length);
  Stream* s = file ? stream_from_file(file, 0, stream_no_limit) : nullptr;
  if (!s) exit(1);
  write(s);
  close_data(s);
  std::string bytes(buffer, length);
  free(buffer);
  return bytes;
}

// The first lines of a text.
std::string head(const std::string& text, int lines) {
  // Steps past the given number of newlines; if the text runs out first, the whole text is
  // returned. Asking for 2 lines of "a\nb\nc" gives "a\nb\n".
  size_t at = 0;
  for (int k = 0; k < lines && at != std::string::npos; ++k) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace

void add_object_seeds() {
  TrackLayout layout = rabbithill_layout();
  std::string gates = rabbithill_timing_gates(layout, [](float, float) { return 0.0f; });
  TracksideFiles files;
  if (!rabbithill_objects(layout, gates, 1024, "rabbithill", files)) exit(1);
  add_seed("statues", "rabbithill", head(files.statues, 12));
  add_seed("billboards", "rabbithill", head(files.billboards, 12));
  add_seed("flaggers", "rabbithill", files.flaggers);

  // The object tables are created before anything is added and freed at the end, after the three
  // writers have run.
  create_track_objects();
  create_runtime_billboards();
  add_billboard(1, 0, 2, 30, 0.5f, "@t/pine.png");
  add_billboard(3, -0.5f, 4, 4, 2, "#c0ffc0#@t/bush.png");
  add_seed("billboards", "written", written(write_billboards));
  // Each name triple is split by sscanf into 63-character fields; from_file is set only when
  // add_statue returns an index.
  for (const char* names : {"@m.jm @t.png @s.shp", "@m.jm null null"}) {
    char model[64], texture[64], shape[64];
    sscanf(names, "%63s %63s %63s", model, texture, shape);
    int k = add_statue(5, 0.5f, 6, 1.5f, model, texture, shape);
    if (k >= 0) statue_at(k)->from_file = true;
  }
  statue_at(add_statue(7, 0, 8, 5, "@f.jm", "@f.png", "null"))->from_file = true;
  add_seed("statues", "written", written(write_statues));
  const std::string decals = "[10 20] 0.5 8 1 @d/skid.png\n[30 40] -1 4 0.25 @d/mark.png\n";
  // Decals go in through the reader, so the seed is the writer's form of the two parsed decals.
  read_decals_bytes(decals.data(), decals.size(), g_terrain);
  add_seed("decals", "written", written(write_decals));
  free_track_objects();
}
