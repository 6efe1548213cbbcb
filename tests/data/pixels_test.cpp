/*
 * Tests the picture module: allocation limits, mip-chain geometry, resampling to powers of two,
 * mipmap averaging, detail and redundancy reduction, border colour, custom mip layouts and
 * rectangle pasting. Pictures are made with make_picture, filled through their pixels array and
 * given a chain with build_mips before any reduce or drop call. Levels lie back to back in one
 * buffer after the base, which is why whole chains can be copied with one memcpy at picture_level.
 * Each picture is released with free_picture at the end of its case.
 */
#include "data/pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// An allocation failure is only an expectation failure, so the test carries on; the caller frees
// the picture with free_picture.
Picture make_picture(int w, int h, int channels) {
  Picture p;
  EXPECT_TRUE(allocate_picture(p, w, h, channels));
  return p;
}

// Writes the same texel into every pixel, values in channel order; a list shorter than the channel
// count leaves the later channels unchanged.
void fill(Picture& p, std::initializer_list<int> texel) {
  for (int i = 0; i < p.width * p.height; ++i) {
    int c = 0;
    for (int v : texel) p.pixels[i * p.channels + c++] = uint8_t(v);
  }
}

TEST(PictureSizes, LevelsOffsetsAndCaps) {
  struct Case {
    int w, h, levels;
    size_t rgb_bytes;
  } cases[] = {
      {1, 1, 1, 3},
      {4, 2, 3, (8 + 2 + 1) * 3},
      {1, 8, 4, (8 + 4 + 2 + 1) * 3},
      {300, 200, 9, 0},  // bytes not checked
  };
  // Level counts follow halving the larger side down to 1: 300x200 gives 300, 150, 75, 37, 18, 9,
  // 4, 2, 1, nine levels; byte totals add every level's texels, so 4x2 RGB is (8 + 2 + 1) * 3 =
  // 33.
  for (const Case& c : cases) {
    EXPECT_EQ(mip_level_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
    if (c.rgb_bytes) {
      EXPECT_EQ(mip_chain_bytes(c.w, c.h, 3), c.rgb_bytes) << c.w << "x" << c.h;
    }
  }
  int w, h;
  // Sides halve with truncation and stop at 1, so by level 8 both 300 and 200 have reached 1 (200
  // already at level 7).
  mip_level_size(300, 200, 8, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  // Level 2 of a 4x2 RGBA chain starts after levels 0 and 1, that is (8 + 2) texels times 4 bytes
  // = 40.
  EXPECT_EQ(mip_level_offset(4, 2, 4, 2), size_t(8 + 2) * 4);

  // Sides must be positive and at most max_picture_side, and the texel total has its own cap,
  // which a full square exceeds.
  EXPECT_TRUE(picture_size_ok(max_picture_side, 4096));
  EXPECT_FALSE(picture_size_ok(max_picture_side + 1, 1));
  EXPECT_FALSE(picture_size_ok(max_picture_side, max_picture_side));  // too many texels
  EXPECT_FALSE(picture_size_ok(0, 5));
  EXPECT_FALSE(picture_size_ok(5, -1));
  Picture p;
  // A refused size leaves the picture without a buffer.
  EXPECT_FALSE(allocate_picture(p, 20000, 2, 3));
  EXPECT_EQ(p.pixels, nullptr);
}

TEST(PowerOfTwo, TargetSizes) {
  // Each size maps to the largest power of two not above it, e.g. 300 to 256 and 16383 to 8192;
  // powers of two map to themselves.
  int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, 4}, {200, 128}, {300, 256}, {1024, 1024}, {16383, 8192}};
  for (auto& c : cases) EXPECT_EQ(power_of_two_below(c[0]), c[1]) << c[0];
}

