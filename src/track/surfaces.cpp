/*
 * Turns the two surface description formats into SurfaceType records with defaults, derives each
 * surface's transition code from its texture file name, and answers which surface lies under a
 * world position. parse_tileinfo sends each line through for_each_line into a Block that gathers
 * one surface until an "addtile" line commits it; parse_texturelist makes one surface per
 * non-blank line. compute_transitions must run before corner_type or paint_tile read the codes,
 * and paint_tile rewrites neighbouring cells with the surface whose corners match. Lookups clamp
 * tile and surface indices so that any position reads a loaded entry.
 */
#include "track/surfaces.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/loading.h"
#include "base/memory.h"
#include "base/tic.h"
#include "platform/log.h"
#include "track/terrain.h"

namespace {

// Truncates to size - 1 bytes and always ends with a zero, so size must be at least 1; size 4 and
// "abcdef" give "abc".
void copy_text(char* to, size_t size, const char* from, size_t length) {
  if (length > size - 1) length = size - 1;
  memcpy(to, from, length);
  to[length] = 0;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A number as the text scanner reads "%f": optional sign, digits, optional
// fraction and exponent; no infinity or not-a-number words. Values beyond the
// float range saturate.
bool read_float(const char*& p, float& value) {
  const char* s = p;
  while (is_blank(*s)) ++s;
  const char* start = s;
  if (*s == '+' || *s == '-') ++s;
  int digits = 0;
  while (*s >= '0' && *s <= '9') ++s, ++digits;
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') ++s, ++digits;
  }
  // A sign or a lone "." has no digits: the result is false, and p stays where it was.
  if (!digits) return false;
  // The exponent counts only when a digit follows, so "2e" reads as 2 and leaves "e" in the text.
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      s = e;
    }
  }
  // A copy of just the scanned text keeps strtod from reading further: "1.5e3x" gives 1500 and
  // leaves p at "x".
  std::string number(start, size_t(s - start));
  double v = strtod(number.c_str(), nullptr);
  // "1e40" gives FLT_MAX.
  if (v > FLT_MAX) v = FLT_MAX;
  if (v < -FLT_MAX) v = -FLT_MAX;
  value = float(v);
  p = s;
  return true;
}

// Reads a signed decimal with no exponent. Digits past 2^40 stop growing the value, so long long
// cannot overflow, and the result clamps to int: "99999999999" gives INT_MAX. A sign without a
// digit fails.
bool read_int(const char*& p, int& value) {
  const char* s = p;
  while (is_blank(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!(*s >= '0' && *s <= '9')) return false;
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    if (v < 1LL << 40) v = v * 10 + (*s - '0');
    ++s;
  }
  if (negative) v = -v;
  value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
  p = s;
  return true;
}

// Reads count floats; the number that parsed.
int read_floats(const char* p, float* values, int count) {
  for (int k = 0; k < count; ++k)
    if (!read_float(p, values[k])) return k;
  return count;
}

// Returns the part after the last '/' or '\\': "tiles/dirt.png" gives "dirt.png".
const char* file_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// texture_file comes from the stored, possibly truncated path, so the two always agree.
void set_texture(SurfaceType& s, const char* path, size_t length) {
  copy_text(s.texture_path, sizeof s.texture_path, path, length);
  const char* file = file_part(s.texture_path);
  copy_text(s.texture_file, sizeof s.texture_file, file, strlen(file));
}

// Logs each warning, then passes it on when a sink with a warn callback is set; the message is cut
// at 1099 characters.
struct Warner {
  const SurfaceWarnings* sink;

  void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    char text[1100];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_printf("%s", text);
    if (sink && sink->warn) sink->warn(text, sink->context);
  }
};

// The tic length turns a change per second into the stored change per tic.
int8_t fade_per_tic(float per_second) {
  // Truncates toward zero within the int8 range; not-a-number fails the first test and becomes
  // -128.
  float v = per_second * float(seconds_per_tic);
  if (!(v >= -128)) v = -128;
  if (v > 127) v = 127;
  return int8_t(int(v));
}

uint8_t colour_byte(float value) {
  if (!(value >= 0)) return 0;
  if (value > 255) return 255;
  return uint8_t(int(value));
}

