/*
 * Computes RIPEMD-160 digests of byte streams and uses them to decide whether the installed
 * collision-shape files are one of the accepted sets. A DigestState is filled by digest_start,
 * then digest_feed with any number of pieces, then digest_finish; digest_feed buffers bytes into
 * 64-byte blocks and passes each full block to compress, which updates the five chain words.
 * stock_shapes_digest runs this over the seven shape files in a fixed order, and
 * check_stock_shapes compares the resulting text with the accepted list and stores the outcome in
 * g_stock_shapes.
 */
#include "data/digest.h"

#include <cstdio>
#include <cstring>

#include "data/files.h"
#include "platform/log.h"

// Stays false until check_stock_shapes runs, which clears it before testing again.
bool g_stock_shapes = false;

// Changing the generated shapes changes this; the game-data test says so.
const char* const generated_shapes_digest = "7685b1426797314cef314d52cf1832c60ae0f6e7";

namespace {

// Every n used here comes from the shift tables (5 to 15) or is 10, so neither shift reaches the
// undefined 32.
uint32_t rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The five bitwise functions of the rounds; the left line uses round 0 to 4 in turn and the right
// line uses them in reverse (4 - round).
uint32_t mix(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
  }
}

const uint8_t word_left[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6, 13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7, 15, 14, 5,  6,  2,  4, 0,  5,  9,  7,  12, 2, 10, 14, 1,  3,  8,  11, 6,  15, 13};
const uint8_t word_right[80] = {
    5,  14, 7,  0,  9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,  0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1,  2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
const uint8_t shift_left[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
const uint8_t shift_right[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
const uint32_t constant_left[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
const uint32_t constant_right[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// One compression step: reads the block as sixteen little-endian words and runs two independent
// 80-step lines from the same chain. word_* tables pick the message word, shift_* tables pick the
// rotation, and each group of 16 steps uses one constant, so step 37 is in round 2.
void compress(uint32_t chain[5], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3], e = chain[4];
  uint32_t ar = a, br = b, cr = c, dr = d, er = e;
  for (int j = 0; j < 80; ++j) {
    int round = j / 16;
    uint32_t t = rotate(a + mix(round, b, c, d) + x[word_left[j]] + constant_left[round], shift_left[j]) + e;
    a = e;
    e = d;
    d = rotate(c, 10);
    c = b;
    b = t;
    t = rotate(ar + mix(4 - round, br, cr, dr) + x[word_right[j]] + constant_right[round], shift_right[j]) + er;
    ar = er;
    er = dr;
    dr = rotate(cr, 10);
    cr = br;
    br = t;
  }
  // The two lines are folded back into the chain rotated by one word; t holds the new chain[0]
  // because chain[0] is still needed for chain[4].
  uint32_t t = chain[1] + c + dr;
  chain[1] = chain[2] + d + er;
  chain[2] = chain[3] + e + ar;
  chain[3] = chain[4] + a + br;
  chain[4] = chain[0] + b + cr;
  chain[0] = t;
}

}  // namespace

void digest_start(DigestState& s) {
  memset(&s, 0, sizeof s);
  s.chain[0] = 0x67452301;
  s.chain[1] = 0xEFCDAB89;
  s.chain[2] = 0x98BADCFE;
  s.chain[3] = 0x10325476;
  s.chain[4] = 0xC3D2E1F0;
}

// count is added up front, so it covers every byte fed, including the padding that digest_finish
// feeds later. A full block is compressed at once, so fill is always below 64 between calls.
void digest_feed(DigestState& s, const void* bytes, size_t count) {
  auto* p = static_cast<const uint8_t*>(bytes);
  s.count += count;
  while (count) {
    size_t n = 64 - size_t(s.fill);
    if (n > count) n = count;
    memcpy(s.block + s.fill, p, n);
    s.fill += int(n);
    p += n;
    count -= n;
    if (s.fill == 64) {
      compress(s.chain, s.block);
      s.fill = 0;
    }
  }
}

const uint8_t* digest_finish(DigestState& s) {
  // The bit length is taken before the padding is fed, because digest_feed also adds the padding
  // to count.
  uint64_t bits = s.count * 8;
  uint8_t pad[72] = {0x80};
  // Pads to 56 bytes past a block boundary and then appends the 8-byte length. With fill 10, n is
  // 46 and 54 bytes bring the block to 64; with fill 60, n is 60 and 68 bytes fill two blocks. n
  // is at most 64, so pad's 72 bytes are enough.
  size_t n = s.fill < 56 ? size_t(56 - s.fill) : size_t(120 - s.fill);
  for (int i = 0; i < 8; ++i) pad[n + size_t(i)] = uint8_t(bits >> (8 * i));
  digest_feed(s, pad, n + 8);
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) s.result[4 * i + k] = uint8_t(s.chain[i] >> (8 * k));
  return s.result;
}

void digest_text(const uint8_t* digest, char text[digest_text_bytes]) {
  // Each snprintf writes two digits and a zero; the last one writes its zero into text[40], which
  // is why the buffer holds 41 bytes.
  for (int i = 0; i < digest_bytes; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool digest_equals_text(const char* text, const uint8_t* digest) {
  for (int i = 0; i < digest_bytes; ++i) {
    // A zero byte fails hex_value, so a short text returns false before anything past its end is
    // read; upper case digits are accepted.
    int high = hex_value(text[2 * i]);
    if (high < 0) return false;
    int low = hex_value(text[2 * i + 1]);
    if (low < 0) return false;
    if (((high << 4) | low) != digest[i]) return false;
  }
  return true;
}

static const char* const stock_shape_files[] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

// The stock sets of the game data, and our own generated set.
static const char* const accepted_shape_digests[] = {
    "ee2bd2db0c54d7bd8fc462236101c0e504397245",
    "b415fe951efef9ad61196884906535c832dbc6f4",
    "c3a9426047a7a18c235dae0208b6f22a206890a3",
    generated_shapes_digest,
};

void stock_shapes_digest(char text[digest_text_bytes]) {
  DigestState state;
  digest_start(state);
  uint8_t piece[1024];
  // A file that does not open is skipped, and the bytes are hashed as one run, so only the
  // contents and their order count, not where one file ends.
  for (const char* name : stock_shape_files) {
    Stream* s = open_data(name, "rb");
    if (!s) continue;
    for (int64_t n; (n = read_block(s, piece, sizeof piece)) > 0;) digest_feed(state, piece, size_t(n));
    close_data(s);
  }
  digest_text(digest_finish(state), text);
}

bool check_stock_shapes() {
  char text[digest_text_bytes];
  stock_shapes_digest(text);
  g_stock_shapes = false;
  // An exact strcmp, which works because digest_text writes lower case as the accepted texts are.
  for (const char* accepted : accepted_shape_digests)
    if (strcmp(text, accepted) == 0) g_stock_shapes = true;
  log_printf("Shape digest %s%s\n", text, g_stock_shapes ? "" : " (not a stock set)");
  return g_stock_shapes;
}
