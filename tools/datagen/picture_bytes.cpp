/*
 * Makes zeroed 8-bit pictures and turns their rows into PNG or binary PPM bytes through the
 * encoders in image_files.h.
 */
#include "picture_bytes.h"

#include "data/image_files.h"

Pixels make_pixels(int width, int height, int channels) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  // Multiplied as size_t so large pictures cannot overflow int.
  p.data.assign(size_t(width) * size_t(height) * size_t(channels), 0);
  return p;
}

std::string png_bytes(const Pixels& p) {
  std::string bytes;
  encode_png(p.width, p.height, p.channels, 8, p.data.data(), nullptr, &bytes);
  return bytes;
}

std::string ppm_bytes(const Pixels& p) {
  std::string bytes;
  encode_ppm(p.width, p.height, p.data.data(), &bytes);
  return bytes;
}