TEST(PowerOfTwo, ResamplesByNearestSourceTexel) {
  Picture p = make_picture(300, 200, 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      // Each texel encodes its own position, x split over two bytes, so after resampling a texel
      // shows which source texel it came from.
      uint8_t* t = p.pixels + (y * 300 + x) * 3;
      t[0] = uint8_t(x), t[1] = uint8_t(x >> 8), t[2] = uint8_t(y);
    }
  bool ok;
  ASSERT_TRUE(resample_to_power_of_two(p, &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(p.width, 256);
  ASSERT_EQ(p.height, 128);
  for (int j = 0; j < 128; j += 7)
    for (int i = 0; i < 256; i += 5) {
      const uint8_t* t = p.pixels + (j * 256 + i) * 3;
      // Nearest sampling truncates i * 300 / 256: output column 255 reads source column 298 (76500
      // / 256 = 298.8); rows use j * 200 / 128 the same way.
      EXPECT_EQ(t[0] + 256 * t[1], i * 300 / 256);
      EXPECT_EQ(t[2], j * 200 / 128);
    }
  // Already a power of two: untouched.
  Picture q = make_picture(64, 2, 4);
  uint8_t* before = q.pixels;
  // A power-of-two picture is reported as unchanged and keeps its buffer.
  EXPECT_FALSE(resample_to_power_of_two(q, &ok));
  EXPECT_EQ(q.pixels, before);
  free_picture(p);
  free_picture(q);
}

TEST(Mipmaps, TwoByTwoBlocks) {
  struct Case {
    const char* what;
    int channels;
    bool max_alpha;
    uint8_t texels[4][4];
    uint8_t expected[4];
  } cases[] = {
      {"rgb mean truncates", 3, false, {{0, 10, 255}, {1, 10, 255}, {1, 11, 0}, {1, 10, 0}}, {0, 10, 127}},
      {"all clear: plain mean", 4, false, {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {4, 4, 4, 0}}, {26, 26, 26, 0}},
      {"all opaque: plain mean", 4, false, {{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}, {63, 0, 0, 255}},
      {"colour weighted by alpha", 4, false, {{200, 0, 0, 255}, {0, 80, 0, 0}, {0, 80, 0, 0}, {0, 80, 0, 0}}, {200, 0, 0, 63}},
      {"weighted, partial", 4, false, {{100, 0, 0, 100}, {200, 0, 0, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {133, 0, 0, 37}},
      {"maximum alpha", 4, true, {{200, 0, 0, 255}, {0, 80, 0, 0}, {0, 80, 0, 0}, {0, 80, 0, 0}}, {200, 0, 0, 255}},
  };
  // Worked cases: RGB means truncate, (255 + 255 + 0 + 0) / 4 = 127; with mixed alpha the colour
  // is alpha-weighted, (100 * 100 + 200 * 50) / 150 = 133, while alpha is the plain mean 150 / 4 =
  // 37, or with max_alpha the largest alpha, 255. When all alphas are 0 or all are 255 the colour
  // is the plain mean.
  for (const Case& c : cases) {
    Picture p = make_picture(2, 2, c.channels);
    // Only the first channels bytes of each four-byte row are copied, so RGB cases ignore the
    // fourth column.
    for (int t = 0; t < 4; ++t) memcpy(p.pixels + t * c.channels, c.texels[t], size_t(c.channels));
    build_mips(p, c.max_alpha);
    // A 2x2 base gives exactly two levels, so level 1 is the single averaged texel.
    EXPECT_EQ(p.levels, 2) << c.what;
    const uint8_t* out = picture_level(p, 1);
    for (int k = 0; k < c.channels; ++k) EXPECT_EQ(out[k], c.expected[k]) << c.what << " channel " << k;
    free_picture(p);
  }
}

TEST(Mipmaps, ThinLevelsAveragePairs) {
  Picture p = make_picture(4, 1, 3);
  uint8_t row[12] = {10, 0, 0, 21, 0, 0, 100, 50, 0, 200, 51, 0};
  memcpy(p.pixels, row, 12);
  // A 4x1 row averages horizontal pairs: (10 + 21) / 2 = 15 and (100 + 200) / 2 = 150 at level 1,
  // then (15 + 150) / 2 = 82 at level 2.
  build_mips(p, false);
  ASSERT_EQ(p.levels, 3);
  const uint8_t* l1 = picture_level(p, 1);
  EXPECT_EQ(l1[0], 15);
  EXPECT_EQ(l1[3], 150);
  EXPECT_EQ(l1[4], 50);
  const uint8_t* l2 = picture_level(p, 2);
  EXPECT_EQ(l2[0], 82);
  EXPECT_EQ(l2[1], 25);
  free_picture(p);
}

TEST(Reduction, DetailDropsWhileBothSidesExceed128) {
  struct Case {
    int w, h, k, w_after, h_after;
  } cases[] = {{1024, 1024, 3, 128, 128}, {1024, 512, 9, 256, 128}, {256, 256, 5, 128, 128},
               {1024, 64, 1, 1024, 64},   {512, 512, 0, 512, 512}};
  // reduce_detail drops up to k top levels but stops once either side is 128 or less: 1024x512
  // with k = 9 drops only two levels, to 256x128, and 1024x64 drops none.
  for (const Case& c : cases) {
    Picture p = make_picture(c.w, c.h, 3);
    for (size_t i = 0; i < size_t(c.w) * c.h * 3; ++i) p.pixels[i] = uint8_t(i * 7);
    build_mips(p, false);
    reduce_detail(p, c.k);
    EXPECT_EQ(p.width, c.w_after) << c.w << "x" << c.h << " k " << c.k;
    EXPECT_EQ(p.height, c.h_after) << c.w << "x" << c.h << " k " << c.k;
    // The level count shrinks with the size, so the chain still ends at 1x1.
    EXPECT_EQ(p.levels, mip_level_count(p.width, p.height));
    free_picture(p);
  }
}

TEST(Reduction, DroppingKeepsTheChain) {
  Picture p = make_picture(8, 4, 3);
  for (int i = 0; i < 32 * 3; ++i) p.pixels[i] = uint8_t(i * 13);
  build_mips(p, false);
  // An 8x4 chain has four levels (8x4, 4x2, 2x1, 1x1); level 1 and the last level are saved before
  // the top is dropped.
  std::vector<uint8_t> level1(picture_level(p, 1), picture_level(p, 1) + 4 * 2 * 3);
  std::vector<uint8_t> last(picture_level(p, 3), picture_level(p, 3) + 3);
  drop_top_level(p);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 2);
  // The old level 1 becomes the new base byte for byte and the old 1x1 becomes level 2, so
  // dropping moves the chain instead of rebuilding it.
  EXPECT_EQ(std::vector<uint8_t>(p.pixels, p.pixels + level1.size()), level1);
  EXPECT_EQ(std::vector<uint8_t>(picture_level(p, 2), picture_level(p, 2) + 3), last);

  Picture q = make_picture(512, 512, 4);
  build_mips(q, false);
  // The return is the number of levels dropped: 512x512 is 262144 texels, 256x256 still exceeds
  // 16384 and 128x128 meets it, so two drops despite k = 10.
  EXPECT_EQ(reduce_detail_to(q, 10, 16384), 2);  // 512x512 -> 128x128, never smaller
  EXPECT_EQ(q.width * q.height, 16384);
  free_picture(p);
  free_picture(q);
}

TEST(Reduction, FlatPictureShrinksTo16) {
  Picture p = make_picture(512, 512, 3);
  fill(p, {90, 140, 30});
  build_mips(p, false);
  reduce_detail(p, 1);
  // Every level is flat, yet the redundancy pass stops at 16x16: from 256x256 that is four drops.
  EXPECT_EQ(reduce_redundancy(p), 4);
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.height, 16);
  EXPECT_EQ(p.pixels[0], 90);
  free_picture(p);
}

TEST(Reduction, NoiseIsKeptAndEnlargementIsDropped) {
  // A fixed seed makes the noise, and the texel at index 15 used below, the same on every run.
  std::mt19937 random(7);
  Picture noise = make_picture(64, 64, 4);
  for (size_t i = 0; i < 64 * 64 * 4; ++i) noise.pixels[i] = uint8_t(random());
  build_mips(noise, false);
  // Noise is not predicted by its half-size level, so nothing is dropped.
  EXPECT_EQ(reduce_redundancy(noise), 0);
  EXPECT_EQ(noise.width, 64);

  // A 64x32 noise picture enlarged 2x bilinearly predicts itself exactly, once.
  Picture small = make_picture(64, 32, 3);
  for (size_t i = 0; i < 64 * 32 * 3; ++i) small.pixels[i] = uint8_t(random());
  Picture big = make_picture(128, 64, 3);
  build_mips(big, false);
  memcpy(picture_level(big, 1), small.pixels, 64 * 32 * 3);
  // Fill level 0 with the enlargement by trying each texel value the predictor accepts.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      for (int c = 0; c < 3; ++c) {
        // For output coordinate v the inner tap is source v / 2 and the outer tap is the neighbour
        // on v's side, clamped to the picture: v = 0 gives (0, 0) after clamping -1, v = 127 gives
        // (63, 63) after clamping 64.
        auto tap = [](int v, int n) {
          int i = v >> 1, o = (v & 1) ? i + 1 : i - 1;
          return std::pair<int, int>(i, o < 0 ? 0 : o >= n ? n - 1 : o);
        };
        auto [xi, xo] = tap(x, 64);
        auto [yi, yo] = tap(y, 32);
        auto s = [&](int i, int j) { return int(small.pixels[(j * 64 + i) * 3 + c]); };
        // Weights 9, 3, 3 and 1 sum to 16, and the division truncates.
        big.pixels[(y * 128 + x) * 3 + c] = uint8_t((9 * s(xi, yi) + 3 * s(xo, yi) + 3 * s(xi, yo) + s(xo, yo)) / 16);
      }
  build_mips(small, false);
  // Small's own chain is copied in as big's levels from 1 down, so big's lower levels are exactly
  // the picture its base was enlarged from.
  memcpy(picture_level(big, 1), small.pixels, mip_chain_bytes(64, 32, 3));
  EXPECT_TRUE(level_predicted(big.pixels, 128, 64, picture_level(big, 1), 64, 32, 3));
  // The sign keeps base plus 5 inside 0..255.
  int base = big.pixels[15], sign = base > 127 ? -1 : 1;
  big.pixels[15] = uint8_t(base + 5 * sign);  // one texel out of tolerance stops the reduction
  EXPECT_FALSE(level_predicted(big.pixels, 128, 64, picture_level(big, 1), 64, 32, 3));
  big.pixels[15] = uint8_t(base + 4 * sign);  // within 4 again
  EXPECT_TRUE(level_predicted(big.pixels, 128, 64, picture_level(big, 1), 64, 32, 3));
  // Only one level goes: once 128x64 becomes 64x32 the remaining base is noise.
  EXPECT_EQ(reduce_redundancy(big), 1);
  EXPECT_EQ(big.width, 64);
  free_picture(noise);
  free_picture(small);
  free_picture(big);
}

TEST(BorderColour, FullestEdgeBin) {
  struct Case {
    const char* what;
    uint8_t edge[3], interior[3];
    float expected[3];
  } cases[] = {
      {"white edge, dark inside", {255, 255, 255}, {0, 0, 0}, {1, 1, 1}},
      {"quantised to sevenths", {128, 36, 0}, {255, 255, 255}, {3 / 7.f, 0, 0}},
  };
  // Edge texels are counted in colour bins and the fullest bin's colour is returned with alpha 0;
  // bins have eight levels per channel, so 128 comes back as 3/7 and 36 as 0.
  for (const Case& c : cases) {
    Picture p = make_picture(8, 8, 3);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool edge = x == 0 || y == 0 || x == 7 || y == 7;
        memcpy(p.pixels + (y * 8 + x) * 3, edge ? c.edge : c.interior, 3);
      }
    float rgba[4];
    border_colour(p, rgba);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgba[k], c.expected[k]) << c.what;
    EXPECT_EQ(rgba[3], 0) << c.what;
    free_picture(p);
  }
  // A tie keeps the lower bin: top row blue (bin 7), bottom row red (bin 448).
  Picture tie = make_picture(4, 2, 3);
  // In a 4x2 picture every texel lies on the edge, giving four blue and four red, a tie.
  for (int x = 0; x < 4; ++x) {
    tie.pixels[x * 3 + 2] = 255;
    tie.pixels[(4 + x) * 3] = 255;
  }
  float rgba[4];
  border_colour(tie, rgba);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[2], 1);
  // RGBA: transparent black.
  Picture rgba_picture = make_picture(2, 2, 4);
  fill(rgba_picture, {255, 255, 255, 255});
  border_colour(rgba_picture, rgba);
  EXPECT_EQ(rgba[0] + rgba[1] + rgba[2] + rgba[3], 0);
  free_picture(tie);
  free_picture(rgba_picture);
}

