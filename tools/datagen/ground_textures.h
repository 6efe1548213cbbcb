// Procedural ground pictures for track surfaces: dirt, hard-pack and grass,
// and the corner blends between two of them.
//
// The terrain draws one picture per 2 ft tile cell, using its middle 7/8
// (texture coordinates 1/16 ... 15/16), so the pictures are made for that:
// the shown part is exactly one period of the content, which continues into
// the outer sixteenth, so neighbouring cells meet without a seam; the grain
// is fine (pebbles and clods of a fraction of an inch to two inches) with no
// blotches at the cell's own size, so no pattern shows at the cell period.
// Variants of a ground share their content at the cell's edges and differ
// inside (blended so the grain keeps its strength), so any two variants lie
// side by side without a seam and a mix of them breaks up the repeat.
#pragma once
#include <cstdint>
#include <vector>

enum class Ground { dirt, hardpack, grass };

constexpr int ground_texture_size = 256;
constexpr int ground_texture_border = 16;  // texels outside the shown part on each side

// RGB rows, top row at low z, left column at low x: variant 0 of the ground.
std::vector<uint8_t> ground_texture(Ground ground);
// A variant (0, 1, ...) of a ground with its brightness scaled by tone.
std::vector<uint8_t> ground_variant(Ground ground, int variant, float tone);

// A tile whose corners are `other` where the mask bit is set (8: low x and
// low z, 4: high x and low z, 2: low x and high z, 1: high x and high z) and
// `base` elsewhere, the boundary between them ragged.
std::vector<uint8_t> blend_texture(const std::vector<uint8_t>& base, const std::vector<uint8_t>& other, int mask,
                                   uint32_t seed);

// Periodic value noise in 0 ... 1 with the given lattice period, and its
// sum over octaves (period, period * 2, ...) halving the amplitude each time.
float periodic_noise(float x, float y, int period, uint32_t seed);
float periodic_fbm(float x, float y, int period, int octaves, uint32_t seed);
// A 32-bit hash for placing things.
uint32_t hash32(uint32_t x);
