/*
 * Lays out a picture's mip chain in one allocation and prepares it for texture use. The level
 * arithmetic walks the same halvings from the base size, so every level size, offset and chain
 * total comes from one loop. A picture gets chain room from allocate_picture or make_mip_room,
 * then build_mips or split_custom_mips fills the levels. The reduction steps shift the chain down
 * with drop_top_level, which keeps width and height equal to the current base. Resampling, grey
 * expansion and custom mip splitting replace the pixel buffer and leave the other Picture fields
 * describing the new one.
 */
#include "data/pixels.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"

// Releases the buffer and zeroes every field, so pixels is null and levels is 0 afterwards.
void free_picture(Picture& picture) {
  release(picture.pixels);
  picture = Picture{};
}

// The product is taken in 64 bits because two sides of 16384 would overflow int. A 16384 x 16384
// picture passes the side tests but fails the 2^26 total.
bool picture_size_ok(int width, int height) {
  return width >= 1 && height >= 1 && width <= max_picture_side && height <= max_picture_side &&
         int64_t(width) * height <= max_picture_texels;
}

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Counts halvings until both sides reach 1, each side stopping at 1 on its own: 5 x 3 goes to 2 x
// 1, then 1 x 1, giving 3 levels.
int mip_level_count(int width, int height) {
  int count = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++count;
  }
  return count;
}

void mip_level_size(int width, int height, int level, int* level_width, int* level_height) {
  for (int k = 0; k < level; ++k) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  *level_width = width;
  *level_height = height;
}

