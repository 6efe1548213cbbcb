// Seeds of the data, track and shape readers.
#include <cstdio>
#include <cstdlib>

#include "archive_writer.h"
#include "data/bike_setup.h"
#include "data/settings.h"
#include "data/stream.h"
#include "data/image_files.h"
#include "seed_writers.h"
#include "stock_shapes.h"
#include "track_rabbithill.h"
#include "base/bindings.h"

namespace {

// What a writer puts on a stream, as bytes.
template <typename Write>
std::string written(Write write) {
  // Runs the writer against an in-memory FILE wrapped as a Stream; failing to make either ends the
  // program with status 1.
  char* buffer = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&buffer, &length);
  Stream* s = file ? stream_from_file(file, 0, stream_no_limit) : nullptr;
  if (!s) exit(1);
  write(s);
  // The bytes are copied only after close_data, since a memstream's buffer and length are updated
  // on flush or close.
  close_data(s);
  std::string bytes(buffer, length);
  free(buffer);
  return bytes;
}

// Builds a height text: a header line of the level and three numbers, then, with samples, ':' and
// q*q samples of two little-endian bytes, where q = 2^(level+1)+1; cut drops that many bytes from
// the end. Level 6 gives q = 129, so 16641 samples and 33282 bytes.
std::string terrain_hf(int level, bool samples, size_t cut) {
  std::string out = std::to_string(level) + " 2.000000 -1.500000 12.250000\n";
  if (!samples) return out;
  out += ":";
  int q = (1 << (level + 1)) + 1;
  for (int k = 0; k < q * q; ++k) {
    // Sample k is its column k%q times 300 plus its row k/q times 7; k = q+1 gives 307.
    int v = (k % q) * 300 + (k / q) * 7;
    out += char(v & 255);
    out += char(v >> 8 & 255);
  }
  return out.substr(0, out.size() - cut);
}

}  // namespace

void add_data_seeds() {
  add_seed("heights", "level6", terrain_hf(6, true, 0));
  // One byte short, so the last sample is cut in half.
  add_seed("heights", "level6_short", terrain_hf(6, true, 1));
  // Header only, at level 9, with no samples after it.
  add_seed("heights", "picture", terrain_hf(9, false, 0));

  // Grid pictures: the first byte is (grid - 1) * 2, plus 1 for colour.
  for (int channels : {1, 3}) {
    const int grid = 9;
    std::vector<uint8_t> px = seed_pixels(grid, grid, channels);
    std::string bytes;
    if (channels == 3)
      encode_ppm(grid, grid, px.data(), &bytes);
    else
      encode_pgm(grid, grid, px.data(), &bytes);
    // With grid 9 the first byte is 16 for the grey picture and 17 for colour.
    add_seed("grid_pictures", channels == 3 ? "shading" : "shadows", char((grid - 1) * 2 + (channels == 3)) + bytes);
  }

  // Tile maps: the first byte is the level.
  std::string map(1, char(3));
  // Level 3 needs 64 tiles (1 << 6, the size the tilemap harness allocates), each a value 0 to 6.
  for (int k = 0; k < 64; ++k) map += char(k % 7);
  add_seed("tilemap", "level3", map);

  add_seed("tileinfo", "rabbithill", rabbithill_tileinfo());
  add_seed("tileinfo", "texturelist", "1 5 15 @tracks/x/dirt.png\r\n0.6 3 9 grass.png\nsand-dirt-1010.png\n");

  ArchiveBuilder shapes;
  add_stock_shapes(shapes);
  for (const ArchiveMember& m : shapes.members) add_seed("shapes", m.name.c_str(), m.bytes);
  ArchiveBuilder small;
  add_member(small, "generic_frame.shp", shapes.members[0].bytes);
  add_member(small, "tracks/x/desc", "A track\n");
  add_member(small, "Empty", "");
  add_seed("archives", "small.saf", archive_bytes(small));
  add_seed("archives", "shapes.saf", archive_bytes(shapes));

  static Settings settings;
  static Bindings bindings;
  static BikeSetup setup;
  settings_defaults(settings);
  default_bindings(bindings);
  setup_defaults(setup);
  apply_graphics_preset(settings, 0);
  add_seed("settings", "defaults", written([&](Stream* s) { write_settings_to(s, settings, bindings, setup); }));
  add_seed("setups", "defaults", written([&](Stream* s) { write_setup(setup, s); }));
}
