/*
 * Makes the picture seeds: a synthetic pattern encoded as 8- and 16-bit PNGs of 1 to 4 channels, a
 * palette PNG written straight through libpng, binary and text PPM/PGM, J images, height pictures
 * and two-frame animations. seed_pixels supplies the shared test pattern, which data_seeds also
 * uses for its grid pictures. Each encoder fills the reused bytes string or a fresh one, and every
 * result goes out through add_seed under its harness's folder.
 */
#include <png.h>

#include <cstdlib>
#include <cstring>

#include "data/image_files.h"
#include "seed_writers.h"

// Value at (x, y, c) is x*37 + y*11 + c*80 cut to a byte, XORed with 0x55 right of the middle
// column; for width 7, x = 4, y = 0, c = 0 gives 148 ^ 0x55 = 193.
std::vector<uint8_t> seed_pixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels(size_t(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(size_t(y) * width + x) * channels + c] = uint8_t((x * 37 + y * 11 + c * 80) ^ (x > width / 2 ? 0x55 : 0));
  return pixels;
}

namespace {

// libpng's write callback: appends each run of output to the std::string given as the io pointer.
void png_to_string(png_structp png, png_bytep data, size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), count);
}

}  // namespace

// 4 colours, a transparency chunk and a compressed text chunk.
std::string palette_png(bool interlaced) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back here, and any error ends the program.
  if (setjmp(png_jmpbuf(png))) exit(1);
  png_set_write_fn(png, &bytes, png_to_string, nullptr);
  const int side = 6;
  // A 6 by 6 palette image at 2 bits per pixel.
  png_set_IHDR(png, info, side, side, 2, PNG_COLOR_TYPE_PALETTE, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{200, 160, 90}, {80, 60, 40}, {30, 140, 30}, {250, 250, 250}};
  png_set_PLTE(png, info, palette, 4);
  // Transparency for the first two palette entries only: entry 0 fully transparent, entry 1 half,
  // the other two opaque.
  png_byte alpha[2] = {0, 128};
  png_set_tRNS(png, info, alpha, 2, nullptr);
  png_text text = {};
  text.compression = PNG_TEXT_COMPRESSION_zTXt;
  text.key = const_cast<char*>("Comment");
  text.text = const_cast<char*>("[mip_max_alpha]");
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  // Rows hold one byte per pixel; packing has libpng squeeze them into 2 bits each.
  png_set_packing(png);
  uint8_t rows[side][side];
  png_bytep pointers[side];
  for (int y = 0; y < side; ++y) {
    // Indices cycle through all four colours along each diagonal.
    for (int x = 0; x < side; ++x) rows[y][x] = uint8_t((x + y) & 3);
    pointers[y] = rows[y];
  }
  png_write_image(png, pointers);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

void add_picture_seeds() {
  const int w = 7, h = 5;
  std::string bytes;
  for (int channels = 1; channels <= 4; ++channels) {
    std::vector<uint8_t> px = seed_pixels(w, h, channels);
    std::string name = "png8_" + std::to_string(channels);
    encode_png(w, h, channels, 8, px.data(), channels == 4 ? "[mip_max_alpha]" : nullptr, &bytes);
    add_seed("pictures", name.c_str(), bytes);
    std::vector<uint16_t> wide(px.size());
    // px*257 spreads 0..255 over 0..65535 and adding k makes neighbours differ in the low byte;
    // the sum wraps in uint16_t, e.g. 255 gives 65535 + k.
    for (size_t k = 0; k < px.size(); ++k) wide[k] = uint16_t(px[k] * 257 + k);
    name = "png16_" + std::to_string(channels);
    encode_png(w, h, channels, 16, wide.data(), nullptr, &bytes);
    add_seed("pictures", name.c_str(), bytes);
  }
  add_seed("pictures", "png_palette", palette_png(false));
  add_seed("pictures", "png_palette_interlaced", palette_png(true));
  std::vector<uint8_t> rgb = seed_pixels(w, h, 3), grey = seed_pixels(w, h, 1), rgba = seed_pixels(w, h, 4);
  encode_ppm(w, h, rgb.data(), &bytes);
  add_seed("pictures", "ppm", bytes);
  encode_pgm(w, h, grey.data(), &bytes);
  add_seed("pictures", "pgm", bytes);
  encode_j_image(w, h, 3, rgb.data(), &bytes);
  add_seed("pictures", "j6", bytes);
  encode_j_image(w, h, 4, rgba.data(), &bytes);
  add_seed("pictures", "j7", bytes);
  // The text forms, with a comment and a maximum that needs scaling.
  add_seed("pictures", "ppm_text", "P3\n# seed\n2 2\n1000\n0 500 1000 1000 0 0\n1 2 3 999 998 997\n");
  add_seed("pictures", "pgm_text", "P2 3 1 15 0 7 15\n");
  // The length is given because the data holds a zero byte: 13 header bytes plus four sample
  // bytes.
  add_seed("pictures", "pgm_wide", std::string("P5 2 1 65535\n\x12\x34\xff\x00", 17));

  // Heights: 16-bit grey as the editor saves them, and other layouts.
  std::vector<uint16_t> heights(size_t(w) * h);
  // k*3001 cut to 16 bits, so heights climb and wrap: k = 22 gives 66022 - 65536 = 486.
  for (size_t k = 0; k < heights.size(); ++k) heights[k] = uint16_t(k * 3001);
  encode_png(w, h, 1, 16, heights.data(), nullptr, &bytes);
  add_seed("heights_png", "grey16", bytes);
  encode_png(w, h, 3, 8, rgb.data(), nullptr, &bytes);
  add_seed("heights_png", "rgb8", bytes);
  encode_png(w, h, 4, 8, rgba.data(), nullptr, &bytes);
  add_seed("heights_png", "rgba8", bytes);
  add_seed("heights_png", "palette", palette_png(false));

  // Animations (after "ANIM1"): two J7 frames; and a link target.
  std::string frames[2];
  // Both frames are 3 by 2 RGBA; the f*0 term keeps the height at 2 for each.
  for (int f = 0; f < 2; ++f) encode_j_image(3, 2, 4, seed_pixels(3, 2 + f * 0, 4).data(), &frames[f]);
  add_seed("sequences", "two_frames", " 3 2 8 1\n0 1 1\n" + frames[0] + "\n" + frames[1]);
  add_seed("sequences", "link", " @textures/other.png\n");
}
