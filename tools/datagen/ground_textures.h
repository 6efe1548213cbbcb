// Procedural ground pictures for track surfaces: dirt, hard-pack and grass,
// and the corner blends between two of them. Every picture tiles seamlessly.
#pragma once
#include <cstdint>
#include <vector>

enum class Ground { dirt, hardpack, grass };

constexpr int ground_texture_size = 256;

// RGB rows, top row at low z, left column at low x.
std::vector<uint8_t> ground_texture(Ground ground);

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