// Splits a "roost" value into words at white space; double-quoted stretches
// keep their blanks and lose their quotes.
int split_words(const char* text, std::string* words, int max_words) {
  // Quotes toggle a mode in which blanks stay in the word, so the value texture="a b.png" count=5
  // gives the words texture=a b.png and count=5. An unclosed quote runs to the end of the text,
  // and words past max_words are ignored.
  int count = 0;
  const char* p = text;
  while (count < max_words) {
    while (is_blank(*p)) ++p;
    if (!*p) break;
    std::string word;
    bool quoted = false;
    while (*p && (quoted || !is_blank(*p))) {
      if (*p == '"')
        quoted = !quoted;
      else
        word += *p;
      ++p;
    }
    words[count++] = word;
  }
  return count;
}

// Any roost line enables the type as dirt; a nonzero splash makes it splash, and splash=0 leaves
// the kind as it is. Each word is key=value, and a word without "=" is warned as unknown. texture
// takes the rest of the word as it stands.
void parse_roost(const char* value, RoostType& roost, const Warner& warn) {
  roost.kind = roost_dirt;
  constexpr int max_words = 64;
  std::vector<std::string> words(max_words);
  int count = split_words(value, words.data(), max_words);
  for (int w = 0; w < count; ++w) {
    const std::string& word = words[w];
    size_t equals = word.find('=');
    std::string key = equals == std::string::npos ? word : word.substr(0, equals);
    const char* text = equals == std::string::npos ? "" : word.c_str() + equals + 1;
    if (equals != std::string::npos && key == "texture") {
      copy_text(roost.texture_name, sizeof roost.texture_name, text, strlen(text));
      continue;
    }
    struct NumberKey {
      const char* key;
      float* target;
    } numbers[] = {
        {"count", &roost.count},         {"dig", &roost.dig},           {"slip_threshold", &roost.slip_threshold},
        {"slow_angle", &roost.slow_angle}, {"fast_angle", &roost.fast_angle}, {"slow_speed", &roost.slow_speed},
        {"fast_speed", &roost.fast_speed}, {"size", &roost.size},         {"grow", &roost.grow},
        {"drag", &roost.drag},           {"vscale", &roost.vscale},     {"randomize", &roost.randomize},
    };
    const char* byte_keys[] = {"r", "g", "b", "a", "fade_r", "fade_g", "fade_b", "fade_a", "splash"};
    bool known = false;
    float number = 0;
    const char* p = text;
    // Only the start of the value is read, so "count=12abc" stores 12. A known key with an
    // unreadable value is warned and keeps its old value.
    bool parsed = equals != std::string::npos && read_float(p, number);
    for (const NumberKey& k : numbers) {
      if (equals == std::string::npos || key != k.key) continue;
      known = true;
      if (parsed) *k.target = number;
    }
    int byte_index = -1;
    // The nine byte keys by index: four colours, four fades, then splash.
    for (int k = 0; k < 9; ++k)
      if (equals != std::string::npos && key == byte_keys[k]) byte_index = k, known = true;
    if (!known) {
      warn("tileinfo warning: unknown roost parameter '%.40s'\n", word.c_str());
      continue;
    }
    if (!parsed) {
      warn("tileinfo warning: bad %s\n", key.c_str());
      continue;
    }
    switch (byte_index) {
      case 0: roost.r = colour_byte(number); break;
      case 1: roost.g = colour_byte(number); break;
      case 2: roost.b = colour_byte(number); break;
      case 3: roost.a = colour_byte(number); break;
      case 4: roost.fade_r = fade_per_tic(number); break;
      case 5: roost.fade_g = fade_per_tic(number); break;
      case 6: roost.fade_b = fade_per_tic(number); break;
      case 7: roost.fade_a = fade_per_tic(number); break;
      case 8:
        if (number != 0) roost.kind = roost_splash;
        break;
      default: break;
    }
  }
}

// The working record of a "tileinfo" block and what the block gave so far.
struct Block {
  SurfaceType surface;
  // name_given lets commit_block fall back to the texture path; roost_count and limit_count count
  // the entries filled so far.
  bool name_given;
  int roost_count;
  int limit_count;
};

