// RIPEMD-160 against the published test vectors.
#include <gtest/gtest.h>

#include <string>

#include "data/digest.h"

namespace {

// Finishes the state and returns its digest as text; the buffer of digest_text_bytes is read back
// as a zero-terminated string.
std::string text_of(DigestState& s) {
  char text[digest_text_bytes];
  digest_text(digest_finish(s), text);
  return text;
}

std::string whole(const std::string& input) {
  DigestState s;
  digest_start(s);
  digest_feed(s, input.data(), input.size());
  return text_of(s);
}

// Feeds one byte per call; both feeding paths must give the same digest as the published value.
std::string byte_by_byte(const std::string& input) {
  DigestState s;
  digest_start(s);
  for (char c : input) digest_feed(s, &c, 1);
  return text_of(s);
}

}  // namespace

TEST(Digest, PublishedVectorsWholeAndByteByByte) {
  struct TestVector {
    std::string input;
    const char* digest;
  };
  const TestVector vectors[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  // The million-byte input spans many blocks; only its first 40 characters go into a failure
  // message.
  for (const TestVector& v : vectors) {
    EXPECT_EQ(whole(v.input), v.digest) << v.input.substr(0, 40);
    EXPECT_EQ(byte_by_byte(v.input), v.digest) << v.input.substr(0, 40);
  }
}

TEST(Digest, TextComparison) {
  DigestState s;
  digest_start(s);
  digest_feed(s, "abc", 3);
  const uint8_t* d = digest_finish(s);
  // The text is matched regardless of hex letter case but must have full length: a prefix, an
  // empty string or one wrong last digit all fail.
  EXPECT_TRUE(digest_equals_text("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", d));
  EXPECT_TRUE(digest_equals_text("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", d));
  EXPECT_FALSE(digest_equals_text("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", d));
  EXPECT_FALSE(digest_equals_text("8eb208f7", d));
  EXPECT_FALSE(digest_equals_text("", d));
}
