/*
 * Reads a track's layout text into points with strictly rising s and an optional start-gate
 * position, and finds points by s with binary search. parse_layout hands each complete line to
 * take_line, which drops any point that is malformed, out of order or past max_layout_points. The
 * lookups all use last_at_or_before and return null only for an empty layout.
 */
#include "track/layout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "data/files.h"

namespace {

bool finite(const LayoutPoint& p) {
  return std::isfinite(p.s) && std::isfinite(p.x) && std::isfinite(p.z) && std::isfinite(p.dx) &&
         std::isfinite(p.dz) && std::isfinite(p.curvature);
}

void take_line(const char* line, LayoutFile& layout) {
  LayoutPoint p = {};
  // Five numbers are enough, and curvature then defaults to 0; a zero-length direction is dropped.
  int got = sscanf(line, "point %f %f %f %f %f %f", &p.s, &p.x, &p.z, &p.dx, &p.dz, &p.curvature);
  if (got >= 5) {
    if (got == 5) p.curvature = 0;
    if (!finite(p) || !(p.dx * p.dx + p.dz * p.dz > 0)) return;
    const Vector<LayoutPoint>& v = layout.points;
    // A point whose s does not exceed the previous one is dropped, which keeps the binary search
    // valid.
    if (v.count > 0 && !(p.s > v.data[v.count - 1].s)) return;
    if (v.count >= max_layout_points) return;
    if (!vector_append(layout.points, p)) fatal_out_of_memory();
    return;
  }
  float start, end;
  // Only the start value is needed; end is ignored, and a later line overrides an earlier one.
  if (sscanf(line, "feature start_gate %f %f", &start, &end) >= 1 && std::isfinite(start) && start >= 0)
    layout.start_gate = start;
}

// Index of the last point at or before s, or -1.
int last_at_or_before(const LayoutFile& layout, float s) {
  // With s values 0, 10, 20: s = 10 gives 1, s = -5 gives -1, and s = 25 gives 2.
  int lo = 0, hi = layout.points.count;  // the answer is lo - 1
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (layout.points.data[mid].s <= s)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo - 1;
}

}  // namespace

bool parse_layout(const char* text, size_t length, LayoutFile& layout) {
  free_layout(layout);
  char line[max_layout_line + 1];
  size_t at = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n') ++end;
    size_t n = end - at;
    if (n > 0 && text[end - 1] == '\r') --n;
    // Overlong lines and lines holding a NUL byte are skipped, not cut. A final line without a
    // newline is still read.
    if (n <= size_t(max_layout_line) && !memchr(text + at, 0, n)) {
      memcpy(line, text + at, n);
      line[n] = 0;
      take_line(line, layout);
    }
    at = end + 1;
  }
  if (layout.points.count == 0) {
    free_layout(layout);
    return false;
  }
  return true;
}

bool load_layout(const char* track_dir, LayoutFile& layout) {
  free_layout(layout);
  char name[600];
  snprintf(name, sizeof name, "@%.512s/layout", track_dir);
  char* text = file_to_string(name);
  if (!text) return false;
  bool ok = parse_layout(text, strlen(text), layout);
  release(text);
  return ok;
}

void free_layout(LayoutFile& layout) {
  vector_free(layout.points);
  // -1 marks no start gate, a value take_line never stores.
  layout.start_gate = -1;
}

const LayoutPoint* layout_point_before(const LayoutFile& layout, float s) {
  if (layout.points.count == 0) return nullptr;
  int k = last_at_or_before(layout, s);
  return &layout.points.data[k < 0 ? 0 : k];
}

const LayoutPoint* layout_point_from(const LayoutFile& layout, float s) {
  if (layout.points.count == 0) return nullptr;
  int k = last_at_or_before(layout, s);
  if (k >= 0 && layout.points.data[k].s == s) return &layout.points.data[k];
  // Past the last point the last one is returned; for example, s = 15 with points 0, 10, 20 gives
  // the point at 20.
  return &layout.points.data[k + 1 < layout.points.count ? k + 1 : layout.points.count - 1];
}

const LayoutPoint* layout_point_nearest(const LayoutFile& layout, float s) {
  if (layout.points.count == 0) return nullptr;
  int k = last_at_or_before(layout, s);
  if (k < 0) return &layout.points.data[0];
  if (k + 1 >= layout.points.count) return &layout.points.data[k];
  const LayoutPoint &a = layout.points.data[k], &b = layout.points.data[k + 1];
  // A tie goes to the earlier point.
  return std::fabs(b.s - s) < std::fabs(a.s - s) ? &b : &a;
}
