// Picture files made in memory: PNG (8-bit grey, RGB or RGBA) and binary PPM.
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

std::string encode_png(const Pixels& picture);
// "P6\n%d %d\n255\n" and the RGB bytes (the picture must have 3 channels).
std::string encode_ppm(const Pixels& picture);
