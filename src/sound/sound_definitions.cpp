/*
 * Loads engine sound definitions, sound tables and raw samples from data files, and builds the
 * built-in fallbacks. load_engine_sound starts from the class's built-in definition and applies
 * the first readable ".braap" candidate line by line. A "soundtable" line asks SoundSources for a
 * table, and each table cell asks it for a sample. cached_sound_sources supplies readers that keep
 * every parsed table and sample in g_tables and g_samples until free_sound_cache. Tables and
 * samples handed out stay owned by these caches, so definitions only point into them.
 */
#include "sound/sound_definitions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/vector.h"
#include "data/files.h"
#include "data/scan.h"
#include "platform/log.h"
#include "sim/bike_types.h"

namespace {

// rows times columns may not exceed this; the column check in parse_sound_table divides by rows so
// the product cannot overflow.
constexpr int max_table_cells = 4096;
constexpr int max_remap_length = 65536;
constexpr double max_pulses = 1e6;
constexpr size_t max_text_file = 1 << 20;
constexpr size_t max_sample_file = 64 << 20;
constexpr int braap_line_length = 1024;

struct CachedSample {
  char* path;
  float* data;
  int count;
};

// Both caches hold only successful loads, so a missing or broken file is read again on every
// request.
Vector<CachedSample> g_samples;
Vector<SoundTable*> g_tables;

char* copy_text(const char* text) {
  size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(allocate_or_die(n));
  memcpy(copy, text, n);
  return copy;
}

// The built-in tables: one row, load 0 and load 1, one pulse of 1024 values.
struct BuiltinTable {
  float samples[2][1024];
  SoundCell cells[2];
  float row_rpm[1];
  float column_load[2];
  SoundTable table;
};

// Column 1 holds the full pulse and column 0 the same pulse at a quarter of its amplitude. The
// two-stroke pulse is a decaying burst over the first quarter and silence after it. The
// four-stroke pulse adds a rectified-sine base under a faster burst.
void make_builtin(BuiltinTable& b, const char* name, bool two_stroke) {
  for (int n = 0; n < 1024; ++n) {
    double x = n / 1023.0;
    double w = 0;
    if (two_stroke) {
      if (x < 0.25) w = sin(8 * M_PI * x) * (1 - 4 * x);
    } else {
      w = 0.5 * (fabs(sin(3 * M_PI * x + 0.5246)) - 0.5);
      if (x < 0.25) w += sin(16 * M_PI * x) * (1 - 4 * x);
    }
    b.samples[1][n] = float(w);
    b.samples[0][n] = float(w * 0.25);
  }
  b.row_rpm[0] = 0;
  b.column_load[0] = 0;
  b.column_load[1] = 1;
  // Each cell is 1024 values, one pulse, no remap, rpm 0, and a load equal to its column index.
  for (int c = 0; c < 2; ++c) b.cells[c] = {b.samples[c], 1024, 1, nullptr, 0, 0.0f, float(c)};
  b.table = {const_cast<char*>(name), 1, 2, b.cells, b.row_rpm, b.column_load};
}

// Both tables are built on the first call and are never freed, so free_sound_cache leaves them
// valid.
const BuiltinTable& builtin(bool two_stroke) {
  static BuiltinTable four, two;
  static bool made = false;
  if (!made) {
    make_builtin(four, "default_four_stroke", false);
    make_builtin(two, "default_two_stroke", true);
    made = true;
  }
  return two_stroke ? two : four;
}

// A whole data file, at most limit bytes; none when it cannot be opened or is larger.
char* read_data_file(const char* name, size_t limit, size_t* length) {
  Stream* s = open_data(name, "rb");
  if (!s) return nullptr;
  // The buffer keeps one extra byte so the text can be NUL-terminated.
  size_t capacity = 65536, used = 0;
  auto* bytes = static_cast<char*>(allocate_or_die(capacity + 1));
  for (;;) {
    if (used == capacity) {
      // Growth stops once capacity reaches limit. A file that fills the buffer exactly at that
      // point is still refused, even if nothing follows.
      if (capacity >= limit) {
        log_printf("'%.512s' is too large\n", name);
        release(bytes);
        close_data(s);
        return nullptr;
      }
      capacity *= 2;
      bytes = static_cast<char*>(reallocate(bytes, capacity + 1));
      if (!bytes) fatal_out_of_memory();
    }
    int64_t n = read_block(s, bytes + used, int64_t(capacity - used));
    if (n <= 0) break;
    used += size_t(n);
  }
  close_data(s);
  if (used > limit) {
    log_printf("'%.512s' is too large\n", name);
    release(bytes);
    return nullptr;
  }
  bytes[used] = 0;
  *length = used;
  return bytes;
}

// The built-in names are answered before the cache and the disk, so no file can replace them.
const SoundTable* cached_table(const char* name, void*) {
  if (strcmp(name, "default_four_stroke") == 0) return builtin_sound_table(false);
  if (strcmp(name, "default_two_stroke") == 0) return builtin_sound_table(true);
  for (int i = 0; i < g_tables.count; ++i)
    if (strcmp(g_tables.data[i]->name, name) == 0) return g_tables.data[i];
  if (!safe_data_name(name)) return nullptr;
  size_t length;
  char* text = read_data_file(name, max_text_file, &length);
  if (!text) return nullptr;
  // Tables named inside this table load through the same caches.
  SoundTable* table = parse_sound_table(text, length, name, cached_sound_sources());
  release(text);
  if (!table) return nullptr;
  if (!vector_append(g_tables, table)) fatal_out_of_memory();
  return table;
}

// The cache key is the exact path string, so two spellings of one file are read and kept twice.
bool cached_sample(const char* path, const float** data, int* count, void*) {
  for (int i = 0; i < g_samples.count; ++i)
    if (strcmp(g_samples.data[i].path, path) == 0) {
      *data = g_samples.data[i].data;
      *count = g_samples.data[i].count;
      return true;
    }
  if (!is_safe_data_name(path)) return false;
  size_t length;
  char* bytes = read_data_file(path, max_sample_file, &length);
  if (!bytes) return false;
  int n = 0;
  float* values = parse_sound_sample(reinterpret_cast<unsigned char*>(bytes), length, &n);
  release(bytes);
  if (!values) return false;
  CachedSample entry = {copy_text(path), values, n};
  if (!vector_append(g_samples, entry)) fatal_out_of_memory();
  *data = values;
  *count = n;
  return true;
}

bool finite(double v) { return std::isfinite(v); }

const char* skip_space(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
  return p;
}

// Reads up to max_jitter_values numbers; the count read.
int read_jitter_list(const char* p, float* list) {
  int n = 0;
  while (n < max_jitter_values) {
    char* end;
    double v = strtod(p, &end);
    if (end == p || !finite(v)) break;
    list[n++] = float(v);
    p = end;
  }
  return n;
}

// The keyword is the first whitespace-separated word, matched exactly; unknown keywords and empty
// lines change nothing.
void apply_braap_line(EngineSoundDef& def, char* line, const SoundSources& sources) {
  if (char* hash = strchr(line, '#')) *hash = 0;
  const char* p = skip_space(line);
  const char* word_end = p;
  while (*word_end && !strchr(" \t\r\n\v\f", *word_end)) ++word_end;
  size_t word = size_t(word_end - p);
  const char* rest = word_end;
  auto is = [&](const char* w) { return word == strlen(w) && strncmp(p, w, word) == 0; };
  if (is("pipe")) {
    double a = 5.0, b = 0.9182072, c = -0.85;
    int first = 0, last = 15;
    // sscanf fills fields left to right, so "pipe 3" keeps the other four defaults; a line with
    // non-finite numbers is ignored.
    sscanf(rest, "%lf %lf %lf %d %d", &a, &b, &c, &first, &last);
    if (finite(a) && finite(b) && finite(c)) set_pipe_taps(def, float(a), float(b), float(c), first, last);
  } else if (is("minrpm") || is("lowtorque") || is("hightorque")) {
    double v;
    if (sscanf(rest, "%lf", &v) != 1 || !finite(v)) return;
    if (is("minrpm")) def.min_rpm = float(v);
    else if (is("lowtorque")) def.low_torque = float(v);
    else def.high_torque = float(v);
  } else if (is("bias")) {
    // A bias or scale line with no numbers leaves a count of 0, which parse_engine_sound restores
    // to the neutral single value.
    def.bias_count = read_jitter_list(rest, def.bias);
  } else if (is("scale")) {
    def.scale_count = read_jitter_list(rest, def.scale);
  } else if (is("soundtable")) {
    // The line is shorter than braap_line_length, so the trimmed name always fits.
    char name[braap_line_length];
    const char* s = skip_space(rest);
    size_t n = strlen(s);
    while (n > 0 && strchr(" \t\r\n\v\f", s[n - 1])) --n;
    memcpy(name, s, n);
    name[n] = 0;
    const SoundTable* table = sources.table ? sources.table(name, sources.context) : nullptr;
    // When the table cannot be had, the earlier table, built-in or from a previous line, stays in
    // place.
    if (table) def.table = table;
    else log_printf("Error reading '%.512s'\n", name);
  }
}

// Values of a table header line set: false when one is missing, not finite
// or below its predecessor.
bool read_ascending(Stream* s, float* values, int count) {
  for (int i = 0; i < count; ++i) {
    float v;
    if (scan(s, "%f", &v) != 1 || !finite(v)) return false;
    // Equal neighbours pass; only a decrease fails.
    if (i > 0 && v < values[i - 1]) return false;
    values[i] = v;
  }
  return true;
}

}  // namespace