TEST(CustomMips, LayoutIsSplitIntoAChain) {
  // 8 x 12: base 8x8, level 1 4x4 at (0,8), level 2 2x2 at (4,8), level 3 1x1 at (4,10).
  Picture p = make_picture(8, 12, 3);
  // Red holds 10 times the level a texel belongs to (9 marks the unused corner), green and blue
  // hold x and y, so each split level shows where it was taken from.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) {
      int level = y < 8 ? 0 : x < 4 ? 1 : y < 10 ? 2 : y == 10 ? 3 : 9;
      p.pixels[(y * 8 + x) * 3] = uint8_t(10 * level);
      p.pixels[(y * 8 + x) * 3 + 1] = uint8_t(x);
      p.pixels[(y * 8 + x) * 3 + 2] = uint8_t(y);
    }
  ASSERT_TRUE(split_custom_mips(p, false));
  ASSERT_EQ(p.width, 8);
  ASSERT_EQ(p.height, 8);
  // Four levels result, the full chain of an 8x8 base.
  ASSERT_EQ(p.levels, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(picture_level(p, k)[0], 10 * k) << k;
  EXPECT_EQ(picture_level(p, 2)[1], 4);   // came from x = 4
  EXPECT_EQ(picture_level(p, 3)[2], 10);  // came from y = 10
  free_picture(p);

  // Wider than the layout has room for: missing levels are built from the last.
  Picture wide = make_picture(64, 12, 3);
  fill(wide, {50, 60, 70});
  // The split succeeds with seven levels, as many as a 64-wide chain has, and the flat fill means
  // the last level still reads 50.
  ASSERT_TRUE(split_custom_mips(wide, false));
  EXPECT_EQ(wide.levels, 7);
  EXPECT_EQ(picture_level(wide, 6)[0], 50);
  free_picture(wide);

  Picture bad = make_picture(8, 10, 3);
  // An 8x10 layout is refused and the picture is left as it was.
  EXPECT_FALSE(split_custom_mips(bad, false));
  EXPECT_EQ(bad.height, 10);
  free_picture(bad);
}

TEST(Canvas, PasteIsRoundedAndClipped) {
  Picture frame = make_picture(8, 8, 3);
  // Red holds each frame texel's index, so a pasted value names its source texel.
  for (int i = 0; i < 64; ++i) frame.pixels[i * 3] = uint8_t(i);
  Picture canvas = make_picture(8, 8, 3);
  // Source (2,2) size 4x4 to (6,-1): only the 2x3 part inside survives.
  paste_rectangle(canvas, frame, 0.75, -0.125, 0.25, 0.25, 0.5, 0.5);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int expected = 0;
      if (x >= 6 && y <= 2) expected = (y + 3) * 8 + (x - 4);
      EXPECT_EQ(canvas.pixels[(y * 8 + x) * 3], expected) << x << "," << y;
    }
  // These calls check no result; they run the clipping with a source past the frame and with sizes
  // far outside int range.
  paste_rectangle(canvas, frame, 0, 0, 2.0, 0, 1, 1);  // source outside: nothing
  paste_rectangle(canvas, frame, 0, 0, 0, 0, 1e300, -1e300);
  free_picture(frame);
  free_picture(canvas);
}

}  // namespace
