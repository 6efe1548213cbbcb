// Pixel buffers and the preparation every picture goes through before it
// becomes a texture: mip chains, power-of-two resampling, detail and
// redundancy reduction, custom mip layouts, the border colour. Nothing here
// touches GL, so all of it is tested without a window.
#pragma once
#include <cstddef>
#include <cstdint>

// Pictures larger than this are refused as corrupt: a side of at most 16384
// texels and at most 2^26 texels in all, so no size computation can overflow
// and a lying header cannot ask for gigabytes.
constexpr int max_picture_side = 16384;
constexpr int64_t max_picture_texels = int64_t(1) << 26;

// 8 bits per channel, rows top to bottom. With `levels` > 1 the mip chain
// follows level 0 in the same allocation, each level half the previous in
// each dimension (at least 1), down to 1 x 1.
struct Picture {
  uint8_t* pixels;  // from allocate(); none when empty
  int width, height;
  int channels;  // 1 (grey), 3 (RGB) or 4 (RGBA)
  int levels;    // levels held: 1 for the base alone
};

void free_picture(Picture& picture);

bool picture_size_ok(int width, int height);
bool is_power_of_two(int n);

// Levels from width x height down to 1 x 1.
int mip_level_count(int width, int height);
// Size of one level, and where level k starts inside a full chain.
void mip_level_size(int width, int height, int level, int* level_width, int* level_height);
size_t mip_level_offset(int width, int height, int channels, int level);
size_t mip_chain_bytes(int width, int height, int channels);
// Level k of a picture that holds it.
uint8_t* picture_level(const Picture& picture, int level);

// A blank picture with room for its whole chain (levels = 1). False, with the
// picture empty, when the size is refused or memory is short.
bool allocate_picture(Picture& picture, int width, int height, int channels);
// The same with room for level 0 only (pictures that never get mips).
bool allocate_picture_base(Picture& picture, int width, int height, int channels);
// Grows the allocation to hold the whole chain.
bool make_mip_room(Picture& picture);

// Fills levels 1.. from level 0. RGB levels are plain means; RGBA colour is
// weighted by alpha (plain when the texels are all clear or all opaque) and
// alpha is the mean, or the maximum with `max_alpha`. Needs the room.
void build_mips(Picture& picture, bool max_alpha);

// The largest power of two not above n; below 3 gives 1.
int power_of_two_below(int n);
// When a side is not a power of two, resamples level 0 (nearest texel) to
// power_of_two_below of each side and leaves a single level with chain room.
// Returns whether it resampled; false also when memory is short (see `ok`).
bool resample_to_power_of_two(Picture& picture, bool* ok);

// Drops level 0: level 1 becomes the base. Needs at least two levels.
void drop_top_level(Picture& picture);
// Drops the top level up to `count` times while both sides exceed 128.
int reduce_detail(Picture& picture, int count);
// Drops the top level up to `count` times while a level keeps at least
// `min_texels` texels (CPU images, animation frames).
int reduce_detail_to(Picture& picture, int count, int64_t min_texels);
// Whether the 2x bilinear enlargement of `next` reproduces `top` within 4 in
// every channel.
bool level_predicted(const uint8_t* top, int width, int height, const uint8_t* next, int next_width,
                     int next_height, int channels);
// While a side exceeds 16 and the top level is predicted by the next, drops it.
// Returns the number of levels dropped.
int reduce_redundancy(Picture& picture);

// A W x (3H/2) picture holding its own chain: base on top, level 1 below it at
// x = 0, level 2 at (W/2, H), each further level below the previous. Turns it
// into a W x H picture with its chain (levels the layout lacks are built).
// False, leaving the picture as it was, when 2 x height is not divisible by 3.
bool split_custom_mips(Picture& picture, bool max_alpha);

// The clamp colour of an RGB texture: the fullest of 512 colour bins over the
// outermost rows and columns, alpha 0. RGBA pictures give transparent black.
void border_colour(const Picture& picture, float rgba[4]);

// Grey to RGB (channels 1 -> 3); level 0 only. False when memory is short.
bool expand_grey(Picture& picture);

// Copies a rectangle of `from` into `to` (same channel count, level 0). All six
// numbers are fractions of the picture size, rounded to whole texels and
// clipped to both pictures.
void paste_rectangle(Picture& to, const Picture& from, double x, double y, double source_x, double source_y,
                     double width, double height);