const SoundTable* builtin_sound_table(bool two_stroke) { return &builtin(two_stroke).table; }

void set_pipe_taps(EngineSoundDef& def, float length, float spread, float gain, int first, int last) {
  // first is clamped to 0..15, and last to first..15.
  first = first < 0 ? 0 : (first > pipe_tap_count - 1 ? pipe_tap_count - 1 : first);
  last = last < first ? first : (last > pipe_tap_count - 1 ? pipe_tap_count - 1 : last);
  // The weight w rises from 0 at tap first to 1 at tap last. The delay shrinks from length toward
  // length - min(length, spread). For the four-stroke default (5, 0.9182072, 15 steps), tap 0
  // gives trunc(5 / 1140.63 * 88200) = 386 samples, stored as 32382. Tap 15 gives w = (1 + 15) /
  // 16 = 1 and 315 samples. Each tap gets -0.85 / 16.
  double a = length, m = fmin(length, spread);
  int n = last - first;
  for (int i = first; i <= last; ++i) {
    int t = i - first;
    double w = n == 0 ? 0.0 : (double(t) * t / (double(n) * n) + t) / (n + 1);
    double delay = trunc((a - w * m) / speed_of_sound * 88200);
    // Delays outside the ring would read outside it.
    if (!(delay >= 1)) delay = 1;
    if (delay > engine_ring_size - 1) delay = engine_ring_size - 1;
    def.pipe_delay[i] = engine_ring_size - int(delay);
    def.pipe_gain[i] = n == 0 ? gain : gain / float(n + 1);
  }
}

