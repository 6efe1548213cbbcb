#include "picture_bytes.h"

#include <zlib.h>

#include <cstdio>

Pixels make_pixels(int width, int height, int channels) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.data.assign(size_t(width) * size_t(height) * size_t(channels), 0);
  return p;
}

static void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

static void put_chunk(std::string& out, const char type[4], const std::string& body) {
  put_u32(out, uint32_t(body.size()));
  std::string typed = std::string(type, 4) + body;
  out += typed;
  put_u32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

std::string encode_png(const Pixels& p) {
  static const uint8_t colour_types[5] = {0, 0, 4, 2, 6};
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, uint32_t(p.width));
  put_u32(header, uint32_t(p.height));
  header += char(8);
  header += char(colour_types[p.channels]);
  header += std::string(3, '\0');
  put_chunk(out, "IHDR", header);

  // Every row with filter 0.
  size_t row = size_t(p.width) * size_t(p.channels);
  std::string raw;
  raw.reserve((row + 1) * size_t(p.height));
  for (int y = 0; y < p.height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(p.data.data()) + row * size_t(y), row);
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            uLong(raw.size()), 9);
  packed.resize(packed_size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

std::string encode_ppm(const Pixels& p) {
  char header[64];
  snprintf(header, sizeof header, "P6\n%d %d\n255\n", p.width, p.height);
  return std::string(header) + std::string(reinterpret_cast<const char*>(p.data.data()), p.data.size());
}
