/*
 * Reads and writes the track's lighting and fixed trackside cameras, held in the globals
 * g_lighting and g_cameras. parse_lighting walks the text one line at a time, splits each line
 * into an identifier and a value, and scans the value through an in-memory stream. flare_element
 * lines gather into a pending flare that the next flare_point or flare_vector line closes. Once
 * the text is read, it clamps the clip planes and rescales the sun to unit length. In a cameras
 * file, fov, autofovsize and gate lines bind to the next addcamera line. lighting_text and
 * cameras_text write text in the order and form the two parsers expect, so their output reads back
 * to the same values.
 */
#include "track/lighting.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/loading.h"
#include "base/memory.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/scan.h"
#include "platform/log.h"
#include "track/terrain.h"
#include "track/track_media.h"

// Holds the built-in defaults before any track is loaded; the static DefaultLighting below sets
// them.
TrackLighting g_lighting;
TrackCameras g_cameras;

namespace {

// Default sky picture names in SkyFace order; load_lighting uses them for every face the file
// leaves without a texture.
const char* const default_sky_names[sky_face_count] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                       "@sky-u.ppm"};
// Keys in SkyFace order, so an index into this table is a face. The parser and lighting_text share
// it, so face lines read back to the same face.
const char* const sky_keys[sky_face_count] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
constexpr float default_sun = 0.57735026f;  // (1, 1, 1) normalised

