// Streams over plain files, byte ranges and gzip data.
#include <gtest/gtest.h>

#include <string>

#include "data/files.h"
#include "data/stream.h"
#include "data_tree.h"
#include "test_support.h"

// Stops at the first negative read_char result, so the end marker never reaches the string.
static std::string read_all(Stream* s) {
  std::string out;
  for (int c; (c = read_char(s)) >= 0;) out += char(c);
  return out;
}

TEST(Stream, ByteRangeStaysInsideItsLimit) {
  std::string dir = make_scratch_dir("range");
  put_file(dir + "/f", "xxxxHELLO\nWORLDyyyy");
  FILE* f = fopen((dir + "/f").c_str(), "rb");
  fseek(f, 4, SEEK_SET);
  // A range starting at byte 4 and 11 bytes long covers exactly HELLO, a newline and WORLD, so the
  // trailing yyyy must never be read.
  Stream* s = stream_from_file(f, 4, 11);
  EXPECT_EQ(peek_char(s), 'H');
  EXPECT_EQ(s->position, 1);  // a pushed-back character counts as delivered
  char line[64];
  ASSERT_NE(read_line(s, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "HELLO\n");
  char block[64] = {};
  // Asking for 60 bytes returns only the 5 left in the 11-byte range after the 6 bytes of the
  // first line.
  EXPECT_EQ(read_block(s, block, 60), 5);
  EXPECT_STREQ(block, "WORLD");
  EXPECT_EQ(read_char(s), -1);
  EXPECT_EQ(read_line(s, line, sizeof line), nullptr);
  // Offsets count from the range's start: 11 is refused while 6 lands back on the W.
  EXPECT_FALSE(seek(s, 11));
  ASSERT_TRUE(seek(s, 6));
  EXPECT_EQ(read_all(s), "WORLD");
  close_data(s);
}

TEST(Stream, ReadLineSplitsLongLinesAndKeepsTheLastPartialLine) {
  Stream* s = open_text_stream("abcdefg\nxy");
  // Four bytes hold at most three characters and the terminator, so each long line comes back in
  // three-character pieces.
  char line[4];
  std::string parts;
  while (read_line(s, line, sizeof line)) parts += std::string("[") + line + "]";
  EXPECT_EQ(parts, "[abc][def][g\n][xy]");
  close_data(s);
}

TEST(Stream, GzipDataReadsLikeThePlainBytes) {
  DataTree t = make_data_tree("gzip");
  // Larger than one input buffer even compressed, so refills are exercised.
  std::string text;
  unsigned x = 12345;
  for (int i = 0; i < 200000; ++i) {
    // Upper bits are taken because the low bits of this generator repeat with short periods.
    x = x * 1103515245u + 12345u;
    text += char('a' + (x >> 16) % 26);
  }
  put_file(t.data + "big.gz", gzip_image(text));
  put_file(t.data + "named.gz", gzip_image("with a name\n", "named"));
  Stream* s = open_data("@big", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->gzip);
  EXPECT_FALSE(seek(s, 0));  // gzip data cannot seek
  // The slack shows that read_block stops at the end of the data rather than filling the request.
  std::string got(text.size() + 10, '\0');
  EXPECT_EQ(read_block(s, got.data(), int64_t(got.size())), int64_t(text.size()));
  got.resize(text.size());
  EXPECT_TRUE(got == text);
  close_data(s);

  s = open_data("@named", "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_all(s), "with a name\n");
  close_data(s);
  end_data_tree();
}

TEST(Stream, BadGzipHeadersAndCorruptDataEndQuietly) {
  DataTree t = make_data_tree("badgz");
  std::string good = gzip_image("0123456789");
  std::string not_gzip = good;
  not_gzip[0] = 0x1e;
  std::string reserved_flag = good;
  // Byte 3 is the gzip flag byte, and 0x20 is one of its reserved bits.
  reserved_flag[3] = char(0x20);
  put_file(t.data + "a.gz", not_gzip);
  put_file(t.data + "b.gz", reserved_flag);
  // Six bytes end inside the ten-byte header.
  put_file(t.data + "c.gz", good.substr(0, 6));
  EXPECT_EQ(open_data("@a", "rb"), nullptr);
  EXPECT_EQ(open_data("@b", "rb"), nullptr);
  EXPECT_EQ(open_data("@c", "rb"), nullptr);

  std::string corrupt = gzip_image(std::string(5000, 'q') + "tail");
  // The header and the first few deflate bytes survive, so reading must end early rather than fail
  // to open.
  for (size_t i = 14; i < corrupt.size(); ++i) corrupt[i] = char(0xff);
  put_file(t.data + "d.gz", corrupt);
  Stream* s = open_data("@d", "rb");
  ASSERT_NE(s, nullptr);
  std::string got = read_all(s);
  EXPECT_LT(got.size(), 5004u);
  close_data(s);
  end_data_tree();
}

TEST(Stream, WritesReportFailure) {
  FILE* full = fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  Stream* s = stream_from_file(full, 0, 0);
  // Unbuffered, so the write reaches the device and fails at once rather than at close.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(write_text(s, "lost"));
  EXPECT_TRUE(s->write_failed);
  EXPECT_FALSE(close_data(s));
}
