// The robot lines of "rabbithill": for every line segment of its timing
// gates, a few lateral choices planned from the layout and the ground, a
// point every 0.25 s, for each of the three skills. Written beside the
// timing gates in the same run, so the segment counts always agree.
#pragma once
#include <functional>
#include <string>

#include "rabbithill_layout.h"

// How a skill rides: what it dares in turns, on the throttle, the brakes and
// over the jumps.
struct LineSkill {
  const char* file;     // "lines_novice", ...
  float grip;           // the share of the tyres' grip used in turns
  float accel;          // ft/s^2 from rest, falling to 0 at the top speed
  float brake;          // ft/s^2
  float top_speed;      // ft/s
  float max_impact;     // ft/s across the ground at a landing
  float max_airtime;    // seconds
};

extern const LineSkill line_skills[3];

// Lateral choices, as fractions of the half width toward the rider's right.
constexpr int line_lane_count = 5;
extern const float line_lanes[line_lane_count];

// The three lines files (novice, amateur, expert) for the layout, its
// "timing_gates" text and its ground. False with a message on standard error
// when the gates give no segments or a line cannot be planned.
bool rabbithill_lines(const TrackLayout& layout, const std::string& timing_gates,
                      const std::function<float(float, float)>& height, std::string out[3]);