// The point counts start at 0 so that the first given point replaces slot 0; slots that are not
// given keep surface_defaults' values.
void start_block(Block& b) {
  surface_defaults(b.surface);
  b.surface.friction_count = 0;
  b.surface.roll_resist_count = 0;
  b.surface.erosion.erode_limit_count = 0;
  b.name_given = false;
  b.roost_count = 0;
  b.limit_count = 0;
}

// The name defaults to the texture path, and with no friction line the single point (1, 1) is
// used.
void commit_block(Block& b, SurfaceType& out) {
  SurfaceType& s = b.surface;
  if (!b.name_given) copy_text(s.name, sizeof s.name, s.texture_path, strlen(s.texture_path));
  if (s.friction_count == 0) {
    s.friction[0] = {1.0f, 1.0f};
    s.friction_count = 1;
  }
  // Exchange sorts: only the points given take part.
  for (int i = 0; i < s.friction_count; ++i)
    for (int j = i + 1; j < s.friction_count; ++j)
      if (s.friction[i].speed > s.friction[j].speed) std::swap(s.friction[i], s.friction[j]);
  // With no roll_resist line, a count of 1 uses slot 0 exactly as surface_defaults left it.
  if (s.roll_resist_count == 0) s.roll_resist_count = 1;
  for (int i = 0; i < s.roll_resist_count; ++i)
    for (int j = i + 1; j < s.roll_resist_count; ++j)
      if (s.roll_resist[i].c > s.roll_resist[j].c) std::swap(s.roll_resist[i], s.roll_resist[j]);
  // No erode_limit line gives the default two-point table; given depths were already checked to
  // rise strictly.
  if (b.limit_count == 0) {
    ErosionParams defaults;
    erosion_defaults(defaults);
    memcpy(s.erosion.erode_limit_depth, defaults.erode_limit_depth, sizeof defaults.erode_limit_depth);
    memcpy(s.erosion.erode_limit_outer, defaults.erode_limit_outer, sizeof defaults.erode_limit_outer);
    memcpy(s.erosion.erode_limit_inner, defaults.erode_limit_inner, sizeof defaults.erode_limit_inner);
    s.erosion.erode_limit_count = defaults.erode_limit_count;
  } else {
    s.erosion.erode_limit_count = b.limit_count;
  }
  out = s;
}

// offset is the byte position of a float field in ErosionParams, and tileinfo_line copies one
// float there.
struct ErosionKey {
  const char* key;
  size_t offset;
};

const ErosionKey erosion_keys[] = {
    {"erode_depth", offsetof(ErosionParams, erode_depth)},
    {"erode_lower", offsetof(ErosionParams, erode_lower)},
    {"erode_upper", offsetof(ErosionParams, erode_upper)},
    {"erode_displacement", offsetof(ErosionParams, erode_displacement)},
    {"erode_radius", offsetof(ErosionParams, erode_radius)},
    {"erode_inner_depth", offsetof(ErosionParams, erode_inner_depth)},
    {"erode_inner_radius", offsetof(ErosionParams, erode_inner_radius)},
    {"erode_min_slope", offsetof(ErosionParams, erode_min_slope)},
    {"erode_max_slope", offsetof(ErosionParams, erode_max_slope)},
    {"erode_off_speed", offsetof(ErosionParams, erode_off_speed)},
    {"erode_on_speed", offsetof(ErosionParams, erode_on_speed)},
    {"erode_slip_lower", offsetof(ErosionParams, erode_slip_lower)},
    {"erode_slip_upper", offsetof(ErosionParams, erode_slip_upper)},
    {"erode_slip_base_scale", offsetof(ErosionParams, erode_slip_base_scale)},
    {"erode_slip_scale", offsetof(ErosionParams, erode_slip_scale)},
    {"erode_downhill_scale", offsetof(ErosionParams, erode_downhill_scale)},
    {"erode_project_to_ground", offsetof(ErosionParams, erode_project_to_ground)},
    {"erode_lateral_scale", offsetof(ErosionParams, erode_lateral_scale)},
    {"erode_front_scale", offsetof(ErosionParams, erode_front_scale)},
};

