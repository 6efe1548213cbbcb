// The layout of our own track "rabbithill": its centre line (straights and
// eased turns), the track width and the features along it (start gate, jumps,
// whoops, rollers). Every later step that places something on the track
// (timing gates, robot lines, the starting gate, trackside objects) reads it
// from here, or from the "layout" file the track generator writes beside the
// track's other files.
#pragma once
#include <string>
#include <vector>

// One piece of the centre line: a straight (radius 0) or a turn of the given
// radius and signed angle (positive turns toward +n, the left normal). A turn
// eases in and out over `ease` feet at each end (the curvature grows
// linearly, as a built track's turn tightens), so its arc at the full radius
// is shorter by that much; `camber` 1 is a berm toward the inside, 0 flat and
// below 0 off-camber (falling away to the outside).
struct LayoutPiece {
  const char* name;
  float length;  // straights
  float radius;  // turns
  float angle;   // radians, turns
  float ease;    // feet, turns
  float camber;  // turns
};

enum class FeatureKind { start_gate, tabletop, double_jump, whoops, rollers, berm };

struct LayoutFeature {
  FeatureKind kind;
  const char* name;
  float start, end;  // arc length along the centre line, feet
  float height;      // feet (jumps, whoops, rollers)
  int count;         // whoops and rollers
};

// A point of the centre line every `centre_line_step` feet of arc length.
struct CentrePoint {
  float s;
  float x, z;
  float dx, dz;     // unit tangent
  float curvature;  // signed, per foot (positive turns toward (-dz, dx))
  float camber;     // of the turn the point is in (1 outside turns)
};

struct TrackLayout {
  float start_x, start_z, start_heading;  // heading: the tangent's angle from +x toward +z
  float half_width;                        // the dirt to each side of the centre line
  float hardpack_width;                    // the band of hard-pack beside the dirt
  float shoulder;                          // where the track blends into the ground
  std::vector<LayoutPiece> pieces;
  std::vector<LayoutFeature> features;
  std::vector<CentrePoint> points;
  float length;
};

constexpr float centre_line_step = 0.5f;

// The layout with its centre line sampled.
TrackLayout rabbithill_layout();

// The centre-line point at arc length s (wrapping around the loop).
CentrePoint centre_point(const TrackLayout& layout, float s);

// The text form written as "layout": the pieces, the features and a point
// every 4 ft ("point s x z dx dz curvature").
std::string layout_text(const TrackLayout& layout);

const char* feature_kind_name(FeatureKind kind);
