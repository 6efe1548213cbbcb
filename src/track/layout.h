// The "layout" file the track generator writes into a track folder: the
// centre line as "point s x z dx dz curvature" lines (arc length, position,
// unit tangent) and the features as "feature <kind> <start> <end> ..." lines.
// The program places a rider with it where a track has no starting gate;
// the tests and benchmarks ride and place bikes along it.
#pragma once
#include <cstddef>

#include "base/vector.h"

// Bounds on what a file can make us hold and read.
constexpr int max_layout_points = 1 << 16;
constexpr int max_layout_line = 255;

struct LayoutPoint {
  float s;       // arc length, feet
  float x, z;
  float dx, dz;  // tangent
  float curvature;
};

struct LayoutFile {
  Vector<LayoutPoint> points;  // finite, with a tangent, in growing arc length
  float start_gate = -1;       // arc length of the start gate feature; -1 when none
};

// Reads the text; lines that are not finite points with a tangent and a
// growing arc length are passed over, as are lines longer than
// max_layout_line. False (with nothing kept) when no point is left.
bool parse_layout(const char* text, size_t length, LayoutFile& layout);
// Reads "@" + track dir + "/layout"; false when missing or without points.
bool load_layout(const char* track_dir, LayoutFile& layout);
void free_layout(LayoutFile& layout);

// The last point at or before arc length s (the first point for an s before
// it); none when there are no points.
const LayoutPoint* layout_point_before(const LayoutFile& layout, float s);
// The first point at or beyond arc length s (the last for an s beyond it).
const LayoutPoint* layout_point_from(const LayoutFile& layout, float s);
// The point whose arc length is nearest s.
const LayoutPoint* layout_point_nearest(const LayoutFile& layout, float s);
