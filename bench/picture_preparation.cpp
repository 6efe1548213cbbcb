// Prints how long the picture readers and the texture preparation take on a
// 1024 x 1024 picture: decoding each format, building the mip chain, and the
// redundancy test on a detailed and on a blurry picture.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/image_files.h"
#include "data/pixels.h"
#include "data/stream.h"

// Seconds on the steady clock since its own epoch: only differences between two calls mean
// anything.
static double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the body `repeats` times and prints the mean milliseconds per run; the first, cold run
// counts in that mean.
template <typename F>
static void report(const char* what, int repeats, F body) {
  double start = now();
  for (int i = 0; i < repeats; ++i) body();
  printf("%-40s %8.2f ms\n", what, (now() - start) * 1000.0 / repeats);
}

// Wraps the encoded bytes in a memory stream, reads the head, then the whole picture. The picture
// is freed only when the read succeeds, and the reason text is discarded.
static void decode(const std::string& bytes) {
  Stream* s = open_memory_stream(bytes.data(), bytes.size());
  PictureHead head;
  read_picture_head(s, &head);
  Picture p;
  char reason[picture_reason_bytes];
  if (read_picture_stream(s, &head, &p, nullptr, reason)) free_picture(p);
  close_data(s);
}

int main() {
  const int size = 1024;
  // A fixed seed, so every run times the same pixels.
  std::mt19937 random(1);
  std::vector<uint8_t> detailed(size_t(size) * size * 4), blurry(size_t(size) * size * 4);
  for (size_t i = 0; i < detailed.size(); ++i) {
    size_t texel = i / 4, x = texel % size, y = texel / size;
    // A diagonal ramp plus 0..63 of noise, cut to a byte: at x = 2000, y = 1000 the ramp is 2750
    // and wraps.
    detailed[i] = uint8_t((x * 3 + y * 5) / 4 + random() % 64);
    // Smooth waves from 28 to 228, each channel's phase shifted by its index, so neighbours barely
    // differ.
    blurry[i] = uint8_t(128 + 100 * std::sin(x * 0.01 + (i & 3)) * std::cos(y * 0.013));
  }
  std::string png_rgb, png_rgba, ppm, j7;
  std::vector<uint8_t> rgb(size_t(size) * size * 3);
  // The RGB copy keeps the first three bytes of each texel and drops alpha.
  for (size_t t = 0; t < size_t(size) * size; ++t)
    for (int c = 0; c < 3; ++c) rgb[t * 3 + c] = detailed[t * 4 + c];
  encode_png(size, size, 3, 8, rgb.data(), nullptr, &png_rgb);
  encode_png(size, size, 4, 8, detailed.data(), nullptr, &png_rgba);
  encode_ppm(size, size, rgb.data(), &ppm);
  encode_j_image(size, size, 4, detailed.data(), &j7);

  printf("picture %dx%d\n", size, size);
  report("decode PNG RGB", 5, [&] { decode(png_rgb); });
  report("decode PNG RGBA", 5, [&] { decode(png_rgba); });
  report("decode binary PPM", 5, [&] { decode(ppm); });
  report("decode J7", 5, [&] { decode(j7); });
  report("encode PNG RGB", 3, [&] { std::string b; encode_png(size, size, 3, 8, rgb.data(), nullptr, &b); });

  for (auto [name, pixels] : {std::pair("detailed", &detailed), std::pair("blurry", &blurry)}) {
    Picture p;
    allocate_picture(p, size, size, 4);
    std::copy(pixels->begin(), pixels->end(), p.pixels);
    std::string what = std::string("mip chain RGBA, ") + name;
    report(what.c_str(), 5, [&] { build_mips(p, false); });
    // Timed once, not through `report`, since it may shrink the picture; the widths before and
    // after show what it dropped.
    int before = p.width;
    double start = now();
    int dropped = reduce_redundancy(p);
    printf("%-40s %8.2f ms (%d -> %d)\n", (std::string("redundancy test, ") + name).c_str(), (now() - start) * 1000.0,
           before, p.width);
    (void)dropped;
    free_picture(p);
  }
  return 0;
}
