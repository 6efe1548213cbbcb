/*
 * Reads pictures from PNG, text or binary PPM/PGM and the J6/J7 delta format, and writes PNG,
 * binary PPM/PGM and J6/J7, plus reading .seq frame sequences and LINK files. A read starts with
 * read_picture_head, which takes the first word of the stream and keeps every byte it consumed.
 * read_picture_stream then dispatches on that word, and the PNG reader replays those bytes to
 * libpng before the rest of the stream. Each libpng call runs between setjmp and longjmp, with
 * PngContext holding the blocks an error path must free. Writers encode into a ByteSink, either a
 * stream or a string, and the file variants go through write_named so that a failed write leaves
 * the old file whole.
 */
#include "data/image_files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "data/files.h"
#include "data/scan.h"
#include "platform/log.h"

void free_grey_picture(GreyPicture& picture) {
  // Every field is reset afterwards, so the picture reads as empty with a null samples pointer.
  release(picture.samples);
  picture = GreyPicture{};
}

// A negative value such as end of data is not a space, which lets the scanning loops stop on it.
static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

static void set_reason(char* reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void set_reason(char* reason, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf writes at most picture_reason_bytes bytes, terminator included, so longer messages
  // are cut short.
  vsnprintf(reason, picture_reason_bytes, format, args);
  va_end(args);
}

// Peeking before each read leaves the stream on the first byte after the word. For " P6\n..."
// consumed holds the three bytes " P6", word is "P6" and the stream is left at "\n". At most 48
// leading spaces are skipped and the word keeps at most 15 characters.
void read_picture_head(Stream* stream, PictureHead* head) {
  head->word[0] = 0;
  head->consumed_count = 0;
  int length = 0;
  int c = peek_char(stream);
  while (c >= 0 && is_space(c) && head->consumed_count < 48) {
    head->consumed[head->consumed_count++] = uint8_t(read_char(stream));
    c = peek_char(stream);
  }
  while (c >= 0 && !is_space(c) && length < 15) {
    head->consumed[head->consumed_count++] = uint8_t(read_char(stream));
    head->word[length++] = char(c);
    c = peek_char(stream);
  }
  head->word[length] = 0;
}

// ---- PNG ----

struct PngContext {
  Stream* stream;
  const PictureHead* head;
  // Index of the next byte of head->consumed to hand to libpng.
  int head_position;
  // The caller's buffer; the first message written into it is the one kept.
  char* reason;
  // Blocks an error must free; the reader runs between setjmp and longjmp.
  uint8_t* pixels;
  uint8_t** rows;
  char* text;
  // Length of text, not counting its terminator.
  size_t text_length;
  // Chunk headers seen in the bytes handed to libpng (see watch_chunks).
  int64_t delivered;
  // Offset of the next chunk's 8-byte header (length and type). It starts at 8, just past the
  // signature.
  int64_t next_chunk;
  // Holds a header as it is put together, possibly across several reads.
  uint8_t chunk_header[8];
};

static void png_fail(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  // A reason already set, such as the one from watch_chunks, is kept in place of libpng's more
  // general message.
  if (!context->reason[0]) set_reason(context->reason, "PNG error: %s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped so that they never stop a read.
static void png_warning_ignored(png_structp, png_const_charp) {}

// libpng allocates the whole declared length of a text (and some other
// ancillary) chunk before reading it, up to 2 GB for a picture of a few
// bytes, and its chunk limits do not cover text. So the chunk headers are
// read here as the bytes go by, and a chunk other than image data that
// declares more than this is refused before libpng sees its length.
constexpr uint32_t max_png_chunk_bytes = 1 << 20;
constexpr png_uint_32 max_png_ancillary_chunks = 256;

// Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next header lies
// 12 + length further on. Trace: the 8-byte signature read covers [0,8), next_chunk 8 is not below
// 8, and nothing happens. The next 8-byte read covers [8,16); the IHDR header is copied, its
// length is 13, and next_chunk becomes 8 + 12 + 13 = 33.
static void watch_chunks(png_structp png, PngContext* c, const uint8_t* bytes, size_t count) {
  const int64_t start = c->delivered, end = start + int64_t(count);
  while (c->next_chunk < end) {
    // Only the overlap of this read with the header window [next_chunk, next_chunk + 8) is copied.
    // Indexing by at - next_chunk puts each byte at its place in the header, even when the header
    // arrives in pieces.
    int64_t from = c->next_chunk > start ? c->next_chunk : start;
    int64_t to = c->next_chunk + 8 < end ? c->next_chunk + 8 : end;
    for (int64_t at = from; at < to; ++at) c->chunk_header[at - c->next_chunk] = bytes[at - start];
    if (to < c->next_chunk + 8) break;  // the header goes on in the next read
    const uint8_t* h = c->chunk_header;
    uint32_t length = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    // Image data chunks are exempt, so large pictures can still be read.
    if (length > max_png_chunk_bytes && memcmp(h + 4, "IDAT", 4) != 0) {
      set_reason(c->reason, "PNG chunk too large (%u bytes)", unsigned(length));
      // The reason is set before png_error, so png_fail keeps this more specific message.
      png_error(png, "chunk too large");
    }
    c->next_chunk += 12 + int64_t(length);
  }
  // This also advances when the loop stopped partway through a header.
  c->delivered = end;
}

// The libpng read callback. Bytes already taken by read_picture_head are served first, then the
// stream. A short read is an error. watch_chunks sees the whole request, replayed bytes included,
// so its offsets count from the PNG's first byte. head is null when a stream starts at the PNG
// signature.
static void png_read_bytes(png_structp png, png_bytep out, size_t count) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  const PictureHead* head = context->head;
  png_bytep start = out;
  size_t wanted = count;
  while (count > 0 && head && context->head_position < head->consumed_count) {
    *out++ = head->consumed[context->head_position++];
    --count;
  }
  if (count > 0 && read_block(context->stream, out, int64_t(count)) != int64_t(count))
    png_error(png, "unexpected end of data");
  watch_chunks(png, context, start, wanted);
}

// Appends every non-empty text value to context->text, with no separator. For texts "ab" and "cd"
// the buffer holds "abcd" with a length of 4. If memory runs out, what was gathered so far is
// kept.
static void collect_text(png_structp png, png_infop info, PngContext* context) {
  png_textp texts;
  int count = 0;
  if (!png_get_text(png, info, &texts, &count)) return;
  for (int i = 0; i < count; ++i) {
    size_t length = texts[i].text ? strlen(texts[i].text) : 0;
    if (!length) continue;
    auto* grown = static_cast<char*>(reallocate(context->text, context->text_length + length + 1));
    if (!grown) return;  // short of memory: the directives are optional
    memcpy(grown + context->text_length, texts[i].text, length + 1);
    context->text = grown;
    context->text_length += length;
  }
}

static void release_context(PngContext& context) {
  release(context.pixels);
  release(context.rows);
  release(context.text);
  // Pointers are nulled, so a second call does not release them again.
  context.pixels = nullptr;
  context.rows = nullptr;
  context.text = nullptr;
}

// Allocates the rows of the decoded picture; an error path ends the read.
static void allocate_rows(png_structp png, PngContext* context, png_uint_32 width, png_uint_32 height,
                          size_t row_bytes) {
  // check_png_size has already bounded width and height, so row_bytes * height stays within what
  // picture_size_ok allows.
  context->pixels = static_cast<uint8_t*>(allocate(row_bytes * height));
  context->rows = static_cast<uint8_t**>(allocate(sizeof(uint8_t*) * height));
  if (!context->pixels || !context->rows) {
    set_reason(context->reason, "Out of memory reading a %ux%u PNG", unsigned(width), unsigned(height));
    png_longjmp(png, 1);
  }
  // The rows point into one contiguous block, which is later handed over whole as the picture's
  // pixels.
  for (png_uint_32 y = 0; y < height; ++y) context->rows[y] = context->pixels + row_bytes * y;
}

// The same bound for what libpng decompresses from a chunk (compressed
// text, colour profiles) and for how many ancillary chunks it keeps.
static void limit_png_reading(png_structp png) {
  // Covers the buffers libpng allocates for a chunk it decompresses.
  png_set_chunk_malloc_max(png, max_png_chunk_bytes);
  // The number of unknown or ancillary chunks libpng keeps.
  png_set_chunk_cache_max(png, max_png_ancillary_chunks);
}

static void check_png_size(png_structp png, PngContext* context, png_uint_32 width, png_uint_32 height) {
  // Comparing as png_uint_32 first means no side above max_picture_side is cast to int, where it
  // could turn negative.
  if (width > png_uint_32(max_picture_side) || height > png_uint_32(max_picture_side) ||
      !picture_size_ok(int(width), int(height))) {
    set_reason(context->reason, "PNG dimensions too large (%ux%u)", unsigned(width), unsigned(height));
    png_longjmp(png, 1);
  }
}

// The output is always 8 bits per sample, in RGB or RGBA. On failure the function returns false
// with reason set and nothing allocated. Texts from before and after the image are joined into
// *info when info is given.
bool read_png(Stream* stream, const PictureHead* head, Picture* picture, char** info, char* reason) {
  *picture = Picture{};
  if (info) *info = nullptr;
  reason[0] = 0;
  // next_chunk starts at 8, the length of the PNG signature.
  PngContext context = {stream, head, 0, reason, nullptr, nullptr, nullptr, 0, 0, 8, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, png_fail, png_warning_ignored);
  png_infop start = png ? png_create_info_struct(png) : nullptr;
  png_infop end = png ? png_create_info_struct(png) : nullptr;
  if (!png || !start || !end) {
    png_destroy_read_struct(&png, &start, &end);
    set_reason(reason, "Out of memory reading PNG");
    return false;
  }
  // All libpng errors, png_fail, check_png_size and allocate_rows come back here. The context
  // still holds whatever blocks were allocated, and they are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &start, &end);
    release_context(context);
    return false;
  }
  png_set_read_fn(png, &context, png_read_bytes);
  limit_png_reading(png);
  png_read_info(png, start);
  collect_text(png, start, &context);
  png_uint_32 width, height;
  int depth, colour, interlace;
  png_get_IHDR(png, start, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  check_png_size(png, &context, width, height);
  // These transforms bring every colour type and depth to 8-bit RGB or RGBA. For example, 16-bit
  // grey with alpha is stripped to 8 bits and becomes four channels.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, start, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Makes png_read_image deliver whole final rows for interlaced pictures too.
  png_set_interlace_handling(png);
  png_read_update_info(png, start);
  int channels = png_get_channels(png, start);
  if ((channels != 3 && channels != 4) || png_get_bit_depth(png, start) != 8) png_error(png, "unexpected pixel layout");
  allocate_rows(png, &context, width, height, size_t(width) * size_t(channels));
  png_read_image(png, context.rows);
  png_read_end(png, end);
  collect_text(png, end, &context);
  png_destroy_read_struct(&png, &start, &end);

  *picture = {context.pixels, int(width), int(height), channels, 1};
  context.pixels = nullptr;
  // The text goes to the caller only when asked for; otherwise release_context frees it.
  if (info) {
    *info = context.text;
    context.text = nullptr;
  }
  release_context(context);
  return true;
}

// Decodes any PNG into a single grey channel of 16-bit samples. On failure it returns false with
// the picture empty and reason set.
bool read_png_grey16(Stream* stream, GreyPicture* picture, char* reason) {
  *picture = GreyPicture{};
  reason[0] = 0;
  PngContext context = {stream, nullptr, 0, reason, nullptr, nullptr, nullptr, 0, 0, 8, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, png_fail, png_warning_ignored);
  png_infop start = png ? png_create_info_struct(png) : nullptr;
  if (!png || !start) {
    png_destroy_read_struct(&png, &start, nullptr);
    set_reason(reason, "Out of memory reading PNG");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &start, nullptr);
    release_context(context);
    return false;
  }
  png_set_read_fn(png, &context, png_read_bytes);
  limit_png_reading(png);
  png_read_info(png, start);
  png_uint_32 width, height;
  int depth, colour, interlace;
  png_get_IHDR(png, start, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  check_png_size(png, &context, width, height);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Alpha, also from a transparency chunk (which expanding a palette turns into alpha), is dropped.
  if ((colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, start, PNG_INFO_tRNS)) png_set_strip_alpha(png);
  // Action 1 converts without complaint; negative weights select libpng's default coefficients.
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  png_set_interlace_handling(png);
  png_read_update_info(png, start);
  int bits = png_get_bit_depth(png, start);
  // 16-bit depth is not stripped here, so the samples are either 8 or 16 bits.
  if (png_get_channels(png, start) != 1 || (bits != 8 && bits != 16)) png_error(png, "unexpected pixel layout");
  size_t row_bytes = size_t(width) * size_t(bits / 8);
  allocate_rows(png, &context, width, height, row_bytes);
  png_read_image(png, context.rows);
  // No end info is passed, so texts after the image are not collected.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &start, nullptr);

  size_t count = size_t(width) * height;
  auto* samples = static_cast<uint16_t*>(allocate(count * sizeof(uint16_t)));
  if (!samples) {
    set_reason(reason, "Out of memory reading a %ux%u PNG", unsigned(width), unsigned(height));
    release_context(context);
    return false;
  }
  const uint8_t* p = context.pixels;
  if (bits == 16) {
    // PNG stores 16-bit samples with the high byte first.
    for (size_t i = 0; i < count; ++i) samples[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
  } else {
    // Multiplying by 257 spreads 8 bits over the 16-bit range: 255 becomes 65535 and 128 becomes
    // 32896.
    for (size_t i = 0; i < count; ++i) samples[i] = uint16_t(p[i] * 257);
  }
  release_context(context);
  *picture = {samples, int(width), int(height)};
  return true;
}

// ---- PPM, PGM and J6/J7 ----

// Skips white space and "#" comments, then reads a decimal number; -1 when
// there is none. Huge values saturate well above any allowed size.
static int64_t header_number(Stream* stream) {
  // End of data, -1, is neither '#' nor a space, so the loop stops on it and it is pushed back.
  int c = read_char(stream);
  for (;;) {
    if (c == '#') {
      while (c >= 0 && c != '\n' && c != '\r') c = read_char(stream);
    } else if (!is_space(c)) {
      break;
    }
    c = read_char(stream);
  }
  if (c < '0' || c > '9') {
    // The character is returned to the stream, so the next read sees it. For "  # note\n640 " the
    // function returns 640.
    unread_char(stream, c);
    return -1;
  }
  int64_t value = 0;
  while (c >= '0' && c <= '9') {
    // Once value reaches 1e9, further digits are ignored. A value therefore stays below about 1e10
    // and is later rejected instead of overflowing.
    if (value < 1000000000) value = value * 10 + (c - '0');
    c = read_char(stream);
  }
  // The delimiter is pushed back; the binary reader then takes exactly one white space character
  // itself.
  unread_char(stream, c);
  return value;
}

// Width and height of a header; reason set on failure.
static bool header_size(Stream* stream, const char* kind, int* width, int* height, char* reason) {
  int64_t w = header_number(stream);
  // The height is read only when a width was found.
  int64_t h = w >= 0 ? header_number(stream) : -1;
  if (w < 0 || h < 0) {
    set_reason(reason, "Can't get %s dimensions", kind);
    return false;
  }
  // The checks run on the 64-bit values, before anything is narrowed to int.
  if (w > max_picture_side || h > max_picture_side || !picture_size_ok(int(w), int(h))) {
    set_reason(reason, "Bad %s dimensions (%lldx%lld)", kind, (long long)w, (long long)h);
    return false;
  }
  *width = int(w);
  *height = int(h);
  return true;
}

// Digits 2 and 3 are text formats and 5 and 6 are binary; 3 and 6 carry three channels and the
// others one. Samples are scaled to 8 bits.
bool read_pnm_body(Stream* stream, char digit, Picture* picture, char* reason) {
  *picture = Picture{};
  reason[0] = 0;
  bool text = digit == '2' || digit == '3';
  int channels = digit == '3' || digit == '6' ? 3 : 1;
  const char* kind = channels == 3 ? "PPM" : "PGM";
  if (digit != '2' && digit != '3' && digit != '5' && digit != '6') {
    set_reason(reason, "Can't parse %s header", kind);
    return false;
  }
  int width, height;
  if (!header_size(stream, kind, &width, &height, reason)) return false;
  int64_t maximum = header_number(stream);
  if (maximum < 0) {
    set_reason(reason, "Can't parse %s header", kind);
    return false;
  }
  if (maximum < 1 || maximum > 65535) {
    set_reason(reason, "Bad %s maximum value (%lld)", kind, (long long)maximum);
    return false;
  }
  // Binary samples start right after one white space character, which must be present.
  if (!text && !is_space(read_char(stream))) {
    set_reason(reason, "Can't parse %s header", kind);
    return false;
  }
  size_t count = size_t(width) * size_t(height) * size_t(channels);
  // Where the length is known, a header that claims more samples than the
  // data can hold fails before the allocation (text samples take at least
  // a digit and a separator).
  int64_t needed = text ? 2 * int64_t(count) - 1 : maximum < 256 ? int64_t(count) : 2 * int64_t(count);
  int64_t left = stream_bytes_left(stream);
  if (left >= 0 && left < needed) {
    set_reason(reason, "Short %s data", kind);
    return false;
  }
  if (!allocate_picture_base(*picture, width, height, channels)) {
    set_reason(reason, "Out of memory reading a %dx%d %s", width, height, kind);
    return false;
  }
  uint8_t* out = picture->pixels;
  // Samples above maximum are clamped first. With maximum 1023, 512 becomes 512*255/1023 = 127.
  auto scale = [maximum](int64_t v) { return uint8_t((v > maximum ? maximum : v) * 255 / maximum); };
  bool complete = true;
  if (text) {
    // The loop stops at the first missing number.
    for (size_t i = 0; i < count && complete; ++i) {
      int64_t v = header_number(stream);
      if (v < 0) complete = false;
      else out[i] = scale(v);
    }
  } else if (maximum < 256) {
    complete = read_block(stream, out, int64_t(count)) == int64_t(count);
    // With a maximum of 255 the bytes are already in range.
    if (complete && maximum != 255)
      for (size_t i = 0; i < count; ++i) out[i] = scale(out[i]);
  } else {
    // Two bytes per sample, high byte first, decoded a row at a time.
    size_t row = size_t(width) * channels;
    // Holds one row of two-byte samples.
    uint8_t* wide = static_cast<uint8_t*>(allocate(row * 2));
    if (!wide) {
      free_picture(*picture);
      set_reason(reason, "Out of memory reading a %dx%d %s", width, height, kind);
      return false;
    }
    for (int y = 0; y < height && complete; ++y) {
      complete = read_block(stream, wide, int64_t(row * 2)) == int64_t(row * 2);
      for (size_t i = 0; i < row && complete; ++i) out[y * row + i] = scale(wide[2 * i] << 8 | wide[2 * i + 1]);
    }
    release(wide);
  }
  if (!complete) {
    free_picture(*picture);
    set_reason(reason, "Short %s data", kind);
    return false;
  }
  return true;
}

// The two signature bytes must come first, with no leading white space, and they are read directly
// from the stream.
bool read_pnm(Stream* stream, Picture* picture, char* reason) {
  *picture = Picture{};
  int p = read_char(stream);
  int digit = read_char(stream);
  if (p != 'P' || (digit != '2' && digit != '3' && digit != '5' && digit != '6')) {
    set_reason(reason, "Can't parse %s header", digit == '2' || digit == '5' ? "PGM" : "PPM");
    return false;
  }
  return read_pnm_body(stream, char(digit), picture, reason);
}

// The predicted value of channel c at (x, y) from the pixels already decoded.
static inline int predict(const uint8_t* pixels, int width, int channels, int x, int y, int c) {
  ptrdiff_t row = ptrdiff_t(width) * channels;  // signed: here[-row] looks back a row
  const uint8_t* here = pixels + size_t(y) * row + size_t(x) * channels + c;
  if (x == 0 && y == 0) return 0;
  if (y == 0) return here[-channels];
  if (x == 0) return here[-row];
  int p = here[-channels] + here[-row] - here[-row - channels];
  return p < 0 ? 0 : p > 255 ? 255 : p;
}

bool read_j_body(Stream* stream, int channels, Picture* picture, char* reason) {
  *picture = Picture{};
  reason[0] = 0;
  const char* kind = channels == 4 ? "J7" : "J6";
  int width, height;
  if (!header_size(stream, kind, &width, &height, reason)) return false;
  // One separator byte follows the height, and header_number pushed it back.
  if (read_char(stream) < 0) {
    set_reason(reason, "Short %s data", kind);
    return false;
  }
  // The deltas are read before anything is allocated for them, so a header
  // that claims more than the data hold costs nothing.
  size_t count = size_t(width) * size_t(height) * size_t(channels);
  // Returns null when the data are shorter than count.
  auto* p = static_cast<uint8_t*>(read_exact_block(stream, int64_t(count), nullptr));
  if (!p) {
    set_reason(reason, "Short %s data", kind);
    return false;
  }
  *picture = {p, width, height, channels, 1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        size_t i = (size_t(y) * width + x) * channels + c;
        // The sum wraps modulo 256, undoing the encoder's wrapped subtraction: a prediction of 250
        // plus a delta of 10 gives 4.
        p[i] = uint8_t(predict(p, width, channels, x, y, c) + p[i]);
      }
  return true;
}

bool read_picture_stream(Stream* stream, const PictureHead* head, Picture* picture, char** info, char* reason) {
  if (info) *info = nullptr;
  const char* w = head->word;
  // read_picture_head has already consumed the word, so each body reader starts right after it.
  if (!strcmp(w, "J7") || !strcmp(w, "J6")) return read_j_body(stream, w[1] == '7' ? 4 : 3, picture, reason);
  // Only P2, P3, P5 and P6 go to the PNM reader. Any other word is taken as PNG, and its consumed
  // bytes are replayed.
  if (w[0] == 'P' && w[1] && strchr("2356", w[1]) && !w[2]) return read_pnm_body(stream, w[1], picture, reason);
  return read_png(stream, head, picture, info, reason);
}

// The text of name + ".info" (for example "a.png.info") is appended to *info. When *info is null
// it takes extra's buffer as it is. When growing fails, *info keeps its earlier text.
void append_info_companion(const char* name, char** info) {
  std::string companion = std::string(name) + ".info";
  char* extra = file_to_string(companion.c_str());
  if (!extra) return;
  if (!*info) {
    *info = extra;
    return;
  }
  size_t a = strlen(*info), b = strlen(extra);
  auto* joined = static_cast<char*>(reallocate(*info, a + b + 1));
  if (joined) {
    memcpy(joined + a, extra, b + 1);
    *info = joined;
  }
  release(extra);
}

// A whole picture from the start of the stream, which it closes.
static bool read_picture_and_close(Stream* stream, Picture* picture, char** info, char* reason) {
  PictureHead head;
  read_picture_head(stream, &head);
  // The stream is closed whether the read succeeded or failed.
  bool ok = read_picture_stream(stream, &head, picture, info, reason);
  close_data(stream);
  return ok;
}

bool read_picture_bytes(const void* bytes, size_t count, Picture* picture, char** info, char* reason) {
  *picture = Picture{};
  if (info) *info = nullptr;
  reason[0] = 0;
  Stream* stream = open_memory_stream(bytes, count);
  if (!stream) {
    set_reason(reason, "Out of memory reading a picture");
    return false;
  }
  return read_picture_and_close(stream, picture, info, reason);
}

bool read_picture_file(const char* name, Picture* picture, char** info, char* reason) {
  *picture = Picture{};
  if (info) *info = nullptr;
  reason[0] = 0;
  Stream* stream = open_data(name, "rb");
  // A file that cannot be opened leaves reason empty.
  if (!stream) return false;
  bool ok = read_picture_and_close(stream, picture, info, reason);
  // The companion text is added only after a successful read, and only when info is wanted.
  if (ok && info) append_info_companion(name, info);
  return ok;
}

// ---- ".seq" and "LINK" ----

void free_sequence(SequenceFile& sequence) {
  // frames may be null after a failed allocation; its zeroed entries are empty pictures.
  for (int i = 0; sequence.frames && i < sequence.frame_count; ++i) free_picture(sequence.frames[i]);
  release(sequence.frames);
  release(sequence.order);
  sequence = SequenceFile{};
}

// Trims white space at both ends. It fails when nothing is left or when the text does not fit with
// its terminator: with size 8, "  abc \n" gives "abc", but "abcdefgh" fails.
static bool trim_into(const char* text, size_t length, char* out, int size) {
  while (length > 0 && is_space(static_cast<unsigned char>(*text))) ++text, --length;
  while (length > 0 && is_space(static_cast<unsigned char>(text[length - 1]))) --length;
  if (length == 0 || length >= size_t(size)) return false;
  memcpy(out, text, length);
  out[length] = 0;
  return true;
}

static bool read_sequence_frame(Stream* stream, int index, Picture* frame, char* reason) {
  char word[16];
  // The word after optional white space names the frame's encoding.
  if (scan(stream, " %15s", word, int(sizeof word)) != 1) {
    set_reason(reason, "EOF while reading .seq");
    return false;
  }
  char detail[picture_reason_bytes];
  if (!strcmp(word, "J7")) {
    if (read_j_body(stream, 4, frame, detail)) return true;
  } else if (!strcmp(word, "PNG")) {
    char line[1024], name[1024];
    // The name is written from name + 1, so a '@' can be put in front at name[0] without copying.
    // For " frames/a.png" the path becomes "@frames/a.png".
    if (!read_line(stream, line, sizeof line) || !trim_into(line, strlen(line), name + 1, int(sizeof name) - 1)) {
      set_reason(reason, "EOF while reading .seq");
      return false;
    }
    // Frame files are found through the data search.
    const char* path = name + 1;
    if (path[0] != '@') {
      name[0] = '@';
      path = name;
    }
    Stream* file = open_data(path, "rb");
    if (!file) {
      set_reason(reason, "Can't read %.120s", path);
      return false;
    }
    bool ok = read_png(file, nullptr, frame, nullptr, detail);
    close_data(file);
    if (ok) return true;
  }
  // Unknown words and failed decodes end up here; the frame's own detail message is dropped.
  set_reason(reason, "Error reading .seq frame %d", index);
  return false;
}

bool read_sequence_body(Stream* stream, SequenceFile* sequence, char* reason) {
  *sequence = SequenceFile{};
  reason[0] = 0;
  int length, frames, tics, loop;
  // The header holds the order length, the frame count, the tics per step and a loop flag.
  if (scan(stream, "%d %d %d %d", &length, &frames, &tics, &loop) != 4) {
    set_reason(reason, "EOF while reading .seq");
    return false;
  }
  if (length < 1 || length > max_sequence_order || frames < 1 || frames > max_sequence_frames) {
    set_reason(reason, "Bad .seq header (%d steps, %d frames)", length, frames);
    return false;
  }
  // Tics below 1 become 1, and any non-zero loop value counts as true.
  SequenceFile q = {length, frames, tics < 1 ? 1 : tics, loop != 0, nullptr, nullptr};
  q.order = static_cast<int*>(allocate_or_die(sizeof(int) * size_t(length)));
  // Zeroed entries let free_sequence release a partly filled array.
  q.frames = static_cast<Picture*>(allocate_zeroed(size_t(frames), sizeof(Picture)));
  if (!q.frames) {
    free_sequence(q);
    set_reason(reason, "Out of memory reading .seq");
    return false;
  }
  for (int i = 0; i < length; ++i) {
    if (scan(stream, "%d", &q.order[i]) != 1) {
      free_sequence(q);
      set_reason(reason, "EOF while reading .seq");
      return false;
    }
    // Each order entry must index a frame, from 0 to frames - 1.
    if (q.order[i] < 0 || q.order[i] >= frames) {
      set_reason(reason, "Bad .seq frame number %d", q.order[i]);
      free_sequence(q);
      return false;
    }
  }
  for (int f = 0; f < frames; ++f) {
    if (!read_sequence_frame(stream, f, &q.frames[f], reason)) {
      free_sequence(q);
      return false;
    }
    // Each frame is compared with frame 0; frame 0 matches itself. A J7 frame has 4 channels and a
    // PNG frame 3 or 4, so depths can differ.
    const Picture& first = q.frames[0];
    if (q.frames[f].width != first.width || q.frames[f].height != first.height) {
      free_sequence(q);
      set_reason(reason, "Width/height mismatch reading .seq");
      return false;
    }
    if (q.frames[f].channels != first.channels) {
      free_sequence(q);
      set_reason(reason, "Depth mismatch reading .seq");
      return false;
    }
  }
  *sequence = q;
  return true;
}

bool read_link_body(Stream* stream, char* target, int size) {
  char text[1024];
  // At most 1023 bytes are read. A negative result counts as empty, and trim_into then fails.
  int64_t length = read_block(stream, text, 1023);
  if (length < 0) length = 0;
  return trim_into(text, size_t(length), target, size);
}

// ---- Writers ----

// Where encoded bytes go: an open stream, or a string in memory (tools).
struct ByteSink {
  // Used when memory is null.
  Stream* stream;
  // When non-null, this takes precedence over stream.
  std::string* memory;
};

static bool sink_write(ByteSink& sink, const void* bytes, size_t count) {
  if (sink.memory) {
    sink.memory->append(static_cast<const char*>(bytes), count);
    return true;
  }
  return write_block(sink.stream, bytes, int64_t(count)) == int64_t(count);
}

// The stream's failure flag also catches errors from earlier writes or flushes.
static bool sink_ok(const ByteSink& sink) { return sink.memory || !sink.stream->write_failed; }

static void png_write_bytes(png_structp png, png_bytep data, size_t count) {
  // png_error reaches png_fail, which jumps back to encode_png_to's setjmp.
  if (!sink_write(*static_cast<ByteSink*>(png_get_io_ptr(png)), data, count)) png_error(png, "write failed");
}

static void png_flush_bytes(png_structp png) {
  auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
  if (sink->stream) flush(sink->stream);
}

// Channels 1 to 4 map to grey, grey with alpha, RGB and RGBA. bits is 8 or 16. Non-empty text is
// stored uncompressed under the key "Comment". 16-bit rows are converted into context.pixels so
// that the error path frees them.
static bool encode_png_to(ByteSink sink, int width, int height, int channels, int bits, const void* samples,
                          const char* text) {
  if (!picture_size_ok(width, height) || channels < 1 || channels > 4 || (bits != 8 && bits != 16)) return false;
  char reason[picture_reason_bytes] = "";
  // The stream field stays null; the sink is libpng's io pointer instead.
  PngContext context = {nullptr, nullptr, 0, reason, nullptr, nullptr, nullptr, 0, 0, 8, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, png_fail, png_warning_ignored);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    release_context(context);
    // A writer has no reason parameter, so the message goes to the log.
    log_printf("PNG writing failed: %s\n", reason);
    return false;
  }
  static const int colour_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_write_fn(png, &sink, png_write_bytes, png_flush_bytes);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, colour_types[channels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text chunk = {};
  if (text && *text) {
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>("Comment");
    chunk.text = const_cast<char*>(text);
    chunk.text_length = strlen(text);
    png_set_text(png, info, &chunk, 1);
  }
  png_write_info(png, info);
  size_t row_samples = size_t(width) * size_t(channels);
  if (bits == 8) {
    const auto* rows = static_cast<const uint8_t*>(samples);
    for (int y = 0; y < height; ++y) png_write_row(png, rows + row_samples * size_t(y));
  } else {
    // PNG keeps 16-bit samples high byte first.
    context.pixels = static_cast<uint8_t*>(allocate(row_samples * 2));
    if (!context.pixels) png_error(png, "out of memory");
    const auto* rows = static_cast<const uint16_t*>(samples);
    for (int y = 0; y < height; ++y) {
      const uint16_t* row = rows + row_samples * size_t(y);
      for (size_t i = 0; i < row_samples; ++i) {
        context.pixels[2 * i] = uint8_t(row[i] >> 8);
        context.pixels[2 * i + 1] = uint8_t(row[i]);
      }
      png_write_row(png, context.pixels);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  release_context(context);
  return sink_ok(sink);
}

bool write_png(Stream* stream, int width, int height, int channels, int bits, const void* samples,
               const char* text) {
  return stream && encode_png_to({stream, nullptr}, width, height, channels, bits, samples, text);
}

bool encode_png(int width, int height, int channels, int bits, const void* samples, const char* text,
                std::string* bytes) {
  bytes->clear();
  return encode_png_to({nullptr, bytes}, width, height, channels, bits, samples, text);
}

// Runs a writer on a replacing stream: the old file stays whole on failure.
template <typename Write>
static bool write_named(const char* name, Write write) {
  // A failed writer abandons the stream, and a failed close also counts as a failure.
  Stream* stream = open_replacing(name);
  if (!stream) {
    log_printf("Can't write '%.900s'\n", name);
    return false;
  }
  if (!write(stream)) {
    abandon_data(stream);
    log_printf("Error writing '%.900s'\n", name);
    return false;
  }
  if (!close_data(stream)) {
    log_printf("Error writing '%.900s'\n", name);
    return false;
  }
  return true;
}

bool write_png_file(const char* name, int width, int height, int channels, int bits, const void* samples,
                    const char* text) {
  return write_named(name, [&](Stream* s) { return write_png(s, width, height, channels, bits, samples, text); });
}

bool write_png_rgb(const char* name, int width, int height, const uint8_t* pixels) {
  return write_png_file(name, width, height, 3, 8, pixels, nullptr);
}

bool write_png_grey16(const char* name, int width, int height, const uint16_t* samples) {
  return write_png_file(name, width, height, 1, 16, samples, nullptr);
}

// Always writes binary data with a maximum of 255. For a 2x3 PPM the header is "P6\n2 3\n255\n".
static bool encode_pnm_to(ByteSink sink, char digit, int width, int height, int channels, const uint8_t* pixels) {
  if (!picture_size_ok(width, height)) return false;
  char header[64];
  int length = snprintf(header, sizeof header, "P%c\n%d %d\n255\n", digit, width, height);
  return sink_write(sink, header, size_t(length)) &&
         sink_write(sink, pixels, size_t(width) * size_t(height) * size_t(channels)) && sink_ok(sink);
}

bool write_ppm(Stream* stream, int width, int height, const uint8_t* rgb) {
  return stream && encode_pnm_to({stream, nullptr}, '6', width, height, 3, rgb);
}

bool write_pgm(Stream* stream, int width, int height, const uint8_t* grey) {
  return stream && encode_pnm_to({stream, nullptr}, '5', width, height, 1, grey);
}

bool encode_ppm(int width, int height, const uint8_t* rgb, std::string* bytes) {
  bytes->clear();
  return encode_pnm_to({nullptr, bytes}, '6', width, height, 3, rgb);
}

bool encode_pgm(int width, int height, const uint8_t* grey, std::string* bytes) {
  bytes->clear();
  return encode_pnm_to({nullptr, bytes}, '5', width, height, 1, grey);
}

bool write_ppm_file(const char* name, int width, int height, const uint8_t* rgb) {
  return write_named(name, [&](Stream* s) { return write_ppm(s, width, height, rgb); });
}

bool write_pgm_file(const char* name, int width, int height, const uint8_t* grey) {
  return write_named(name, [&](Stream* s) { return write_pgm(s, width, height, grey); });
}

static bool encode_j_to(ByteSink sink, int width, int height, int channels, const uint8_t* pixels) {
  if (!picture_size_ok(width, height) || (channels != 3 && channels != 4)) return false;
  char header[64];
  // The single newline after the height is the one separator byte read_j_body skips.
  int length = snprintf(header, sizeof header, "J%c\n%d %d\n", channels == 4 ? '7' : '6', width, height);
  if (!sink_write(sink, header, size_t(length))) return false;
  size_t row = size_t(width) * channels;
  uint8_t* deltas = static_cast<uint8_t*>(allocate(row));
  if (!deltas) return false;
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        size_t i = size_t(x) * channels + c;
        // Predictions come from the original pixels, which is what the decoder has rebuilt at the
        // same point. A pixel of 4 with a prediction of 250 stores a delta of 10.
        deltas[i] = uint8_t(pixels[row * y + i] - predict(pixels, width, channels, x, y, c));
      }
    // One row of deltas is written at a time, and the loop stops at the first failed write.
    ok = sink_write(sink, deltas, row);
  }
  release(deltas);
  return ok && sink_ok(sink);
}

bool write_j_image(Stream* stream, int width, int height, int channels, const uint8_t* pixels) {
  return stream && encode_j_to({stream, nullptr}, width, height, channels, pixels);
}

bool encode_j_image(int width, int height, int channels, const uint8_t* pixels, std::string* bytes) {
  bytes->clear();
  return encode_j_to({nullptr, bytes}, width, height, channels, pixels);
}

bool write_j_image_file(const char* name, int width, int height, int channels, const uint8_t* pixels) {
  return write_named(name, [&](Stream* s) { return write_j_image(s, width, height, channels, pixels); });
}