// The id is the first word; the value is the rest after spaces and tabs, kept with any trailing
// blanks for name and texture. A repeated id overwrites the earlier value, except for the point
// lists, where each line adds a point.
void tileinfo_line(const std::string& line, Block& b, const Warner& warn) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return;  // blank line
  const char* id_end = p;
  while (*id_end && !is_blank(*id_end)) ++id_end;
  std::string id(p, size_t(id_end - p));
  const char* value = id_end;
  while (*value == ' ' || *value == '\t') ++value;
  SurfaceType& s = b.surface;

  if (id == "name") {
    copy_text(s.name, sizeof s.name, value, strlen(value));
    b.name_given = true;
  } else if (id == "texture") {
    set_texture(s, value, strlen(value));
  } else if (id == "friction") {
    float v[2];
    if (read_floats(value, v, 2) < 2) {
      warn("tileinfo warning: bad friction parameters\n");
    } else if (s.friction_count >= max_friction_points) {
      warn("tileinfo warning: too many friction points\n");
    } else {
      // The first value is kept at 0 or above and the second at 1048575 or below.
      s.friction[s.friction_count++] = {v[0] < 0 ? 0 : v[0], v[1] > 1048575.0f ? 1048575.0f : v[1]};
    }
  } else if (id == "slip_function") {
    const char* q = value;
    int n;
    if (!read_int(q, n)) {
      warn("tileinfo warning: bad slip_function\n");
    } else {
      // An out-of-range number is stored anyway; only the warning marks it.
      s.slip_function = n;
      if (n < 0 || n > 2) warn("tileinfo warning: bad slip_function\n");
    }
  } else if (id == "roll_resist") {
    float v[3];
    if (read_floats(value, v, 3) < 3) {
      warn("tileinfo warning: bad roll_resist parameters\n");
    } else if (s.roll_resist_count >= max_roll_resist_points) {
      warn("tileinfo warning: too many roll_resist points\n");
    } else {
      // The third value is kept at 2^-20 or above.
      const float min_c = 1.0f / 1048576.0f;
      s.roll_resist[s.roll_resist_count++] = {v[0] < 0 ? 0 : v[0], v[1] < 0 ? 0 : v[1], v[2] < min_c ? min_c : v[2]};
    }
  } else if (id == "roost") {
    if (b.roost_count >= max_roost_types)
      warn("tileinfo warning: too many roost types\n");
    else
      parse_roost(value, s.roost[b.roost_count++], warn);
  } else if (id == "erode_limit") {
    float v[3];
    if (read_floats(value, v, 3) < 3) {
      warn("tileinfo warning: bad erode_limit\n");
    } else if (b.limit_count >= max_erode_limits) {
      warn("tileinfo warning: too many erode limits\n");
    } else if (b.limit_count > 0 && !(v[0] > s.erosion.erode_limit_depth[b.limit_count - 1])) {
      warn("tileinfo warning: erode_limit depth <= prev depth\n");
    } else {
      s.erosion.erode_limit_depth[b.limit_count] = v[0];
      s.erosion.erode_limit_outer[b.limit_count] = v[1];
      s.erosion.erode_limit_inner[b.limit_count] = v[2];
      ++b.limit_count;
    }
  } else {
    // A key from erosion_keys stores its first number; any other id is reported with the whole
    // line.
    for (const ErosionKey& k : erosion_keys) {
      if (id != k.key) continue;
      float v;
      const char* q = value;
      if (read_float(q, v))
        memcpy(reinterpret_cast<char*>(&s.erosion) + k.offset, &v, sizeof v);
      else
        warn("tileinfo warning: bad %s\n", k.key);
      return;
    }
    warn("tileinfo warning: Unknown identifier '%.950s'\n", line.c_str());
  }
}

// Calls line(text) for every line without its line ending; a line longer
// than max_line bytes continues as the next line, as a bounded line reader would.
template <typename F>
bool for_each_line(const char* text, size_t length, size_t max_line, F line) {
  // max_line cuts long lines: with 1023, a 2000-byte line comes as 1023 bytes and then 977. A last
  // line without a line ending is still passed, and a false return from line stops the walk.
  size_t at = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n' && end - at < max_line) ++end;
    // A cut line consumes no line ending, so the next piece starts right at the cut.
    size_t next = end < length && text[end] == '\n' ? end + 1 : end;
    while (end > at && text[end - 1] == '\r') --end;
    std::string l(text + at, end - at);
    l.resize(strlen(l.c_str()));  // a zero byte ends the line's text
    if (!line(l)) return false;
    at = next;
  }
  return true;
}