void builtin_engine_sound(EngineSoundDef& def, const char* engine_class) {
  memset(&def, 0, sizeof def);
  // Only "50" and names ending in 'f' are special. A null class is four-stroke, but an empty
  // string or "125" or "250" is two-stroke, and "50" also gets the lower high torque.
  bool fifty = engine_class && strcmp(engine_class, "50") == 0;
  size_t n = engine_class ? strlen(engine_class) : 0;
  bool four = !engine_class || (!fifty && n > 0 && engine_class[n - 1] == 'f');
  // The table is passed as "two-stroke" when four is false.
  def.table = builtin_sound_table(!four);
  def.firings_per_revolution = four ? 0.5f : 1.0f;
  def.low_torque = four ? -2.5f : -3.5f;
  def.high_torque = four ? 2.5f : (fifty ? 1.5f : 3.5f);
  def.throttle_volume[0] = four ? 0.5f : 0.75f;
  def.throttle_volume[1] = 1.0f;
  def.min_rpm = 1000;
  if (four) set_pipe_taps(def, 5.0f, 0.9182072f, -0.85f, 0, 15);
  else set_pipe_taps(def, 1.75f, 0.3f, -0.75f, 0, 15);
  def.bias[0] = 0;
  def.bias_count = 1;
  def.scale[0] = 1;
  def.scale_count = 1;
}

SoundSources cached_sound_sources() { return {cached_table, cached_sample, nullptr}; }

