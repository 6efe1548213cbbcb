/*
 * Reads binary 8-bit PGM (P5, one channel) and PPM (P6, three channels) pictures into a
 * TerrainPicture, whose pixels free_terrain_picture releases.
 */
#include "track/terrain_pictures.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "data/files.h"
#include "data/scan.h"

// A binary PPM/PGM reader that stands in until the picture layer's readers
// are in; it refuses what it cannot read rather than guessing.
bool read_terrain_pnm(const char* name, TerrainPicture& picture, bool* missing, char* reason, int size) {
  picture = {};
  *missing = false;
  reason[0] = 0;
  Stream* s = open_data(name, "rb");
  if (!s) {
    *missing = true;
    return false;
  }
  char magic[3] = {};
  int width = 0, height = 0, maxval = 0;
  // Text forms (P2, P3) fail here and are reported as an unparsable header.
  bool ok = read_block(s, magic, 2) == 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6');
  if (ok) {
    skip_comments(s);
    ok = scan(s, "%d", &width) == 1;
    skip_comments(s);
    ok = ok && scan(s, "%d", &height) == 1;
    skip_comments(s);
    ok = ok && scan(s, "%d", &maxval) == 1;
    // Consumes the single whitespace byte after maxval, so the pixel data starts at the next byte.
    ok = ok && read_char(s) >= 0;
  }
  if (!ok) {
    snprintf(reason, size, "Can't parse PPM header");
    close_data(s);
    return false;
  }
  // Each side must be 1 ... 16384 and maxval exactly 255, so each sample is one byte.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || maxval != 255) {
    snprintf(reason, size, "Can't get PPM dimensions");
    close_data(s);
    return false;
  }
  int channels = magic[1] == '6' ? 3 : 1;
  size_t bytes = size_t(width) * size_t(height) * size_t(channels);
  picture.pixels = static_cast<uint8_t*>(allocate_or_die(bytes));
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  // On short data the picture is freed and emptied, so the caller has nothing to free.
  if (read_block(s, picture.pixels, int64_t(bytes)) != int64_t(bytes)) {
    snprintf(reason, size, "Short picture data");
    free_terrain_picture(picture);
    close_data(s);
    return false;
  }
  close_data(s);
  return true;
}

bool read_terrain_png16(const char*, uint16_t**, int*, int*) { return false; }

bool write_terrain_png16(const char*, int, int, const uint16_t*) { return false; }

void free_terrain_picture(TerrainPicture& picture) {
  release(picture.pixels);
  picture = {};
}