int clamp_index(int k, int last) { return k < 0 ? 0 : (k > last ? last : k); }

}  // namespace

// A roost stays disabled until a roost line enables it. fade_a is stored as -2 directly, as a
// per-tic change, whereas parsed fades pass through fade_per_tic.
void roost_defaults(RoostType& r) {
  memset(&r, 0, sizeof r);
  r.kind = roost_disabled;
  copy_text(r.texture_name, sizeof r.texture_name, "@roost.png", 10);
  r.count = 10;
  r.dig = 1;
  r.slip_threshold = 4;
  r.slow_angle = 1.5707964f;
  r.fast_angle = 0.19634955f;
  r.slow_speed = 0;
  r.fast_speed = 64;
  r.size = 0.25f;
  r.grow = 4;
  r.drag = 0.5f;
  r.vscale = 1;
  r.randomize = 15;
  r.r = r.g = r.b = r.a = 255;
  r.fade_a = -2;
}

// The default limit table has two points: depth 0 with outer and inner 1, and depth 1 with both 0.
void erosion_defaults(ErosionParams& e) {
  memset(&e, 0, sizeof e);
  e.erode_depth = 1;
  e.erode_lower = 50;
  e.erode_upper = 150;
  e.erode_displacement = 2;
  e.erode_radius = 4;
  e.erode_inner_depth = 0.125f;
  e.erode_inner_radius = 2;
  e.erode_min_slope = -0.5f;
  e.erode_max_slope = 0.5f;
  e.erode_off_speed = 10;
  e.erode_on_speed = 15;
  e.erode_slip_lower = 0;
  e.erode_slip_upper = 5;
  e.erode_slip_base_scale = 1;
  e.erode_slip_scale = 1.5f;
  e.erode_downhill_scale = 0;
  e.erode_limit_depth[0] = 0, e.erode_limit_outer[0] = 1, e.erode_limit_inner[0] = 1;
  e.erode_limit_depth[1] = 1, e.erode_limit_outer[1] = 0, e.erode_limit_inner[1] = 0;
  e.erode_limit_count = 2;
  e.erode_project_to_ground = 1;
  e.erode_lateral_scale = 1;
  e.erode_front_scale = 1;
}

// Unused friction slots carry unused_friction_speed; roll slots get 5, 15 and 0, and slot 0's c is
// then set to 1; all roost slots start disabled.
void surface_defaults(SurfaceType& s) {
  memset(&s, 0, sizeof s);
  s.slip_function = 0;
  for (FrictionPoint& f : s.friction) f = {1.0f, unused_friction_speed};
  s.friction[0] = {1.0f, 1.0f};
  s.friction_count = 1;
  for (RollResistPoint& r : s.roll_resist) r = {5.0f, 15.0f, 0.0f};
  s.roll_resist[0].c = 1.0f;
  s.roll_resist_count = 1;
  for (RoostType& r : s.roost) roost_defaults(r);
  erosion_defaults(s.erosion);
}

const SurfaceType& default_surface() {
  // Made once, even when the contact workers ask for it together.
  static const SurfaceType surface = [] {
    SurfaceType s;
    surface_defaults(s);
    return s;
  }();
  return surface;
}

// Tile (u, v) is the position divided by tile_size, clamped to the map: with level 8 (side 256)
// and tile_size 4, x = 10 and z = -3 give u = 2 and v = 0. No map, or a level of 0 or less, gives
// 0. The index is not clamped to the surface count here.
int surface_at(const Terrain& terrain, float x, float z) {
  if (!terrain.tilemap || terrain.level <= 0) return 0;
  int side = 1 << terrain.level;
  float fu = x / terrain.tile_size, fv = z / terrain.tile_size;
  // Compared as floats first so that huge or not-a-number positions clamp safely.
  int u = fu >= float(side) ? side - 1 : (fu >= 0 ? int(fu) : 0);
  int v = fv >= float(side) ? side - 1 : (fv >= 0 ? int(fv) : 0);
  return terrain.tilemap[u + v * side];
}

