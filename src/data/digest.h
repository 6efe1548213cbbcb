// Content digests (RIPEMD-160, 20 bytes, fed in pieces of any size) and the
// check that the collision-shape files are a stock set.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int digest_bytes = 20;
constexpr int digest_text_bytes = 41;  // 40 hexadecimal digits and a zero

struct DigestState {
  uint32_t chain[5];
  uint64_t count;  // bytes fed
  uint8_t block[64];
  int fill;
  uint8_t result[digest_bytes];
};

void digest_start(DigestState& state);
void digest_feed(DigestState& state, const void* bytes, size_t count);
// Pads, finishes and returns the 20-byte result (also kept in state.result).
const uint8_t* digest_finish(DigestState& state);

// 40 lowercase hexadecimal digits, two per byte.
void digest_text(const uint8_t* digest, char text[digest_text_bytes]);
// Whether the text's first 40 hexadecimal digits equal the digest.
bool digest_equals_text(const char* text, const uint8_t* digest);

// The digest text of the seven stock shape files as the data tree holds them.
void stock_shapes_digest(char text[digest_text_bytes]);

// Set at start-up when the shape files are one of the accepted stock sets;
// the network client connects only while it is set.
extern bool g_stock_shapes;
// Computes the digest and sets g_stock_shapes; returns it.
bool check_stock_shapes();

// The digest of the shape set our own data generator writes.
extern const char* const generated_shapes_digest;
