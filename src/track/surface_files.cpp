// Reading and writing the surface files of a track: "tileinfo" (or
// "texturelist") and "tilemap".
#include <cstdio>
#include <cstring>
#include <string>

#include "base/loading.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/files.h"
#include "platform/log.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/track_media.h"

namespace {

// Surface files are small; anything this large is not one.
constexpr int64_t max_surface_file_bytes = 16 << 20;

// Builds "@" + dir + "/" + name, the same path form the object writers use; ("mx", "tilemap")
// gives "@mx/tilemap".
std::string track_file(const char* track_dir, const char* name) { return std::string("@") + track_dir + "/" + name; }

enum class Read { ok, missing, too_long };

// Appends 16 KiB blocks until read_block gives zero or less, so a read error ends the text just as
// the end of the file does. The size check after each block keeps the text within the cap plus one
// block. The text is cleared only once the file has opened.
Read read_whole(const std::string& path, std::string& text) {
  Stream* s = open_data(path.c_str(), "rb");
  if (!s) return Read::missing;
  text.clear();
  char block[16384];
  int64_t n;
  while ((n = read_block(s, block, sizeof block)) > 0) {
    text.append(block, size_t(n));
    if (int64_t(text.size()) > max_surface_file_bytes) {
      close_data(s);
      return Read::too_long;
    }
  }
  close_data(s);
  return Read::ok;
}

}  // namespace

// The old table is released first, so every failure leaves the terrain with no surfaces and a
// count of 0. Parsing fills a scratch table of max_surface_types entries, and only the parsed ones
// are copied into a block of exactly their size.
bool load_surfaces(Terrain& t, const char* dir, bool software_method) {
  announce_progress("Loading tileinfo");
  release(t.surfaces);
  t.surfaces = nullptr;
  t.surface_count = 0;
  SurfaceType* table = static_cast<SurfaceType*>(allocate_or_die(sizeof(SurfaceType) * max_surface_types));
  std::string path = track_file(dir, "tileinfo");
  std::string text;
  Read r = read_whole(path, text);
  int count = 0;
  if (r == Read::ok) {
    count = parse_tileinfo(text.data(), text.size(), table, nullptr);
    if (count == 0) show_messagef("Bad track file '%.400s': no surfaces (no \"addtile\" line)", path.c_str());
  } else if (r == Read::missing) {
    path = track_file(dir, "texturelist");
    r = read_whole(path, text);
    if (r == Read::missing) {
      show_messagef("Can't open '%.950s'", path.c_str());
      release(table);
      return false;
    }
    if (r == Read::ok) {
      count = parse_texturelist(text.data(), text.size(), table);
      if (count == 0) show_messagef("Bad track file '%.400s': no surfaces", path.c_str());
    }
  }
  // path names whichever file was read last; a too-long file leaves count at 0, so the general
  // error follows.
  if (r == Read::too_long) show_messagef("Bad track file '%.400s': too long", path.c_str());
  if (count == 0) {
    show_message("Error reading tileinfo");
    release(table);
    return false;
  }
  // Transition codes depend only on texture file names, so they are computed before any texture is
  // loaded.
  compute_transitions(table, count);
  for (int k = 0; k < count; ++k) {
    SurfaceType& s = table[k];
    // The software method keeps the image and its size instead of a texture; roost textures load
    // either way, but only for enabled roosts that name one.
    if (s.texture_path[0] && software_method)
      s.image = load_track_image(s.texture_path, &s.image_width, &s.image_height);
    else if (s.texture_path[0])
      s.texture = load_track_texture(s.texture_path);
    for (RoostType& roost : s.roost)
      if (roost.kind != roost_disabled && roost.texture_name[0]) roost.texture = load_track_texture(roost.texture_name);
  }
  t.surfaces = static_cast<SurfaceType*>(allocate_or_die(sizeof(SurfaceType) * size_t(count)));
  memcpy(t.surfaces, table, sizeof(SurfaceType) * size_t(count));
  t.surface_count = count;
  release(table);
  progress_done("Loading tileinfo");
  if (g_options.verbose) log_printf("%lu bytes texture memory used after ground tiles loaded\n", texture_memory_bytes());
  return true;
}

bool load_tilemap(Terrain& t, const char* dir) {
  announce_progress("Loading tilemap");
  std::string path = track_file(dir, "tilemap");
  Stream* s = open_data(path.c_str(), "rb");
  if (!s) {
    show_messagef("Can't open '%.950s'", path.c_str());
    return false;
  }
  // The map holds 2^level cells per side: level 8 needs 256 x 256 = 65536 bytes.
  int side = 1 << t.level;
  int64_t cells = int64_t(side) * side;
  release(t.tilemap);
  t.tilemap = static_cast<uint8_t*>(allocate_or_die(size_t(cells)));
  bool extra = false;
  int64_t got = read_tilemap(s, t.level, t.tilemap, &extra);
  close_data(s);
  // A short file, or one with bytes beyond the map, is refused and leaves no tilemap.
  if (got != cells || extra) {
    show_messagef("Bad track file '%.400s': %s%lld bytes; a %dx%d tile map needs %lld", path.c_str(),
                  extra ? "more than " : "", (long long)got, side, side, (long long)cells);
    release(t.tilemap);
    t.tilemap = nullptr;
    return false;
  }
  // Needs load_surfaces first: cells naming surfaces past the loaded count become the last one,
  // and all cells become 0 when none are loaded.
  clamp_tilemap(t.tilemap, size_t(cells), t.surface_count);
  progress_done("Loading tilemap");
  return true;
}

int64_t read_tilemap(Stream* s, int level, uint8_t* tilemap, bool* extra) {
  int64_t cells = int64_t(1) << (2 * level);
  int64_t got = read_block(s, tilemap, cells);
  *extra = got == cells && read_char(s) >= 0;
  return got;
}

// Without a map it returns false with no message; a failed open and a failed close both report
// "Can't open 'tilemap'".
bool save_tilemap(const Terrain& t, const char* dir) {
  if (!t.tilemap) return false;
  Stream* s = open_replacing(track_file(dir, "tilemap").c_str());
  bool ok = s != nullptr;
  if (ok) {
    size_t cells = size_t(1) << (2 * t.level);
    write_block(s, t.tilemap, int64_t(cells));
    ok = close_data(s);
  }
  if (!ok) show_message("Can't open 'tilemap'");
  return ok;
}