void say(const ReaderMessages& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer and sends the text to the reader's callback, or to the log when none
// is set. Longer text is cut at 1099 characters; the unknown-identifier message limits its echo to
// 950 characters so that it fits.
void say(const ReaderMessages& m, const char* format, ...) {
  char text[1100];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (m.message)
    m.message(text, m.context);
  else
    log_printf("%s", text);
}

// Scans a value held in memory with the program's scanner.
int scan_text(const char* text, size_t length, const char* format, ...) {
  // Returns -1 when the stream cannot be opened. Every caller compares the result with an exact
  // field count, so this case is treated as a bad value.
  Stream* s = open_memory_stream(text, length);
  if (!s) return -1;
  va_list args;
  va_start(args, format);
  int got = vscan(s, format, args);
  va_end(args);
  close_data(s);
  return got;
}

// blank separates an identifier from its value; space also trims line ends, such as the '\r' of
// CRLF text.
bool blank(char c) { return c == ' ' || c == '\t'; }
bool space(char c) { return blank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Names are kept cut to the room: copied by hand, since the compiler warns of
// truncation for every snprintf of a longer buffer.
void copy_name(char (&to)[texture_name_room], const char* from) {
  // Bounded at room minus one so that the terminator always fits: a 70-character name keeps its
  // first 63 characters.
  size_t n = strnlen(from, sizeof to - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

// A texture by the name the file gives (cut at 1023 characters).
unsigned texture_named(const char* value, size_t length, char (&name)[texture_name_room]) {
  char full[1024];
  snprintf(full, sizeof full, "%.*s", int(length < 1023 ? length : 1023), value);
  copy_name(name, full);
  // An empty value loads nothing and gives 0. load_lighting later fills a 0 sky or reflection slot
  // from the default picture.
  return full[0] ? load_track_texture(full) : 0;
}

bool read_vector(const char* value, size_t length, float out[3]) {
  // Scans into a temporary first, so a line with only one or two numbers leaves out[] untouched.
  float v[3];
  if (scan_text(value, length, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3) return false;
  for (int k = 0; k < 3; ++k) out[k] = v[k];
  return true;
}

// Returns the face index of a sky key, or -1 for any other key.
int sky_face(const char* key) {
  for (int face = 0; face < sky_face_count; ++face)
    if (strcmp(key, sky_keys[face]) == 0) return face;
  return -1;
}

}  // namespace

void lighting_defaults(TrackLighting& l) {
  // Freed before the reset, since assigning {} alone would drop the list's storage without
  // releasing it.
  vector_free(l.flares);
  // Zeroing also clears the textures and names, sets fog density 0 (no fog), turns dynamic
  // lighting off and empties the flare list.
  l = {};
  for (int k = 0; k < 3; ++k) {
    l.sun[k] = default_sun;
    l.sun_colour[k] = 1;
    l.ambient[k] = 0.5f;
    l.global_ambient[k] = 0.2f;
    l.fog_colour[k] = 1;
  }
  l.near_plane = 0.25f;
  l.far_plane = 5000;
}

namespace {

// A static object whose constructor puts the defaults into g_lighting and marks every gate as
// having no camera. Both globals are defined earlier in this file, so they are already initialised
// when it runs.
struct DefaultLighting {
  DefaultLighting() {
    lighting_defaults(g_lighting);
    for (int16_t& g : g_cameras.gate_camera) g = -1;
  }
} g_default_lighting;

}  // namespace

// Values only overwrite what l already holds, so callers reset to defaults first when they want a
// clean read. Bad values are reported and skipped. Only an unknown identifier ends the read early.
bool parse_lighting(TrackLighting& l, const char* text, size_t length, const ReaderMessages& m) {
  LensFlare pending = {};
  bool complete = true;
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\n') ++end;
    size_t start = pos;
    pos = end + 1;
    // Identifier to the first blank; the value without surrounding white space.
    size_t word_end = start;
    while (word_end < end && !blank(text[word_end])) ++word_end;
    size_t value = word_end;
    while (value < end && blank(text[value])) ++value;
    size_t value_end = end;
    while (value_end > value && space(text[value_end - 1])) --value_end;
    size_t word_length = word_end - start;
    while (word_length > 0 && space(text[start + word_length - 1])) --word_length;
    if (word_length == 0 && value_end == value) continue;  // empty line
    const char* v = text + value;
    size_t n = value_end - value;
    char key[32];
    // Keys are copied with at most 31 characters. Longer words are blanked and reach the
    // unknown-identifier branch.
    snprintf(key, sizeof key, "%.*s", int(word_length < 31 ? word_length : 31), text + start);
    if (word_length >= 31) key[0] = 0;  // no identifier is that long

    // Reports a value that did not scan, naming the key; the old value stays.
    auto bad = [&]() { say(m, "lighting warning: bad %s\n", key); };
    if (strcmp(key, "sun_vector") == 0) {
      float s[3];
      if (!read_vector(v, n, s)) {
        bad();
      } else {
        // Summed in double so that large finite components square without overflowing. For
        // example, [0 0 0] gives 0 and keeps the previous sun.
        double length2 = double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2];
        // No direction: keep the sun there was rather than normalise 0 to NaN.
        if (!(length2 > 1e-24) || !std::isfinite(length2))
          say(m, "lighting warning: sun_vector has no direction\n");
        else
          for (int k = 0; k < 3; ++k) l.sun[k] = s[k];
      }
    } else if (strcmp(key, "sun_color") == 0) {
      if (!read_vector(v, n, l.sun_colour)) bad();
    } else if (strcmp(key, "ambient") == 0) {
      if (!read_vector(v, n, l.ambient)) bad();
    } else if (strcmp(key, "global_ambient") == 0) {
      if (!read_vector(v, n, l.global_ambient)) bad();
    } else if (strcmp(key, "sky_env") == 0) {
      // The given name is kept for writing, even when no picture loads by it.
      l.sky_env = texture_named(v, n, l.sky_env_name);
    } else if (sky_face(key) >= 0) {
      int face = sky_face(key);
      l.sky[face] = texture_named(v, n, l.sky_names[face]);
    } else if (strcmp(key, "flare_element") == 0) {
      FlareElement e = {};
      char name[1024] = "";
      // Expects "[ offset along ] [ r g b ] half_size texture". The scanner takes the buffer size
      // after the %1023s target.
      int got = scan_text(v, n, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.offset, &e.along, &e.colour[0], &e.colour[1],
                          &e.colour[2], &e.half_size, name, int(sizeof name));
      if (got != 7) {
        bad();
      } else if (pending.element_count < max_flare_elements) {
        e.texture = texture_named(name, strlen(name), e.texture_name);
        pending.elements[pending.element_count++] = e;
      }
    } else if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
      // A point or vector line closes the pending flare: the elements read since the previous
      // flare line belong to it.
      if (!read_vector(v, n, pending.point)) {
        bad();
      } else if (l.flares.count >= max_flares) {
        say(m, "lighting warning: more than %d flares\n", max_flares);
      } else {
        // Index 6 is the first letter after "flare_", so 'v' marks a direction at infinity.
        pending.direction = key[6] == 'v';
        // The flare list is created on first use, since the defaults leave it empty.
        if (!l.flares.data) vector_init(l.flares);
        vector_append(l.flares, pending);
      }
      // The pending flare is reset even after a bad or dropped flare, so its elements never carry
      // over to the next one.
      pending = {};
    } else if (strcmp(key, "fog") == 0) {
      float c[3], density;
      if (scan_text(v, n, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &density) != 4) {
        bad();
      } else {
        for (int k = 0; k < 3; ++k) l.fog_colour[k] = c[k];
        // Negative density would grow fog toward the eye: none instead.
        if (density < 0) say(m, "lighting warning: negative fog density\n");
        // A density that is not a number fails the > 0 test and also becomes 0, meaning no fog.
        l.fog_density = density > 0 ? density : 0;
      }
    } else if (strcmp(key, "dynamic_lighting") == 0) {
      int on;
      // Any positive integer turns dynamic lighting on; 0 or a negative value turns it off.
      if (scan_text(v, n, "%d", &on) != 1)
        bad();
      else
        l.dynamic_lighting = on > 0;
    } else if (strcmp(key, "near_plane") == 0 || strcmp(key, "far_plane") == 0) {
      float f;
      if (scan_text(v, n, "%f", &f) != 1)
        bad();
      else
        (key[0] == 'n' ? l.near_plane : l.far_plane) = f;
    } else {
      // Stops at the first unknown identifier. The lines before it have already been applied, and
      // the clamps below still run.
      say(m, "Error reading lighting: Unknown identifier '%.*s'\n", int(word_length < 950 ? word_length : 950),
          text + start);
      complete = false;
      break;
    }
  }
  // Near plane kept within [1/1024, 0.875]: 0 becomes 0.0009765625, 2 becomes 0.875, and
  // not-a-number becomes 1/1024, because fmaxf returns the other operand.
  l.near_plane = fminf(fmaxf(l.near_plane, 1.0f / 1024), 0.875f);
  // The negated test also catches not-a-number, which becomes 1048576 like any larger value.
  if (!(l.far_plane <= 1048576)) l.far_plane = 1048576;
  // The far plane never lies in front of the near one.
  if (l.far_plane < l.near_plane) l.far_plane = l.near_plane;
  double length2 = double(l.sun[0]) * l.sun[0] + double(l.sun[1]) * l.sun[1] + double(l.sun[2]) * l.sun[2];
  // length2 is never zero here, because sun_vector rejects zero-length vectors and the default is
  // a unit vector. [0 2 0] becomes [0 1 0].
  double scale = 1 / sqrt(length2);
  for (int k = 0; k < 3; ++k) l.sun[k] = float(l.sun[k] * scale);
  return complete;
}

// Writes every field in the reader's syntax. %.9g gives enough digits for each float to read back
// unchanged.
std::string lighting_text(const TrackLighting& l) {
  std::string out;
  char line[1200];
  auto vector_line = [&](const char* key, const float v[3]) {
    snprintf(line, sizeof line, "%s [ %.9g %.9g %.9g ]\n", key, double(v[0]), double(v[1]), double(v[2]));
    out += line;
  };
  vector_line("sun_vector", l.sun);
  vector_line("sun_color", l.sun_colour);
  vector_line("ambient", l.ambient);
  vector_line("global_ambient", l.global_ambient);
  for (int face = 0; face < sky_face_count; ++face)
    if (l.sky_names[face][0]) out += std::string(sky_keys[face]) + " " + l.sky_names[face] + "\n";
  if (l.sky_env_name[0]) out += std::string("sky_env ") + l.sky_env_name + "\n";
  for (int k = 0; k < l.flares.count; ++k) {
    const LensFlare& f = l.flares.data[k];
    for (int e = 0; e < f.element_count; ++e) {
      const FlareElement& el = f.elements[e];
      // Each flare's elements come before its point or vector line, because the parser attaches
      // pending elements to the next such line.
      snprintf(line, sizeof line, "flare_element [ %.9g %.9g ] [ %.9g %.9g %.9g ] %.9g %s\n", double(el.offset),
               double(el.along), double(el.colour[0]), double(el.colour[1]), double(el.colour[2]),
               double(el.half_size), el.texture_name[0] ? el.texture_name : "null");
      out += line;
    }
    vector_line(f.direction ? "flare_vector" : "flare_point", f.point);
  }
  snprintf(line, sizeof line, "fog [ %.9g %.9g %.9g ] %.9g\ndynamic_lighting %d\nnear_plane %.9g\nfar_plane %.9g\n",
           double(l.fog_colour[0]), double(l.fog_colour[1]), double(l.fog_colour[2]), double(l.fog_density),
           l.dynamic_lighting ? 1 : 0, double(l.near_plane), double(l.far_plane));
  out += line;
  return out;
}

void load_lighting(const char* track_dir) {
  // Resetting first keeps values from a previous track out when this track's file is missing or
  // leaves keys out.
  lighting_defaults(g_lighting);
  std::string name = std::string("@") + track_dir + "/lighting";
  if (char* text = file_to_string(name.c_str())) {
    announce_progress("Loading lighting");
    progress_spinner("Loading lighting");
    // Empty ReaderMessages, so warnings go to the log.
    parse_lighting(g_lighting, text, strlen(text), {});
    release(text);
    progress_done("Loading lighting");
  }
  for (int face = 0; face < sky_face_count; ++face)
    if (!g_lighting.sky[face]) g_lighting.sky[face] = load_track_texture(default_sky_names[face]);
  if (!g_lighting.sky_env) g_lighting.sky_env = load_track_texture("@sky-env.ppm");
}

void free_lighting() {
  vector_free(g_lighting.flares);
  // Cameras are freed together with the lighting.
  clear_cameras(g_cameras);
}

void clear_cameras(TrackCameras& c) {
  vector_free(c.list);
  // -1 means the gate has no camera.
  for (int16_t& g : c.gate_camera) g = -1;
}

namespace {

// Where a camera stands: on the ground (held onto the terrain), or at the
// given height without one.
void stand_camera(TrackCamera& c, const Terrain* t, float x, float above, float z) {
  if (t && t->heights) {
    // Clamped into [0, extent], so a camera beyond the edge stands on the nearest border height.
    x = fminf(fmaxf(x, 0.0f), t->extent);
    z = fminf(fmaxf(z, 0.0f), t->extent);
    // fmaxf and fminf already map not-a-number to a bound; a position still not finite after the
    // clamp falls back to 0.
    if (!std::isfinite(x)) x = 0;
    if (!std::isfinite(z)) z = 0;
    c.position[1] = terrain_height(*t, x, z) + above;
  } else {
    c.position[1] = above;
  }
  c.position[0] = x;
  c.position[2] = z;
}

// Keeps fov within [10, 170] degrees: 200 becomes 170, and not-a-number becomes 10 through fmaxf.
float clamp_fov(float fov) { return fminf(fmaxf(fov, min_camera_fov), max_camera_fov); }

}  // namespace

// fov and autofovsize lines set values for the next addcamera only; gate lines bind gates to that
// same next camera. Lines with any other prefix are passed over without a warning.
void parse_cameras(TrackCameras& c, const char* text, size_t length, const Terrain* terrain,
                   const ReaderMessages& m) {
  // Starts from an empty list with no gate cameras, so a read never mixes with earlier cameras.
  clear_cameras(c);
  float fov = default_camera_fov, auto_size = 0;
  // The camera-count warning is given once per read.
  bool warned_count = false;
  size_t pos = 0;
  while (pos < length) {
    // Lines of at most 1023 characters; the rest of a longer one is read as the next.
    size_t end = pos;
    while (end < length && text[end] != '\n' && end - pos < 1023) ++end;
    const char* line = text + pos;
    size_t n = end - pos;
    // The newline is consumed only when it ends the line, so the remainder of a cut long line is
    // read from where the cut fell.
    pos = end < length && text[end] == '\n' ? end + 1 : end;
    float x, h, z, value;
    if (n >= 9 && strncmp(line, "addcamera", 9) == 0) {
      if (scan_text(line + 9, n - 9, "%f %f %f", &x, &h, &z) != 3) {
        say(m, "cameras warning: bad addcamera\n");
        continue;
      }
      if (c.list.count >= max_track_cameras) {
        if (!warned_count) say(m, "cameras warning: more than %d cameras\n", max_track_cameras);
        warned_count = true;
        continue;
      }
      TrackCamera camera = {};
      stand_camera(camera, terrain, x, h, z);
      camera.fov = fov;
      camera.auto_size = auto_size;
      if (!c.list.data) vector_init(c.list);
      vector_append(c.list, camera);
      // Both settings revert after each camera, which is why cameras_text writes them only when
      // they differ from the defaults.
      fov = default_camera_fov;
      auto_size = 0;
    } else if (n >= 11 && strncmp(line, "autofovsize", 11) == 0) {
      // A negative size is taken as its magnitude.
      if (scan_text(line + 11, n - 11, "%f", &value) == 1)
        auto_size = fabsf(value);
      else
        say(m, "cameras warning: bad autofovsize\n");
    } else if (n >= 3 && strncmp(line, "fov", 3) == 0) {
      // 0 or a half turn and more would give no view or a folded one.
      if (scan_text(line + 3, n - 3, "%f", &value) == 1)
        fov = clamp_fov(fabsf(value));
      else
        say(m, "cameras warning: bad fov\n");
    } else if (n >= 4 && strncmp(line, "gate", 4) == 0) {
      Stream* s = open_memory_stream(line + 4, n - 4);
      if (!s) continue;
      int gate;
      // Reads gate numbers until the first one that does not scan or lies outside 0..255. Each
      // gets the index the next addcamera will receive: after two cameras, "gate 3 7" points gates
      // 3 and 7 at the third camera.
      while (scan(s, "%d", &gate) == 1 && gate >= 0 && gate < gate_camera_entries)
        c.gate_camera[gate] = int16_t(c.list.count < max_track_cameras ? c.list.count : -1);
      close_data(s);
    }
  }
  // A gate listed after the last camera has none to select.
  for (int16_t& g : c.gate_camera)
    if (g >= c.list.count) g = -1;
}

// For each camera, writes its gate line before its addcamera line, because the parser binds gates
// to the next camera. The height is written relative to the terrain at the camera's x and z, so
// parse_cameras over the same terrain restores the same position.
std::string cameras_text(const TrackCameras& c, const Terrain* terrain) {
  std::string out;
  char line[256];
  for (int k = 0; k < c.list.count; ++k) {
    const TrackCamera& camera = c.list.data[k];
    std::string gates;
    for (int g = 0; g < gate_camera_entries; ++g)
      if (c.gate_camera[g] == k) {
        char number[16];
        snprintf(number, sizeof number, " %d", g);
        gates += number;
      }
    if (!gates.empty()) {
      out += "gate";
      out += gates;
      out += "\n";
    }
    if (camera.fov != default_camera_fov) {
      snprintf(line, sizeof line, "fov %.9g\n", double(camera.fov));
      out += line;
    }
    if (camera.auto_size != 0) {
      snprintf(line, sizeof line, "autofovsize %.9g\n", double(camera.auto_size));
      out += line;
    }
    float x = camera.position[0], z = camera.position[2];
    float ground = terrain && terrain->heights ? terrain_height(*terrain, x, z) : 0;
    snprintf(line, sizeof line, "addcamera %.9g %.9g %.9g\n", double(x), double(camera.position[1] - ground), double(z));
    out += line;
  }
  return out;
}

void load_cameras(const char* track_dir) {
  // Cleared first, so a missing file leaves no cameras rather than the previous track's.
  clear_cameras(g_cameras);
  std::string name = std::string("@") + track_dir + "/cameras";
  char* text = file_to_string(name.c_str());
  if (!text) return;
  // Heights are taken over g_terrain as it stands at this call.
  parse_cameras(g_cameras, text, strlen(text), &g_terrain, {});
  release(text);
  if (g_options.verbose) log_printf("%d cameras found\n", g_cameras.list.count);
}