void parse_engine_sound(EngineSoundDef& def, const char* text, size_t length, const SoundSources& sources) {
  // A definition from a file has no echo unless it asks for one.
  set_pipe_taps(def, 1, 1, 0, 0, 15);
  char line[braap_line_length];
  size_t i = 0;
  // A line longer than braap_line_length - 1 characters is cut, and the rest is applied as a
  // separate line.
  while (i < length) {
    size_t n = 0;
    while (i < length && n < sizeof line - 1) {
      char c = text[i++];
      line[n++] = c;
      if (c == '\n') break;
    }
    line[n] = 0;
    // Lines apply in order, so a later line overrides an earlier one of the same keyword.
    apply_braap_line(def, line, sources);
  }
  if (def.bias_count == 0) {
    def.bias[0] = 0;
    def.bias_count = 1;
  }
  if (def.scale_count == 0) {
    def.scale[0] = 1;
    def.scale_count = 1;
  }
}

void free_sound_table(SoundTable* t) {
  if (!t) return;
  // Only remap lists belong to the table; cell samples belong to whoever supplied them and are not
  // released.
  if (t->cells)
    for (int i = 0; i < t->rows * t->columns; ++i) release(const_cast<int*>(t->cells[i].remap));
  release(t->cells);
  release(t->row_rpm);
  release(t->column_load);
  release(t->name);
  release(t);
}

// The expected layout is "SOUNDTABLE rows columns", the rows' rpm values, the columns' load
// values, then for each cell row by row a remap list ended by -1, a pulse count and a sample path.
SoundTable* parse_sound_table(const char* text, size_t length, const char* name, const SoundSources& sources) {
  Stream* s = open_memory_stream(text, length);
  if (!s) fatal_out_of_memory();
  auto* t = static_cast<SoundTable*>(allocate_zeroed(1, sizeof(SoundTable)));
  if (!t) fatal_out_of_memory();
  t->name = copy_text(name);
  int rows = 0, columns = 0;
  bool ok = scan(s, "SOUNDTABLE %d %d", &rows, &columns) == 2 && rows >= 1 && columns >= 1 &&
            rows <= max_table_cells && columns <= max_table_cells / rows;
  // On a bad header t keeps rows, columns and cells at zero, which lets free_sound_table release
  // it.
  if (!ok) log_printf("Error reading '%.512s'\n", name);
  if (ok) {
    t->rows = rows;
    t->columns = columns;
    t->row_rpm = static_cast<float*>(allocate_or_die(sizeof(float) * rows));
    t->column_load = static_cast<float*>(allocate_or_die(sizeof(float) * columns));
    t->cells = static_cast<SoundCell*>(allocate_zeroed(size_t(rows) * columns, sizeof(SoundCell)));
    if (!t->cells) fatal_out_of_memory();
    // Interpolation needs ascending rows and columns.
    ok = read_ascending(s, t->row_rpm, rows) && read_ascending(s, t->column_load, columns);
    if (!ok) log_printf("'%.512s': rpm and load values must be numbers in ascending order\n", name);
  }
  // One growing buffer serves every cell; its count is reset per cell and its memory is released
  // once after the loop.
  Vector<int> remap = {};
  for (int r = 0; ok && r < rows; ++r)
    for (int c = 0; ok && c < columns; ++c) {
      SoundCell& cell = t->cells[r * columns + c];
      cell.rpm = t->row_rpm[r];
      cell.load = t->column_load[c];
      remap.count = 0;
      for (;;) {
        int v;
        // A missing -1 terminator, or a remap longer than max_remap_length, fails the whole table.
        if (scan(s, "%d", &v) != 1 || remap.count >= max_remap_length) {
          log_printf("(%d, %d) Bad remap entry\n", r, c);
          ok = false;
          break;
        }
        if (v == -1) break;
        if (!vector_append(remap, v)) fatal_out_of_memory();
      }
      if (!ok) break;
      float pulses = 0;
      char path[1024] = "";
      int got = scan(s, "%f %1023s", &pulses, path, int(sizeof path));
      const float* data = nullptr;
      int count = 0;
      // A pulse count below 1 would divide the sample into nothing.
      if (got != 2 || !(pulses >= 1 && pulses <= max_pulses) || !sources.sample ||
          !sources.sample(path, &data, &count, sources.context) || count <= 0) {
        log_printf("(%d, %d) Error reading '%.512s'\n", r, c, path);
        ok = false;
        break;
      }
      cell.sample = data;
      cell.count = count;
      // The float pulse count is truncated, so 2.9 becomes 2 pulses.
      cell.pulses = int(pulses);
      if (remap.count > 0) {
        auto* list = static_cast<int*>(allocate_or_die(sizeof(int) * remap.count));
        // Reduced to 0..pulses-1 even for negative entries.
        for (int i = 0; i < remap.count; ++i) list[i] = ((remap.data[i] % cell.pulses) + cell.pulses) % cell.pulses;
        cell.remap = list;
        cell.remap_count = remap.count;
      }
    }
  release(remap.data);
  close_data(s);
  // Any failure discards the whole table, including cells already filled.
  if (!ok) {
    free_sound_table(t);
    return nullptr;
  }
  return t;
}

