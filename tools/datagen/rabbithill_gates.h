// The timing gates of "rabbithill": the starting gate across the start
// straight, checkpoints along the centre line and the two lap lists.
#pragma once
#include <functional>
#include <string>

#include "rabbithill_layout.h"

// Gate pieces side by side across the start straight (one per rider in a row).
constexpr int rabbithill_gate_pieces = 8;
constexpr float rabbithill_gate_spacing = 3.0f;

// The "timing_gates" text; height(x, z) gives the ground height. Empty when a
// checkpoint's half-disc cannot be kept off the other stretches of track.
std::string rabbithill_timing_gates(const TrackLayout& layout, const std::function<float(float, float)>& height);