// Sums the bytes of every level before `level`, using the same halving as mip_level_size: for 4 x
// 4 RGB, level 2 starts at 48 + 12 = 60.
size_t mip_level_offset(int width, int height, int channels, int level) {
  size_t offset = 0;
  for (int k = 0; k < level; ++k) {
    offset += size_t(width) * size_t(height) * size_t(channels);
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return offset;
}

// The offset one past the last level is the whole chain: 4 x 4 RGB needs 48 + 12 + 3 = 63 bytes.
size_t mip_chain_bytes(int width, int height, int channels) {
  return mip_level_offset(width, height, channels, mip_level_count(width, height));
}

uint8_t* picture_level(const Picture& picture, int level) {
  return picture.pixels + mip_level_offset(picture.width, picture.height, picture.channels, level);
}

// Gives zeroed room for the whole chain, and levels stays 1 until something fills the lower
// levels. The picture is reset first, so every false return leaves it empty.
bool allocate_picture(Picture& picture, int width, int height, int channels) {
  picture = Picture{};
  if (!picture_size_ok(width, height)) return false;
  auto* pixels = static_cast<uint8_t*>(allocate_zeroed(mip_chain_bytes(width, height, channels), 1));
  if (!pixels) return false;
  picture = {pixels, width, height, channels, 1};
  return true;
}

// Only level 0 fits here, so build_mips and picture_level above 0 need make_mip_room first.
bool allocate_picture_base(Picture& picture, int width, int height, int channels) {
  picture = Picture{};
  if (!picture_size_ok(width, height)) return false;
  auto* pixels = static_cast<uint8_t*>(allocate(size_t(width) * size_t(height) * size_t(channels)));
  if (!pixels) return false;
  picture = {pixels, width, height, channels, 1};
  return true;
}

// picture.pixels is replaced only when reallocate succeeds, so a false return leaves the picture
// as it was.
bool make_mip_room(Picture& picture) {
  auto* pixels =
      static_cast<uint8_t*>(reallocate(picture.pixels, mip_chain_bytes(picture.width, picture.height, picture.channels)));
  if (!pixels) return false;
  picture.pixels = pixels;
  return true;
}

// Averages n (2 or 4) texels into one.
static void average_texels(const uint8_t* const* texels, int n, int channels, bool max_alpha, uint8_t* out) {
  int shift = n == 4 ? 2 : 1;
  if (channels != 4) {
    for (int c = 0; c < channels; ++c) {
      int sum = 0;
      for (int t = 0; t < n; ++t) sum += texels[t][c];
      out[c] = uint8_t(sum >> shift);
    }
    return;
  }
  // RGBA colour is weighted by alpha. With n = 2, red 255 at alpha 255 and red 0 at alpha 0 give
  // alpha_sum 255 and red 255 * 255 / 255 = 255, where a plain mean would give 127.
  int alpha_sum = 0, alpha_max = 0;
  for (int t = 0; t < n; ++t) {
    alpha_sum += texels[t][3];
    if (texels[t][3] > alpha_max) alpha_max = texels[t][3];
  }
  // All clear or all opaque: weighting changes nothing, or cannot be done.
  bool plain = alpha_sum == 0 || alpha_sum == 255 * n;
  for (int c = 0; c < 3; ++c) {
    int sum = 0;
    for (int t = 0; t < n; ++t) sum += plain ? texels[t][c] : texels[t][c] * texels[t][3];
    out[c] = uint8_t(plain ? sum >> shift : sum / alpha_sum);
  }
  // Alpha is the mean (127 in that example) or, with max_alpha, the largest alpha (255).
  out[3] = uint8_t(max_alpha ? alpha_max : alpha_sum >> shift);
}

// Makes the next level by box filtering: 2 x 2 blocks while both sides exceed 1, otherwise pairs
// along the side that is left. Odd sides drop their last row or column: 5 texels halve to 2, and
// only texels 0 to 3 are read.
static void halve_level(const uint8_t* from, int width, int height, uint8_t* to, int channels, bool max_alpha) {
  int to_width = width > 1 ? width / 2 : 1;
  int to_height = height > 1 ? height / 2 : 1;
  size_t row = size_t(width) * channels;
  for (int y = 0; y < to_height; ++y) {
    for (int x = 0; x < to_width; ++x) {
      const uint8_t* texels[4];
      int n;
      if (width > 1 && height > 1) {
        const uint8_t* p = from + size_t(2 * y) * row + size_t(2 * x) * channels;
        texels[0] = p;
        texels[1] = p + channels;
        texels[2] = p + row;
        texels[3] = p + row + channels;
        n = 4;
      } else if (width > 1) {
        texels[0] = from + size_t(2 * x) * channels;
        texels[1] = texels[0] + channels;
        n = 2;
      } else {
        texels[0] = from + size_t(2 * y) * row;
        texels[1] = texels[0] + row;
        n = 2;
      }
      average_texels(texels, n, channels, max_alpha, to + (size_t(y) * to_width + x) * channels);
    }
  }
}

// Each level is built from the one just made, so level `first` must already hold valid texels and
// the loop must run top down. levels is then set to the full count.
static void build_levels_from(Picture& picture, int first, bool max_alpha) {
  int count = mip_level_count(picture.width, picture.height);
  for (int k = first; k + 1 < count; ++k) {
    int w, h;
    mip_level_size(picture.width, picture.height, k, &w, &h);
    halve_level(picture_level(picture, k), w, h, picture_level(picture, k + 1), picture.channels, max_alpha);
  }
  picture.levels = count;
}

void build_mips(Picture& picture, bool max_alpha) { build_levels_from(picture, 0, max_alpha); }

// Doubles p while it stays at most half of n: 100 gives 64, 64 stays 64, and 2 gives 1, like any n
// below 3.
int power_of_two_below(int n) {
  if (n < 3) return 1;
  int p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

bool resample_to_power_of_two(Picture& picture, bool* ok) {
  *ok = true;
  if (is_power_of_two(picture.width) && is_power_of_two(picture.height)) return false;
  int w = power_of_two_below(picture.width), h = power_of_two_below(picture.height);
  Picture out;
  if (!allocate_picture(out, w, h, picture.channels)) {
    *ok = false;
    return false;
  }
  int c = picture.channels;
  for (int j = 0; j < h; ++j) {
    // Picks the nearest texel by integer scaling: shrinking 100 wide to 64, column 63 reads source
    // column 63 * 100 / 64 = 98.
    int64_t sy = int64_t(j) * picture.height / h;
    for (int i = 0; i < w; ++i) {
      int64_t sx = int64_t(i) * picture.width / w;
      memcpy(out.pixels + (size_t(j) * w + i) * c, picture.pixels + (size_t(sy) * picture.width + size_t(sx)) * c,
             size_t(c));
    }
  }
  // The original is freed only here. If the allocation above fails, the original stays untouched
  // and `ok` is false.
  free_picture(picture);
  picture = out;
  return true;
}

// Slides level 1 and everything below it to the start of the buffer without shrinking the
// allocation; memmove is used because the ranges overlap. For 8 x 8 RGB with 4 levels, first is
// 192 and the remaining 48 + 12 + 3 = 63 bytes move.
void drop_top_level(Picture& picture) {
  if (picture.levels < 2) return;
  size_t first = size_t(picture.width) * size_t(picture.height) * size_t(picture.channels);
  size_t rest = mip_level_offset(picture.width, picture.height, picture.channels, picture.levels) - first;
  memmove(picture.pixels, picture.pixels + first, rest);
  mip_level_size(picture.width, picture.height, 1, &picture.width, &picture.height);
  --picture.levels;
}

// Stops as soon as either side is 128 or less: 512 x 256 with count 3 drops once, to 256 x 128.
int reduce_detail(Picture& picture, int count) {
  int dropped = 0;
  while (dropped < count && picture.levels > 1 && picture.width > 128 && picture.height > 128) {
    drop_top_level(picture);
    ++dropped;
  }
  return dropped;
}

int reduce_detail_to(Picture& picture, int count, int64_t min_texels) {
  int dropped = 0;
  while (dropped < count && picture.levels > 1) {
    int w, h;
    mip_level_size(picture.width, picture.height, 1, &w, &h);
    // Checks the level that would become the base, so dropping never takes the picture below
    // min_texels.
    if (int64_t(w) * h < min_texels) break;
    drop_top_level(picture);
    ++dropped;
  }
  return dropped;
}

// For texel x of a level n texels wide, the two texels of the half-size level
// (n_half wide) that a 2x bilinear enlargement blends, weighted 3 and 1.
struct Taps {
  // Indices into the half-size level: the texel covering x and its neighbour on the side that x
  // lies toward.
  int near, far;
  // The two weights on one axis sum to 4, so both axes together weigh 16.
  int near_weight, far_weight;
};

static Taps enlargement_taps(int x, int n, int n_half) {
  if (n_half == n) return {x, x, 4, 0};  // this axis did not shrink
  // For x = 5 of 8 into 4: i = 2, x is odd so the neighbour is 3, weights 3 and 1. x = 0 would
  // want -1, which is clamped to 0 and repeats the edge texel.
  int i = x >> 1;
  if (i > n_half - 1) i = n_half - 1;
  int other = (x & 1) ? i + 1 : i - 1;
  if (other < 0) other = 0;
  if (other > n_half - 1) other = n_half - 1;
  return {i, other, 3, 1};
}

bool level_predicted(const uint8_t* top, int width, int height, const uint8_t* next, int next_width,
                     int next_height, int channels) {
  for (int y = 0; y < height; ++y) {
    Taps ty = enlargement_taps(y, height, next_height);
    const uint8_t* row_near = next + size_t(ty.near) * next_width * channels;
    const uint8_t* row_far = next + size_t(ty.far) * next_width * channels;
    for (int x = 0; x < width; ++x) {
      Taps tx = enlargement_taps(x, width, next_width);
      const uint8_t* texel = top + (size_t(y) * width + x) * channels;
      for (int c = 0; c < channels; ++c) {
        int sum = ty.near_weight * (tx.near_weight * row_near[tx.near * channels + c] +
                                    tx.far_weight * row_near[tx.far * channels + c]) +
                  ty.far_weight * (tx.near_weight * row_far[tx.near * channels + c] +
                                   tx.far_weight * row_far[tx.far * channels + c]);
        // Integer division truncates the weighted sum, and the first channel off by more than 4
        // ends the check.
        int difference = sum / 16 - texel[c];
        if (difference > 4 || difference < -4) return false;
      }
    }
  }
  return true;
}

// Each round compares the current base with its own level 1. Several levels can go in a row, until
// one carries detail the enlargement misses or both sides are at most 16.
int reduce_redundancy(Picture& picture) {
  int dropped = 0;
  while ((picture.width > 16 || picture.height > 16) && picture.levels > 1) {
    int w, h;
    mip_level_size(picture.width, picture.height, 1, &w, &h);
    if (!level_predicted(picture.pixels, picture.width, picture.height, picture_level(picture, 1), w, h,
                         picture.channels))
      break;
    drop_top_level(picture);
    ++dropped;
  }
  return dropped;
}

// For example, 256 x 384 gives H = 256. Level 1 (128 x 128) sits at (0, 256), level 2 (64 x 64) at
// (128, 256), level 3 (32 x 32) at (128, 320), and so on down the right half.
bool split_custom_mips(Picture& picture, bool max_alpha) {
  int total = picture.height;
  // The total height must be 3/2 of a whole base height. A false return here or from the
  // allocation leaves the picture untouched.
  if ((2 * total) % 3 != 0 || total < 3) return false;
  int width = picture.width, height = 2 * total / 3;
  Picture out;
  if (!allocate_picture(out, width, height, picture.channels)) return false;
  int c = picture.channels;
  // Refuses a block that would run past the source picture. That ends the copying, and the later
  // levels are built instead.
  auto copy_block = [&](int level, int x0, int y0) {
    int w, h;
    mip_level_size(width, height, level, &w, &h);
    if (x0 + w > picture.width || y0 + h > total) return false;
    uint8_t* to = picture_level(out, level);
    for (int y = 0; y < h; ++y)
      memcpy(to + size_t(y) * w * c, picture.pixels + (size_t(y0 + y) * picture.width + x0) * c, size_t(w) * c);
    return true;
  };
  int count = mip_level_count(width, height);
  int have = 0;
  if (copy_block(0, 0, 0)) have = 1;
  if (have == 1 && count > 1 && copy_block(1, 0, height)) have = 2;
  int x = width / 2, y = height;
  for (int k = 2; have == k && k < count; ++k) {
    if (!copy_block(k, x, y)) break;
    int w, h;
    mip_level_size(width, height, k, &w, &h);
    y += h;
    have = k + 1;
  }
  // Levels the layout has no room for come from the last one it held.
  if (have < count) build_levels_from(out, have - 1, max_alpha);
  // Set here as well because build_levels_from is skipped when the layout held every level.
  out.levels = count;
  free_picture(picture);
  picture = out;
  return true;
}

// Each channel is cut to 8 steps by c * 7 / 255, so only 255 reaches step 7 and 128 lands in step
// 3. The bin is r * 64 + g * 8 + b.
void border_colour(const Picture& picture, float rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  if (picture.channels != 3 || !picture.pixels) return;
  int bins[512] = {};
  int w = picture.width, h = picture.height;
  auto count = [&](int x, int y) {
    const uint8_t* p = picture.pixels + (size_t(y) * w + x) * 3;
    bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
  };
  for (int x = 0; x < w; ++x) {
    count(x, 0);
    if (h > 1) count(x, h - 1);
  }
  // Rows 0 and h - 1 already counted the corners, so the sides cover rows 1 to h - 2 and each edge
  // texel counts once.
  for (int y = 1; y < h - 1; ++y) {
    count(0, y);
    if (w > 1) count(w - 1, y);
  }
  // Ties go to the lowest bin index, since only a strictly fuller bin replaces best.
  int best = 0;
  for (int b = 1; b < 512; ++b)
    if (bins[b] > bins[best]) best = b;
  // Bin steps map back linearly: step 3 becomes 3 / 7, about 0.43.
  rgba[0] = float(best / 64) / 7.0f;
  rgba[1] = float(best / 8 % 8) / 7.0f;
  rgba[2] = float(best % 8) / 7.0f;
}

// Only grey is converted; 3 or 4 channels return true unchanged. The new buffer has chain room for
// 3 channels, but only level 0 is copied, so levels falls back to 1 and any grey mips are lost.
bool expand_grey(Picture& picture) {
  if (picture.channels != 1) return true;
  size_t texels = size_t(picture.width) * size_t(picture.height);
  auto* rgb = static_cast<uint8_t*>(allocate(mip_chain_bytes(picture.width, picture.height, 3)));
  if (!rgb) return false;
  for (size_t i = 0; i < texels; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = picture.pixels[i];
  release(picture.pixels);
  picture.pixels = rgb;
  picture.channels = 3;
  picture.levels = 1;
  return true;
}

void paste_rectangle(Picture& to, const Picture& from, double x, double y, double source_x, double source_y,
                     double width, double height) {
  if (to.channels != from.channels || !to.pixels || !from.pixels) return;
  // Rounds to the nearest texel and clamps to plus or minus 1e9 so the conversion to long stays
  // defined. NaN fails the first test and becomes the negative limit.
  auto texels = [](double fraction, int size) {
    double v = std::floor(fraction * size + 0.5);
    if (!(v > -1e9)) return -1000000000L;  // NaN and huge negatives
    if (v > 1e9) return 1000000000L;
    return long(v);
  };
  // Every fraction, the destination ones included, is scaled by the size of `from`: x = 0.5 with a
  // 64-wide source puts the rectangle at column 32 of `to`.
  long dx = texels(x, from.width), dy = texels(y, from.height);
  long sx = texels(source_x, from.width), sy = texels(source_y, from.height);
  long w = texels(width, from.width), h = texels(height, from.height);
  // Clip against the source, then the destination, moving both corners together.
  if (sx < 0) w += sx, dx -= sx, sx = 0;
  if (sy < 0) h += sy, dy -= sy, sy = 0;
  if (dx < 0) w += dx, sx -= dx, dx = 0;
  if (dy < 0) h += dy, sy -= dy, dy = 0;
  // A source start of -5 has already cut 5 texels from w and moved dx 5 to the right. These lines
  // then trim the far edges.
  if (sx + w > from.width) w = from.width - sx;
  if (sy + h > from.height) h = from.height - sy;
  if (dx + w > to.width) w = to.width - dx;
  if (dy + h > to.height) h = to.height - dy;
  // Nothing is copied when clipping empties the rectangle.
  if (w <= 0 || h <= 0) return;
  int c = to.channels;
  for (long row = 0; row < h; ++row)
    memcpy(to.pixels + (size_t(dy + row) * to.width + size_t(dx)) * c,
           from.pixels + (size_t(sy + row) * from.width + size_t(sx)) * c, size_t(w) * c);
}
