// Pictures made by the generator, and their file bytes through the game's
// own encoders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An 8-bit picture, rows top to bottom.
struct Pixels {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> data;
};

Pixels make_pixels(int width, int height, int channels);
inline uint8_t* pixel_at(Pixels& p, int x, int y) {
  return p.data.data() + (size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels);
}

std::string png_bytes(const Pixels& picture);
// Binary PPM (the picture must have 3 channels).
std::string ppm_bytes(const Pixels& picture);
