/*
 * Loads and saves the terrain of a track directory. load_terrain runs in a fixed order: heights
 * from terrain.hf (which also allocates the grids at the header's level), then the render method,
 * shading, shadows, surfaces, tile map, packed normals, textures and decals. Any failed step frees
 * everything through free_terrain. Heights come either from binary samples after a ":" in
 * terrain.hf or from terrain.png, as 16-bit values mapped linearly onto the header's range.
 * Shading is kept at half scale, so shadingx2.ppm is copied as is and shading.ppm is halved;
 * save_terrain writes both forms back.
 */
#include "track/terrain_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/loading.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/digest.h"
#include "data/files.h"
#include "data/image_files.h"
#include "data/scan.h"
#include "platform/log.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/track_media.h"

namespace {

// A grid picture of the track directory: unreadable with *missing when the
// file does not open.
GridFault read_track_picture(const std::string& path, int grid_size, int channels, Picture& picture, bool* missing,
                             char* reason) {
  // Clearing the picture and the reason first means a caller that frees the picture or prints the
  // reason after the early return finds them empty.
  picture = {};
  reason[0] = 0;
  Stream* s = open_data(path.c_str(), "rb");
  *missing = s == nullptr;
  if (!s) return GridFault::unreadable;
  GridFault fault = read_grid_picture(s, grid_size, channels, &picture, reason);
  close_data(s);
  return fault;
}

// For example, dir "tracks/a" and name "terrain.hf" give "@tracks/a/terrain.hf".
std::string track_file(const char* track_dir, const char* name) { return std::string("@") + track_dir + "/" + name; }

// The message that names the bad file; the caller adds the load's own words.
void bad_file(const std::string& path, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The path is cut to 400 characters and the formatted detail to 511, so both fit the message
// buffers.
void bad_file(const std::string& path, const char* format, ...) {
  char detail[512];
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  show_messagef("Bad track file '%.400s': %s", path.c_str(), detail);
}

// Frees everything the record holds, surfaces and renderer state included, so every failed load
// step leaves an empty record. It always returns false, so callers can return its result.
bool fail(Terrain& terrain) {
  free_terrain(terrain);
  return false;
}

// The Q x Q little-endian samples after the ":", read before the grids are
// allocated, so a header that promises more than the file holds costs no
// large allocation (read_exact_block checks the length first). None when the
// data is short (*got says how much there was).
uint16_t* read_binary_samples(Stream* s, int q, int64_t* got) {
  // q is at most 4097 (level 11), so count stays under 17 million and count * 2 (33,570,818 bytes
  // at level 11) fits int64_t.
  size_t count = size_t(q) * size_t(q);
  auto* samples = static_cast<uint16_t*>(read_exact_block(s, int64_t(count) * 2, got));
  if (!samples) return nullptr;
  // Stored little-endian; turned into numbers in place.
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
  // Sample k reads only its own bytes 2k and 2k + 1 before overwriting them, so converting in
  // place loses nothing. Bytes 0x34 0x12 give 0x1234 on any host.
  for (size_t k = 0; k < count; ++k) samples[k] = uint16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return samples;
}

// terrain.png as 16-bit grey, or an empty picture (a flat terrain) when it
// cannot be read.
GreyPicture read_height_picture(const std::string& path) {
  GreyPicture picture = {};
  char reason[picture_reason_bytes] = "";
  Stream* s = open_data(path.c_str(), "rb");
  // A picture with no width or height counts as a failure, so the caller gets an empty picture and
  // a flat terrain.
  bool ok = s && read_png_grey16(s, &picture, reason) && picture.width > 0 && picture.height > 0;
  close_data(s);
  if (!ok) {
    log_printf("No heights from '%s'%s%s: the terrain is flat\n", path.c_str(), reason[0] ? ": " : "", reason);
    // Freeing leaves samples null, which fill_heights turns into all-zero samples, so every height
    // is min_height.
    free_grey_picture(picture);
  }
  return picture;
}

// Heights from the samples; a smaller picture repeats its last column and row.
void fill_heights(Terrain& t, const uint16_t* samples, int width, int height, DigestState* digest) {
  const int q = t.grid_size;
  // Maps 0 ... 65535 linearly onto min_height ... max_height. For the range 10 ... 75.535 the
  // scale is 0.001, so sample 1000 gives height 11.
  const float scale = (t.max_height - t.min_height) / 65535.0f;
  for (int j = 0; j < q; ++j) {
    // The spinner turns once every 64 rows.
    if ((j & 63) == 0) progress_spinner("Loading heights");
    for (int i = 0; i < q; ++i) {
      // Indices beyond the picture clamp to its last column and row. A 100-wide picture on a
      // 129-sample grid gives columns 99 ... 128 the value of column 99. Without samples every
      // value is 0.
      uint16_t v = samples ? samples[size_t(i < width ? i : width - 1) + size_t(j < height ? j : height - 1) * size_t(width)] : 0;
      if (digest) {
        // The digest is fed the little-endian bytes of the value each grid sample actually got,
        // clamping included, so it does not depend on host byte order.
        uint8_t bytes[2] = {uint8_t(v & 255), uint8_t(v >> 8)};
        digest_feed(*digest, bytes, 2);
      }
      t.heights[i + size_t(j) * q] = t.min_height + float(v) * scale;
    }
  }
}

bool load_heights(Terrain& t, const char* dir) {
  announce_progress("Loading terrain");
  std::string path = track_file(dir, "terrain.hf");
  Stream* s = open_data(path.c_str(), "rb");
  if (!s) {
    show_messagef("Can't open '%.950s'", path.c_str());
    return false;
  }
  TerrainHeader header = {};
  GreyPicture heights = {};
  char reason[200];
  bool has_samples = false;
  progress_spinner("Loading heights");
  // has_samples is set once the ":" has been seen. A failure without it means the header itself
  // was rejected, hence the extra message.
  bool ok = read_terrain_hf(s, &header, &heights, &has_samples, reason, sizeof reason);
  close_data(s);
  if (!ok) {
    bad_file(path, "%s", reason);
    if (!has_samples) show_message("Bad height field parameters");
    show_message("Error reading heights");
    return false;
  }
  // Without binary samples the heights come from terrain.png. An unreadable picture gives a flat
  // terrain rather than a failed load.
  if (!has_samples) heights = read_height_picture(track_file(dir, "terrain.png"));
  // The picture was read before allocation, so it has to be freed on this path too.
  if (!allocate_terrain(t, header.level, header.spacing, header.min_height, header.max_height)) {
    free_grey_picture(heights);
    return false;
  }
  // The digest of the samples is only logged at the highest verbosity.
  DigestState digest_state;
  DigestState* digest = g_options.verbose >= 2 ? &digest_state : nullptr;
  if (digest) digest_start(*digest);
  fill_heights(t, heights.samples, heights.width, heights.height, digest);
  free_grey_picture(heights);
  if (digest) {
    char text[digest_text_bytes];
    digest_text(digest_finish(*digest), text);
    log_printf("%s\n", text);
  }
  // This runs before the LOD pyramid is built and before any set_height, so loaded_heights holds
  // exactly the file's heights.
  remember_loaded_heights(t);
  build_track_terrain_lod(t);
  progress_done("Loading heights");
  progress_done("Loading terrain");
  return true;
}

bool load_shading(Terrain& t, const char* dir) {
  announce_progress("Loading shading");
  std::string path = track_file(dir, "shadingx2.ppm");
  Picture picture;
  bool missing;
  char reason[picture_reason_bytes];
  // shadingx2.ppm is tried first because it is stored at the same half scale as t.shading. Only
  // when it is absent is shading.ppm read, and its full-scale values are halved on copy (200
  // becomes 100).
  GridFault fault = read_track_picture(path, t.grid_size, 3, picture, &missing, reason);
  bool halve = false;
  if (fault == GridFault::unreadable && missing) {
    path = track_file(dir, "shading.ppm");
    halve = true;
    fault = read_track_picture(path, t.grid_size, 3, picture, &missing, reason);
    if (fault == GridFault::unreadable && missing) {
      show_messagef("Can't open '%.950s'", path.c_str());
      return false;
    }
  }
  // A file that is present but unreadable, or grey, is an error; this case does not fall back to
  // the other file.
  if (fault == GridFault::unreadable || fault == GridFault::wrong_kind) {
    bad_file(path, "%s", fault == GridFault::wrong_kind ? "not a colour picture" : reason);
    show_message("Error reading shading");
    free_picture(picture);
    return false;
  }
  // read_grid_picture keeps the picture for wrong_size, so its real dimensions can be reported
  // before it is freed.
  if (fault == GridFault::wrong_size) {
    bad_file(path, "the terrain needs %dx%d", t.grid_size, t.grid_size);
    show_messagef("Bad shading dimensions (%dx%d)", picture.width, picture.height);
    free_picture(picture);
    return false;
  }
  // Exactly the picture's size, since wrong_kind and wrong_size were both rejected above.
  size_t bytes = size_t(t.grid_size) * t.grid_size * 3;
  if (halve)
    for (size_t k = 0; k < bytes; ++k) t.shading[k] = picture.pixels[k] >> 1;
  else
    memcpy(t.shading, picture.pixels, bytes);
  free_picture(picture);
  progress_done("Loading shading");
  return true;
}

bool load_shadows(Terrain& t, const char* dir) {
  announce_progress("Loading shadows");
  std::string path = track_file(dir, "shadows.pgm");
  Picture picture;
  bool missing;
  char reason[picture_reason_bytes];
  size_t samples = size_t(t.grid_size) * t.grid_size;
  GridFault fault = read_track_picture(path, t.grid_size, 1, picture, &missing, reason);
  // Only an absent file means no shadows; a file that exists but cannot be parsed fails the load.
  if (fault == GridFault::unreadable) {
    if (!missing) {
      bad_file(path, "%s", reason);
      show_message("Error reading shadows");
      return false;
    }
    memset(t.shadows, 0, samples);
  } else {
    // A colour picture or a wrong size fails the load. The messages give the dimensions and kind
    // the file actually had.
    if (fault != GridFault::none) {
      log_printf("Bad shadow dimensions (%dx%d)\n", picture.width, picture.height);
      bad_file(path, "%dx%d %s; the terrain needs a %dx%d grey picture", picture.width, picture.height,
               picture.channels == 1 ? "grey" : "colour", t.grid_size, t.grid_size);
      free_picture(picture);
      return false;
    }
    // The picture stores brightness, so white (255) becomes 0 (no shadow) and black (0) becomes
    // 255 (full shadow).
    for (size_t k = 0; k < samples; ++k) t.shadows[k] = uint8_t(255 - picture.pixels[k]);
    free_picture(picture);
  }
  progress_done("Loading shadows");
  return true;
}

}  // namespace

bool terrain_header_ok(const TerrainHeader& h, char* reason, int size) {
  // Levels 6 ... 11; level 6 gives 129 samples per side and level 11 gives 4097.
  if (h.level < terrain_min_file_level || h.level > terrain_max_file_level) {
    snprintf(reason, size, "level %d is outside %d ... %d", h.level, terrain_min_file_level, terrain_max_file_level);
    return false;
  }
  // The second test rejects zero and negative spacings.
  if (!std::isfinite(h.spacing) || !(h.spacing > 0)) {
    snprintf(reason, size, "the spacing %g is not a positive number", double(h.spacing));
    return false;
  }
  // Equal ends are accepted: the scale becomes 0 and every height is min_height.
  if (!std::isfinite(h.min_height) || !std::isfinite(h.max_height) || h.max_height < h.min_height) {
    snprintf(reason, size, "the height range %g ... %g is not a range", double(h.min_height), double(h.max_height));
    return false;
  }
  // The extent and every sample position must stay finite.
  if (!std::isfinite(h.spacing * float(1 << (h.level + 1)))) {
    snprintf(reason, size, "the spacing %g is too large", double(h.spacing));
    return false;
  }
  return true;
}

GridFault read_grid_picture(Stream* s, int grid_size, int channels, Picture* picture, char* reason) {
  // Only the unreadable case frees the picture. For the other faults it comes back filled, and the
  // caller must free it.
  if (!read_pnm(s, picture, reason)) {
    free_picture(*picture);
    return GridFault::unreadable;
  }
  if (picture->channels != channels) return GridFault::wrong_kind;
  if (picture->width != grid_size || picture->height != grid_size) return GridFault::wrong_size;
  return GridFault::none;
}

bool read_terrain_hf(Stream* s, TerrainHeader* header, GreyPicture* samples, bool* has_samples, char* reason,
                     int size) {
  *header = TerrainHeader{};
  *samples = GreyPicture{};
  *has_samples = false;
  reason[0] = 0;
  int fields = scan(s, "%d %f %f %f ", &header->level, &header->spacing, &header->min_height, &header->max_height);
  if (fields != 4) {
    snprintf(reason, size_t(size), "the header needs four numbers (level, spacing, heights)");
    return false;
  }
  if (!terrain_header_ok(*header, reason, size)) return false;
  // With no ":" the header alone is a valid file; the caller then reads terrain.png.
  if (peek_char(s) != ':') return true;
  read_char(s);
  *has_samples = true;
  // The same Q that allocate_terrain uses for grid_size, so the samples fill the grid one to one.
  const int q = (1 << (header->level + 1)) + 1;
  int64_t got = 0;
  samples->samples = read_binary_samples(s, q, &got);
  if (!samples->samples) {
    // got is how many bytes the stream actually held; the expected count is 2 * Q * Q.
    snprintf(reason, size_t(size), "short height data (%lld of %lld bytes)", (long long)got, 2 * (long long)q * q);
    return false;
  }
  samples->width = samples->height = q;
  return true;
}

bool read_terrain_hf_bytes(const void* bytes, size_t count, TerrainHeader* header, GreyPicture* samples,
                           bool* has_samples, char* reason, int size) {
  // Wraps the bytes as a stream, so data in memory goes through the same parser as files.
  return read_from_bytes(bytes, count,
                         [&](Stream* s) { return read_terrain_hf(s, header, samples, has_samples, reason, size); });
}

bool load_terrain(Terrain& t, const char* dir, int render_method) {
  // The old terrain is released first, so a reload does not keep stale arrays and a failure leaves
  // an empty record.
  free_terrain(t);
  if (!load_heights(t, dir)) return fail(t);
  // Chosen after the heights exist and before surfaces and packed normals, whose handling depends
  // on the method.
  choose_track_terrain_method(t, render_method);
  if (!load_shading(t, dir)) return fail(t);
  if (!load_shadows(t, dir)) return fail(t);
  if (g_options.verbose) log_printf("%lu bytes texture memory used before ground tiles loaded\n", texture_memory_bytes());
  if (!load_surfaces(t, dir, render_method == software_terrain_method)) return fail(t);
  if (!load_tilemap(t, dir)) return fail(t);
  // Packed normals are built only for the shader method, and only once heights are final.
  if (track_terrain_uses_shaders(t)) {
    announce_progress("Creating terrain normals");
    create_packed_normals(t);
    progress_done("Creating terrain normals");
  }
  if (!create_track_terrain_textures(t)) return fail(t);
  load_decals(t, dir);
  // set_height ignores writes while locked is non-zero. It is cleared only after every step has
  // succeeded.
  t.locked = 0;
  return true;
}

void free_terrain(Terrain& t) {
  // Surfaces and render state go first, since release_terrain expects their owners to have
  // released them.
  release_surfaces(t);
  release_track_terrain_render(t);
  release_terrain(t);
}

uint16_t height_sample(float h, float min_height, float max_height) {
  // An empty or inverted range maps every height to 0, matching a flat terrain where every height
  // is min_height.
  if (!(max_height > min_height)) return 0;
  // For the range 0 ... 100, height 50 gives 0.5 * 65535 + 0.5 = 32768.
  double v = double(h - min_height) / double(max_height - min_height) * 65535.0 + 0.5;
  // NaN and heights below the range give 0; heights above it give 65535.
  if (!(v > 0)) return 0;
  if (v >= 65535) return 65535;
  return uint16_t(v);
}

bool save_terrain(Terrain& t, const char* dir) {
  if (!t.heights) return false;
  const int q = t.grid_size;
  const size_t samples = size_t(q) * q;
  // Recomputes the range from the heights themselves, so the samples span the full 16 bits:
  // heights 12 ... 40 give 12 as sample 0 and 40 as 65535. This overwrites t.min_height and
  // t.max_height.
  float low = t.heights[0], high = t.heights[0];
  for (size_t k = 1; k < samples; ++k) {
    low = fminf(low, t.heights[k]);
    high = fmaxf(high, t.heights[k]);
  }
  t.min_height = low;
  t.max_height = high;

  std::string path = track_file(dir, "terrain.hf");
  Stream* s = open_replacing(path.c_str());
  if (!s) {
    show_message("Can't open 'terrain.hf'");
    return false;
  }
  // The header is written with no ":", so the next load takes its heights from terrain.png.
  print(s, "%d %f %f %f\n", t.level, double(t.spacing), double(t.min_height), double(t.max_height));
  if (!close_data(s)) {
    show_message("Can't open 'terrain.hf'");
    return false;
  }

  uint16_t* values = static_cast<uint16_t*>(allocate_or_die(samples * sizeof(uint16_t)));
  for (size_t k = 0; k < samples; ++k) values[k] = height_sample(t.heights[k], t.min_height, t.max_height);
  bool written = write_png_grey16(track_file(dir, "terrain.png").c_str(), q, q, values);
  release(values);
  if (!written) {
    show_message("Can't open 'terrain.png'");
    return false;
  }

  // Brings the shading up to date with the current lighting before it is written; only samples
  // marked dirty are recomputed.
  refresh_terrain_samples(t, g_lighting.sun, g_lighting.sun_colour, g_lighting.ambient);
  const char* names[2] = {"shading.ppm", "shadingx2.ppm"};
  uint8_t* doubled = static_cast<uint8_t*>(allocate_or_die(samples * 3));
  // shading.ppm gets full-scale values, with stored 128 and above clamped to 255 (100 becomes 200,
  // 130 becomes 255). shadingx2.ppm gets the stored bytes. This matches load_shading, which halves
  // the first and copies the second.
  for (size_t k = 0; k < samples * 3; ++k) doubled[k] = t.shading[k] >= 128 ? 255 : uint8_t(t.shading[k] * 2);
  for (int f = 0; f < 2; ++f) {
    Stream* ppm = open_replacing(track_file(dir, names[f]).c_str());
    bool ok = ppm != nullptr;
    if (ok) {
      print(ppm, "P6\n%d %d\n255\n", q, q);
      write_block(ppm, f == 0 ? doubled : t.shading, int64_t(samples) * 3);
      ok = close_data(ppm);
    }
    if (!ok) {
      release(doubled);
      show_messagef("Can't open '%s'", names[f]);
      return false;
    }
  }
  release(doubled);
  // The tile map is written last, so if it fails the earlier files have already been replaced.
  if (!save_tilemap(t, dir)) return false;
  return true;
}