const SurfaceType& surface_type_at(const Terrain& terrain, float x, float z) {
  if (!terrain.surfaces || terrain.surface_count <= 0) return default_surface();
  int s = surface_at(terrain, x, z);
  // A map value past the loaded surfaces reads the last surface.
  if (s >= terrain.surface_count) s = terrain.surface_count - 1;
  return terrain.surfaces[s];
}

// table must hold max_surface_types entries. Each "addtile" line commits what the lines since the
// previous one gave, so a surface's settings come before its addtile, and lines after the last
// addtile are dropped. Parsing stops once the table is full.
int parse_tileinfo(const char* text, size_t length, SurfaceType* table, const SurfaceWarnings* warnings) {
  Warner warn{warnings};
  Block* block = static_cast<Block*>(allocate_or_die(sizeof(Block)));
  start_block(*block);
  int count = 0;
  for_each_line(text, length, SIZE_MAX, [&](const std::string& whole) {
    progress_spinner("Loading tileinfo");
    // A value ends at a CR as at a LF; what follows a lone CR is dropped.
    std::string line = whole.substr(0, whole.find('\r'));
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    size_t id_length = 0;
    while (p[id_length] && !is_blank(p[id_length])) ++id_length;
    // Only the first word is compared; the rest of an addtile line is ignored.
    if (id_length == 7 && memcmp(p, "addtile", 7) == 0) {
      commit_block(*block, table[count++]);
      start_block(*block);
      return count < max_surface_types;
    }
    tileinfo_line(line, *block, warn);
    return true;
  });
  release(block);
  return count;
}

// Each non-blank line is one surface: three numbers and then a texture path, or just a path when
// fewer than three numbers read. "0.8 3 12 dirt.png" gives friction 0.8 and roll resist 3, 12,
// while "2 grass.png" names the texture "2 grass.png" and uses 1, 5, 15. Every surface gets an
// enabled dirt roost, and lines over 1023 bytes are split.
int parse_texturelist(const char* text, size_t length, SurfaceType* table) {
  int count = 0;
  for_each_line(text, length, 1023, [&](const std::string& line) {
    const char* p = line.c_str();
    while (is_blank(*p)) ++p;
    if (!*p) return true;
    progress_spinner("Loading tileinfo");
    SurfaceType& s = table[count];
    surface_defaults(s);
    float v[3] = {1.0f, 5.0f, 15.0f};
    const char* q = p;
    float parsed[3];
    int n = 0;
    while (n < 3 && read_float(q, parsed[n])) ++n;
    const char* name = p;
    if (n == 3) {
      memcpy(v, parsed, sizeof v);
      name = q;
      while (is_blank(*name)) ++name;
    }
    size_t name_length = strlen(name);
    while (name_length > 0 && is_blank(name[name_length - 1])) --name_length;
    set_texture(s, name, name_length);
    copy_text(s.name, sizeof s.name, name, name_length);
    s.friction[0] = {v[0], 1.0f};
    s.roll_resist[0].a = v[1];
    s.roll_resist[0].b = v[2];
    s.roost[0].kind = roost_dirt;
    return ++count < max_surface_types;
  });
  return count;
}

namespace {

// The first surface whose texture file name is prefix followed by ".".
int find_file_stem(const SurfaceType* table, int count, const char* prefix, size_t length) {
  for (int k = 0; k < count; ++k) {
    const char* f = table[k].texture_file;
    if (strncmp(f, prefix, length) == 0 && f[length] == '.') return k;
  }
  return -1;
}

// Packs base * 65536 + other * 256 + corner mask. A name without '-', or with an unknown base,
// gives the surface's own index in both bytes; "base-altN" gives the base's own code; an unknown
// other gives -256. With 0 dirt.png, 1 grass.png and 2 dirt-grass-1010.png, entry 2 gets 1 * 256 +
// 10 = 266. The mask is 0 unless four binary digits follow the second '-'.
int transition_code(const SurfaceType* table, int count, int i) {
  const char* f = table[i].texture_file;
  const char* dash = strchr(f, '-');
  int own = i * 65536 + i * 256;
  if (!dash) return own;
  int base = find_file_stem(table, count, f, size_t(dash - f));
  if (base < 0) return own;
  const char* rest = dash + 1;
  if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') return base * 65536 + base * 256;
  const char* next = strchr(rest, '-');
  size_t other_length = next ? size_t(next - rest) : strlen(rest);
  int other = find_file_stem(table, count, rest, other_length);
  if (other < 0) return -256;
  int mask = 0;
  if (next) {
    int bits = 0;
    for (int k = 1; k <= 4 && (next[k] == '0' || next[k] == '1'); ++k) ++bits;
    if (bits == 4)
      for (int k = 1; k <= 4; ++k) mask = mask * 2 + (next[k] - '0');
  }
  return base * 65536 + other * 256 + mask;
}

}  // namespace