float* parse_sound_sample(const unsigned char* bytes, size_t length, int* count) {
  *count = 0;
  size_t n = length / 2;
  if (n == 0 || n > size_t(1) << 30) return nullptr;
  auto* values = static_cast<float*>(allocate_or_die(sizeof(float) * n));
  // Two bytes make one signed value, low byte first, divided by 32768. Bytes 00 80 give -1.0 and
  // FF 7F give 32767/32768.
  for (size_t i = 0; i < n; ++i) values[i] = float(int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)))) / 32768.0f;
  *count = int(n);
  return values;
}

// With the texture "bikes/alpha-beta-red.png" and class "250f", the candidates are
// "bikes/alpha-beta-red.braap", "bikes/alpha-beta.braap", "bikes/alpha.braap", then
// "@default250f.braap". The directory part is kept, and only the extension of the last path
// component is cut.
int engine_sound_candidates(const char* sound_name, const char* texture_name, const char* engine_class,
                            char names[][256], int max_names) {
  int count = 0;
  const char* base = sound_name && *sound_name ? sound_name : texture_name;
  // A base of 200 characters or more is skipped, leaving only the class default.
  if (base && *base && strlen(base) < 200) {
    char stem[224];
    snprintf(stem, sizeof stem, "%s", base);
    char* slash = strrchr(stem, '/');
    char* tail = slash ? slash + 1 : stem;
    if (char* dot = strrchr(tail, '.')) *dot = 0;
    for (;;) {
      if (count < max_names) snprintf(names[count++], 256, "%s.braap", stem);
      char* dash = strrchr(tail, '-');
      if (!dash) break;
      *dash = 0;
    }
  }
  // The class must match one of these exactly to get a default file name.
  static const char* const classes[] = {"50", "125", "250f", "250", "450f"};
  for (const char* c : classes)
    if (engine_class && strcmp(engine_class, c) == 0 && count < max_names)
      snprintf(names[count++], 256, "@default%s.braap", c);
  return count;
}

void load_engine_sound(EngineSoundDef& def, int bike_type, const char* sound_name) {
  const BikeType* type = bike_type >= 0 && bike_type < bike_type_count ? &bike_types[bike_type] : nullptr;
  // Built-in values go in first, so a ".braap" file only changes what it names; with no readable
  // candidate the built-in stays.
  builtin_engine_sound(def, type ? type->bike_class : nullptr);
  char names[32][256];
  int n = engine_sound_candidates(sound_name, type ? type->files[file_bike_texture] : nullptr,
                                  type ? type->bike_class : nullptr, names, 32);
  // Names that are unsafe or cannot be read are skipped, and the first one read ends the search.
  for (int i = 0; i < n; ++i) {
    if (!is_safe_data_name(names[i])) continue;
    size_t length;
    char* text = read_data_file(names[i], max_text_file, &length);
    if (!text) continue;
    parse_engine_sound(def, text, length, cached_sound_sources());
    release(text);
    return;
  }
}

// Afterwards any definition or cell still pointing at a cached table or sample points at released
// memory.
void free_sound_cache() {
  for (int i = 0; i < g_tables.count; ++i) free_sound_table(g_tables.data[i]);
  release(g_tables.data);
  g_tables = {};
  for (int i = 0; i < g_samples.count; ++i) {
    release(g_samples.data[i].path);
    release(g_samples.data[i].data);
  }
  release(g_samples.data);
  g_samples = {};
}