void compute_transitions(SurfaceType* table, int count) {
  for (int i = 0; i < count; ++i) table[i].transition = transition_code(table, count, i);
}

// corner is one bit of 1, 2, 4 or 8. A set mask bit shows the other surface at that corner and a
// clear one shows the base, so code 266 shows surface 1 at corner 8 and surface 0 at corner 4.
int corner_type(const SurfaceType& s, int corner) {
  int base = (s.transition >> 16) & 255;
  int other = (s.transition >> 8) & 255;
  return (s.transition & corner & 15) ? other : base;
}

// Writes s, then gives each of the eight neighbours the first surface whose corners match: s on
// the corners touching the painted cell, and the neighbour's current corners elsewhere. A
// neighbour with no match is left as it is. Cells outside the map are read from the clamped edge
// but never written.
void paint_tile(Terrain& t, int u, int v, int s) {
  if (!t.tilemap || !t.surfaces || t.surface_count <= 0) return;
  int side = 1 << t.level, last = side - 1;
  auto inside = [&](int a, int b) { return a >= 0 && a < side && b >= 0 && b < side; };
  auto cell = [&](int a, int b) -> uint8_t& { return t.tilemap[clamp_index(a, last) + clamp_index(b, last) * side]; };
  if (cell(u, v) == s) return;
  if (inside(u, v)) cell(u, v) = uint8_t(s);

  struct Neighbour {
    int du, dv, corners;
  };
  // Corner bits: 1 faces +u +v, 2 faces -u +v, 4 faces +u -v and 8 faces -u -v; each entry names
  // the neighbour's corners that touch the painted cell.
  static const Neighbour neighbours[] = {{-1, -1, 1}, {0, -1, 1 | 2}, {1, -1, 2}, {-1, 0, 1 | 4},
                                         {1, 0, 2 | 8}, {-1, 1, 4},    {0, 1, 4 | 8}, {1, 1, 8}};
  static const int corners[4] = {8, 4, 2, 1};
  for (const Neighbour& n : neighbours) {
    int nu = u + n.du, nv = v + n.dv;
    int current = cell(nu, nv);
    // Clamped as in surface_type_at, so stray map values index a loaded surface.
    if (current >= t.surface_count) current = t.surface_count - 1;
    int wanted[4];
    for (int c = 0; c < 4; ++c)
      wanted[c] = (n.corners & corners[c]) ? s : corner_type(t.surfaces[current], corners[c]);
    for (int k = 0; k < t.surface_count; ++k) {
      bool same = true;
      for (int c = 0; c < 4 && same; ++c) same = corner_type(t.surfaces[k], corners[c]) == wanted[c];
      if (!same) continue;
      if (inside(nu, nv)) cell(nu, nv) = uint8_t(k);
      break;
    }
  }
}

void clamp_tilemap(uint8_t* tilemap, size_t cells, int surface_count) {
  int last = surface_count > 0 ? surface_count - 1 : 0;
  for (size_t k = 0; k < cells; ++k)
    if (tilemap[k] > last) tilemap[k] = uint8_t(last);
}

// Zeroing the count makes surface_type_at fall back to default_surface.
void release_surfaces(Terrain& terrain) {
  release(terrain.surfaces);
  release(terrain.tilemap);
  terrain.surfaces = nullptr;
  terrain.tilemap = nullptr;
  terrain.surface_count = 0;
}
