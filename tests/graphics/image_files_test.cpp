/*
 * Tests the picture readers and writers: PNG, PPM and PGM in text and binary form, the J6/J7 delta
 * formats, and .seq animation and LINK bodies. Most reads go through read_bytes, which wraps a
 * memory stream, reads the head word with read_picture_head and then passes the stream and head to
 * read_picture_stream, so the head is always read first. A failed read is checked two ways: a
 * substring of its reason text, and pixels left null. Files are written under the fixture's root,
 * home and data directories, and "@" names reach home for writes and data for reads. One test runs
 * only in a build that can watch allocation sizes.
 */
#include "data/image_files.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>

#include "base/memory.h"
#include "graphics_fixture.h"

namespace {

using ImageFiles = DataDirectories;

// Seeded noise, so a failing case reproduces exactly; only the low byte of each 32-bit draw is
// kept.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

std::vector<uint8_t> pixels_of(const Picture& p) {
  // Copies width * height * channels bytes, so rows are taken as packed with no padding; the
  // size_t cast keeps the product from overflowing int.
  return std::vector<uint8_t>(p.pixels, p.pixels + size_t(p.width) * p.height * p.channels);
}

// Reads a picture from bytes held in memory, the way the loader does.
bool read_bytes(const std::string& bytes, Picture* p, char* reason, char** info = nullptr) {
  Stream* s = open_memory_stream(bytes.data(), bytes.size());
  PictureHead head;
  // read_picture_stream works from the head filled in here, so the leading word must be consumed
  // before the body is parsed.
  read_picture_head(s, &head);
  // info may be null, in which case no text is handed back.
  bool ok = read_picture_stream(s, &head, p, info, reason);
  close_data(s);
  return ok;
}

TEST_F(ImageFiles, JRoundTripsAndDecodesByHand) {
  for (int channels : {3, 4}) {
    // Noise and a smooth ramp (which exercises the clamped predictor).
    for (int kind = 0; kind < 2; ++kind) {
      int w = 7, h = 5;
      // The seed differs for each channel count and kind, so the four runs use different noise.
      std::vector<uint8_t> pixels = random_bytes(size_t(w) * h * channels, unsigned(channels + kind));
      // The ramp is the byte's column times 9 plus its row times 40, capped at 255; for example,
      // row 1, byte 2 gives 18 + 40 = 58.
      if (kind == 1)
        for (int i = 0; i < w * h * channels; ++i) pixels[i] = uint8_t(std::min(255, (i % (w * channels)) * 9 + (i / (w * channels)) * 40));
      std::string path = root + "/j.img";
      ASSERT_TRUE(write_j_image_file(path.c_str(), w, h, channels, pixels.data()));
      Picture p;
      char reason[picture_reason_bytes];
      ASSERT_TRUE(read_picture_file(path.c_str(), &p, nullptr, reason)) << reason;
      EXPECT_EQ(p.width, w);
      EXPECT_EQ(p.height, h);
      EXPECT_EQ(p.channels, channels);
      EXPECT_EQ(pixels_of(p), pixels) << channels << " " << kind;
      free_picture(p);
    }
  }
  // 2 x 2 "J6": deltas 10, 5, 3, 250 in red; in green left + up - corner is
  // 200 + 200 - 0, which clamps to 255.
  std::string bytes = "J6\n# by hand\n2 2\n";
  // Each sample is its delta plus a prediction. Red of pixel 1 is 10 + 5 = 15, and red of pixel 2
  // (row 1) is 10 + 3 = 13. Red of pixel 3 is 13 + 15 - 10 + 250 = 268, kept modulo 256 as 12.
  // Green of pixel 3 is 255 + 56 = 311, or 55, and its blue is 0 + 0 - 0 + 1 = 1.
  const uint8_t deltas[12] = {10, 0, 0, 5, 200, 0, 3, 200, 0, 250, 56, 1};
  bytes.append(reinterpret_cast<const char*>(deltas), 12);
  Picture p;
  char reason[picture_reason_bytes];
  ASSERT_TRUE(read_bytes(bytes, &p, reason)) << reason;
  EXPECT_EQ(std::vector<uint8_t>({10, 0, 0, 15, 200, 0, 13, 200, 0, 12, 55, 1}), pixels_of(p));
  free_picture(p);
}

TEST_F(ImageFiles, PnmTextBinaryAndWideSamples) {
  // expected holds 8-bit samples after scaling by the file's maximum value to the range 0..255.
  struct Case {
    const char* what;
    std::string bytes;
    int channels;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"text PPM, comments, maximum 15", "P3\n# c\n2 # mid-line\n1\n15\n15 0 7  0 0 16\n", 3, {255, 0, 119, 0, 0, 255}},
      {"text PGM", "P2 3 1 255 0 128 255", 1, {0, 128, 255}},
      {"binary PGM with two-byte samples", std::string("P5 1 2 65535\n\xff\xff\x80\x00", 17), 1, {255, 127}},
      {"binary PPM, maximum 1", std::string("P6\n1 1\n1\n\x01\x00\x01", 12), 3, {255, 0, 255}},
  };
  // In the first case, 7 of maximum 15 scales to 119 (7 * 255 / 15), and 16, above the maximum,
  // comes out as 255. In the two-byte case, 0x8000 gives 127 and not the 128 its high byte would
  // give.
  for (const Case& c : cases) {
    Picture p;
    char reason[picture_reason_bytes];
    ASSERT_TRUE(read_bytes(c.bytes, &p, reason)) << c.what << ": " << reason;
    EXPECT_EQ(p.channels, c.channels) << c.what;
    EXPECT_EQ(pixels_of(p), c.expected) << c.what;
    free_picture(p);
  }

  // A width of 9 makes each row's byte count odd for grey.
  std::vector<uint8_t> rgb = random_bytes(9 * 4 * 3, 1), grey = random_bytes(9 * 4, 2);
  std::string ppm = root + "/a.ppm", pgm = root + "/a.pgm";
  ASSERT_TRUE(write_ppm_file(ppm.c_str(), 9, 4, rgb.data()));
  ASSERT_TRUE(write_pgm_file(pgm.c_str(), 9, 4, grey.data()));
  // The writer's header is exactly these 11 bytes, maximum 255, followed directly by binary
  // samples.
  EXPECT_EQ(read_text_file(ppm).substr(0, 11), "P6\n9 4\n255\n");
  // read_pnm gets a fresh stream without read_picture_head, so it must read the magic word itself.
  for (auto [path, pixels, channels] : {std::tuple(ppm, rgb, 3), std::tuple(pgm, grey, 1)}) {
    Stream* s = open_data(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    Picture p;
    char reason[picture_reason_bytes];
    ASSERT_TRUE(read_pnm(s, &p, reason)) << reason;
    close_data(s);
    EXPECT_EQ(p.channels, channels);
    EXPECT_EQ(pixels_of(p), pixels);
    free_picture(p);
  }
}

TEST_F(ImageFiles, BadPnmAndJDataGiveReasons) {
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"P6 4 4 0\n", "Bad PPM maximum value (0)"},
      {"P5 4 4 70000\n", "Bad PGM maximum value (70000)"},
      {"P6 x 4 255\n", "Can't get PPM dimensions"},
      {"P6 4\n", "Can't get PPM dimensions"},
      {"P2 0 4 255\n", "Bad PGM dimensions (0x4)"},
      {"P6 100000 100000 255\n", "Bad PPM dimensions (100000x100000)"},
      {"P6 16384 16384 255\n", "Bad PPM dimensions (16384x16384)"},
      {"P6 99999999999999999999 2 255\n", "Bad PPM dimensions"},
      {"P6 2 2 255", "Can't parse PPM header"},
      {"P6 2 2\n", "Can't parse PPM header"},
      {"P6 2 2 255\nabc", "Short PPM data"},
      {"P3 2 1 255 1 2 3 4 5", "Short PPM data"},
      {"P2 2 1 255 1 x", "Short PGM data"},
      {"J7 3 3\nabc", "Short J7 data"},
      {"J6 40000 2\n", "Bad J6 dimensions (40000x2)"},
      {"J6", "Can't get J6 dimensions"},
      {"not a picture at all", "PNG error"},
      {"\x89PNG\r\n\x1a\n", "PNG error"},
  };
  // The reason is matched with strstr, so the expected text only has to appear somewhere in it.
  // Input that starts with no PNM or J word falls through to the PNG reader, which is why plain
  // text gives "PNG error".
  for (const Case& c : cases) {
    Picture p;
    char reason[picture_reason_bytes];
    EXPECT_FALSE(read_bytes(c.bytes, &p, reason)) << c.bytes;
    EXPECT_NE(strstr(reason, c.reason), nullptr) << c.bytes << " gave \"" << reason << "\"";
    // A failed read must leave pixels null, so the caller has nothing to free.
    EXPECT_EQ(p.pixels, nullptr);
  }
}

// A PNG made with libpng directly, for layouts our writer does not produce:
// palette with transparency, text before and after the image data.
std::string palette_png_with_texts() {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Every byte libpng emits is appended to out; no flush function is given.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        // The lambda captures nothing, so it converts to the C function pointer libpng takes, and
        // the string comes back through the io pointer.
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  // Two pixels in one row, as 8-bit palette indices with no interlacing.
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
  png_set_PLTE(png, info, palette, 2);
  png_byte alpha[1] = {0};
  // The single tRNS entry gives index 0 (red) alpha 0; index 1 has no entry and stays opaque,
  // which is the 255 alpha expected for blue.
  png_set_tRNS(png, info, alpha, 1, nullptr);
  png_text before = {};
  before.compression = PNG_TEXT_COMPRESSION_NONE;
  before.key = const_cast<char*>("Comment");
  before.text = const_cast<char*>("[mip_max_alpha]");
  // Set before png_write_info, so this tEXt chunk comes before the image data.
  png_set_text(png, info, &before, 1);
  png_write_info(png, info);
  png_byte row[2] = {0, 1};
  png_write_row(png, row);
  png_text after = before;
  after.compression = PNG_TEXT_COMPRESSION_zTXt;
  after.text = const_cast<char*>("[compress]");
  // Set after the row is written, so png_write_end emits it, compressed as zTXt, after the image
  // data.
  png_set_text(png, info, &after, 1);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST_F(ImageFiles, PngRoundTripsAndConversions) {
  char reason[picture_reason_bytes];
  // 8-bit RGB and RGBA through our writer, with a directive in the text.
  for (int channels : {3, 4}) {
    std::vector<uint8_t> pixels = random_bytes(size_t(13) * 6 * channels, unsigned(channels));
    // The last argument is stored as PNG text and comes back through info, which is allocated and
    // must be passed to release.
    ASSERT_TRUE(write_png_file("@pics/a.png", 13, 6, channels, 8, pixels.data(), "[mip_custom]"));
    Picture p;
    char* info = nullptr;
    ASSERT_TRUE(read_picture_file("@pics/a.png", &p, &info, reason)) << reason;
    EXPECT_EQ(p.channels, channels);
    EXPECT_EQ(pixels_of(p), pixels);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info, "[mip_custom]");
    release(info);
    free_picture(p);
  }
  EXPECT_FALSE(read_text_file(home + "pics/a.png").empty());  // "@" writes land in the home directory

  // 16-bit grey: exact both ways; read as a picture it becomes 8-bit RGB.
  std::vector<uint16_t> heights(33 * 17);
  // The product wraps modulo 65536, so high and low bytes vary. For example, heights[5] = 4885,
  // whose high byte, 19, is what the 8-bit RGB read must give.
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = uint16_t(i * 977);
  ASSERT_TRUE(write_png_grey16("@terrain.png", 33, 17, heights.data()));
  Stream* s = open_data("@terrain.png", "rb");
  ASSERT_NE(s, nullptr);
  GreyPicture g;
  ASSERT_TRUE(read_png_grey16(s, &g, reason)) << reason;
  close_data(s);
  ASSERT_EQ(g.width, 33);
  ASSERT_EQ(g.height, 17);
  EXPECT_EQ(std::vector<uint16_t>(g.samples, g.samples + heights.size()), heights);
  free_grey_picture(g);
  Picture p;
  // Read as an ordinary picture, 16-bit grey becomes three equal 8-bit channels holding the high
  // byte.
  ASSERT_TRUE(read_picture_file("@terrain.png", &p, nullptr, reason));
  EXPECT_EQ(p.channels, 3);
  EXPECT_EQ(p.pixels[3 * 5], heights[5] >> 8);
  EXPECT_EQ(p.pixels[3 * 5 + 2], heights[5] >> 8);
  free_picture(p);

  // 8-bit grey and colour read as 16-bit grey; grey + alpha read as RGBA.
  uint8_t grey_alpha[4] = {7, 100, 250, 0};
  // The pixels are grey 7 with alpha 100, and grey 250 with alpha 0.
  ASSERT_TRUE(write_png_file("@ga.png", 2, 1, 2, 8, grey_alpha, nullptr));
  uint8_t rgb[9] = {255, 255, 255, 0, 0, 0, 128, 128, 128};
  ASSERT_TRUE(write_png_file("@rgb.png", 3, 1, 3, 8, rgb, nullptr));
  s = open_data("@ga.png", "rb");
  ASSERT_TRUE(read_png_grey16(s, &g, reason));
  close_data(s);
  // Eight-bit grey widens by 257, which maps 255 to 65535, so 7 becomes 1799. samples[1] is pixel
  // 1's grey, 250, which shows the alpha of 100 is dropped.
  EXPECT_EQ(g.samples[0], 7 * 257);
  EXPECT_EQ(g.samples[1], 250 * 257);
  free_grey_picture(g);
  s = open_data("@rgb.png", "rb");
  ASSERT_TRUE(read_png_grey16(s, &g, reason));
  close_data(s);
  // White and black convert exactly; mid grey is allowed one 8-bit step of error from the
  // colour-to-grey weighting.
  EXPECT_EQ(g.samples[0], 65535);
  EXPECT_EQ(g.samples[1], 0);
  EXPECT_NEAR(g.samples[2], 128 * 257, 257);
  free_grey_picture(g);
  ASSERT_TRUE(read_picture_file("@ga.png", &p, nullptr, reason));
  // Grey plus alpha widens to RGBA by copying the grey into R, G and B and keeping the alpha.
  EXPECT_EQ(pixels_of(p), std::vector<uint8_t>({7, 7, 7, 100, 250, 250, 250, 0}));
  free_picture(p);

  // Palette with a transparency chunk: RGBA; text before and after the image.
  put("pal.png", palette_png_with_texts());
  char* info = nullptr;
  ASSERT_TRUE(read_picture_file("@pal.png", &p, &info, reason)) << reason;
  // The transparent red keeps its colour with alpha 0 rather than being zeroed.
  EXPECT_EQ(pixels_of(p), std::vector<uint8_t>({255, 0, 0, 0, 0, 0, 255, 255}));
  // The texts from before and after the image data are joined in file order with nothing between
  // them.
  EXPECT_STREQ(info, "[mip_max_alpha][compress]");
  release(info);
  free_picture(p);

  // The ".info" companion is appended.
  put("pal.png.info", "[mip_custom]\n");
  ASSERT_TRUE(read_picture_file("@pal.png", &p, &info, reason));
  // The companion file's text is appended verbatim, trailing newline included, after the PNG's own
  // text.
  EXPECT_STREQ(info, "[mip_max_alpha][compress][mip_custom]\n");
  release(info);
  free_picture(p);
}

TEST_F(ImageFiles, PicturesAreFoundCompressedAndRejectedWhenHuge) {
  // A ".gz" form in the data directory is read decompressed.
  std::vector<uint8_t> pixels = random_bytes(4 * 4 * 3, 9);
  // Written by plain path into the data directory, then copied gzipped under a name that only the
  // ".gz" form exists for.
  ASSERT_TRUE(write_png_file((data + "plain.png").c_str(), 4, 4, 3, 8, pixels.data(), nullptr));
  std::string png = read_text_file(data + "plain.png");
  gzFile gz = gzopen((data + "packed.png.gz").c_str(), "wb");
  gzwrite(gz, png.data(), unsigned(png.size()));
  gzclose(gz);
  Picture p;
  char reason[picture_reason_bytes];
  // Only packed.png.gz exists, so this "@packed.png" read must find and decompress the .gz file.
  ASSERT_TRUE(read_picture_file("@packed.png", &p, nullptr, reason)) << reason;
  EXPECT_EQ(pixels_of(p), pixels);
  free_picture(p);

  // An IHDR claiming 100000 x 1 (with a correct checksum) is refused before decoding.
  std::string big = png;
  // Writes v big-endian, as PNG stores its integers.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) big[at + i] = char(v >> (24 - 8 * i));
  };
  // Offset 16 is the IHDR width: 8 signature bytes, then 4 length bytes and 4 type bytes.
  put32(16, 100000);
  // The CRC covers the 4 type bytes and 13 data bytes starting at offset 12, and it sits at 29,
  // right after them. Fixing it means the size check, not the checksum, is what refuses the file.
  put32(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(big.data() + 12), 17)));
  EXPECT_FALSE(read_bytes(big, &p, reason));
  // The width comes from the patch, and the height of 4 is left untouched.
  EXPECT_STREQ(reason, "PNG dimensions too large (100000x4)");
  // Cut short inside the image data.
  EXPECT_FALSE(read_bytes(png.substr(0, png.size() - 20), &p, reason));
  // IEND is 12 bytes, so cutting 20 also removes 8 bytes of the chunk before it.
  EXPECT_NE(strstr(reason, "PNG error"), nullptr) << reason;
  // Missing: no reason, nothing read.
  EXPECT_FALSE(read_picture_file("@missing.png", &p, nullptr, reason));
  // An empty reason sets a missing file apart from one that failed to decode.
  EXPECT_STREQ(reason, "");
}

TEST_F(ImageFiles, MemoryEncodingsReadBack) {
  std::vector<uint8_t> rgba = random_bytes(5 * 3 * 4, 11);
  std::string bytes;
  // Wraps each encoder in one signature so every format runs through the same loop.
  struct Case {
    const char* what;
    int channels;
    bool (*encode)(const std::vector<uint8_t>&, std::string*);
  } cases[] = {
      {"png rgb", 3, [](const std::vector<uint8_t>& p, std::string* b) { return encode_png(5, 3, 3, 8, p.data(), nullptr, b); }},
      {"png rgba", 4, [](const std::vector<uint8_t>& p, std::string* b) { return encode_png(5, 3, 4, 8, p.data(), "[x]", b); }},
      {"ppm", 3, [](const std::vector<uint8_t>& p, std::string* b) { return encode_ppm(5, 3, p.data(), b); }},
      {"pgm", 1, [](const std::vector<uint8_t>& p, std::string* b) { return encode_pgm(5, 3, p.data(), b); }},
      {"j6", 3, [](const std::vector<uint8_t>& p, std::string* b) { return encode_j_image(5, 3, 3, p.data(), b); }},
      {"j7", 4, [](const std::vector<uint8_t>& p, std::string* b) { return encode_j_image(5, 3, 4, p.data(), b); }},
  };
  for (const Case& c : cases) {
    // Each case takes the prefix of the same noise it needs: 45 bytes for 3 channels, 15 for 1, 60
    // for 4.
    std::vector<uint8_t> pixels(rgba.begin(), rgba.begin() + 5 * 3 * c.channels);
    // bytes is reused across cases, so each read must see only the current encoder's output.
    ASSERT_TRUE(c.encode(pixels, &bytes)) << c.what;
    Picture p;
    char reason[picture_reason_bytes];
    ASSERT_TRUE(read_bytes(bytes, &p, reason)) << c.what << ": " << reason;
    EXPECT_EQ(p.channels, c.channels) << c.what;
    EXPECT_EQ(pixels_of(p), pixels) << c.what;
    free_picture(p);
  }
  // A zero width is refused.
  EXPECT_FALSE(encode_png(0, 3, 3, 8, rgba.data(), nullptr, &bytes));
  // The J encoder takes only 3 or 4 channels (J6 and J7 above), so 2 is refused.
  EXPECT_FALSE(encode_j_image(5, 3, 2, rgba.data(), &bytes));
}

bool read_sequence_text(const std::string& text, SequenceFile* q, char* reason) {
  Stream* s = open_memory_stream(text.data(), text.size());
  PictureHead head;
  read_picture_head(s, &head);
  // The head word must be ANIM1 before read_sequence_body takes over at the numbers that follow
  // it.
  EXPECT_STREQ(head.word, "ANIM1");
  bool ok = read_sequence_body(s, q, reason);
  close_data(s);
  return ok;
}

// Produces J7 bytes for inline use in .seq text by writing a file of one uniform value and reading
// it back.
std::string j7_frame(int w, int h, uint8_t value) {
  std::string path = make_scratch_dir("j7") + "/f";
  std::vector<uint8_t> pixels(size_t(w) * h * 4, value);
  write_j_image_file(path.c_str(), w, h, 4, pixels.data());
  return read_text_file(path);
}

TEST_F(ImageFiles, SequencesParseAndReportErrors) {
  std::vector<uint8_t> rgba(2 * 2 * 4, 77), rgb(2 * 2 * 3, 5), wide(4 * 2 * 4, 1);
  ASSERT_TRUE(write_png_file("@anim/f1.png", 2, 2, 4, 8, rgba.data(), nullptr));
  ASSERT_TRUE(write_png_file("@anim/rgb.png", 2, 2, 3, 8, rgb.data(), nullptr));
  ASSERT_TRUE(write_png_file("@anim/wide.png", 4, 2, 4, 8, wide.data(), nullptr));

  SequenceFile q;
  char reason[picture_reason_bytes];
  // Header: order length 3, 2 frames, 0 tics (raised to 1) and loop flag 1. Then come the order
  // entries 0 1 1, then the frames: an inline J7 and a PNG named by a path whose surrounding
  // spaces are trimmed.
  std::string good = "ANIM1 3 2 0 1\n0 1 1\n" + j7_frame(2, 2, 200) + "PNG   anim/f1.png  \n";
  ASSERT_TRUE(read_sequence_text(good, &q, reason)) << reason;
  EXPECT_EQ(q.order_length, 3);
  EXPECT_EQ(q.frame_count, 2);
  EXPECT_EQ(q.tics_per_step, 1);  // 0 would divide by zero
  EXPECT_TRUE(q.loop);
  EXPECT_EQ(q.order[2], 1);
  EXPECT_EQ(q.frames[0].pixels[0], 200);
  // Frame 1 comes from the PNG filled with 77.
  EXPECT_EQ(q.frames[1].pixels[0], 77);
  free_sequence(q);

  struct Case {
    std::string text;
    const char* reason;
  } cases[] = {
      {"ANIM1 2 1 4", "EOF while reading .seq"},
      {"ANIM1 2 1 4 0 0", "EOF while reading .seq"},
      {"ANIM1 1 1 4 0 0\n", "EOF while reading .seq"},
      {"ANIM1 1 1 4 0 3\n", "Bad .seq frame number 3"},
      {"ANIM1 0 1 4 0\n", "Bad .seq header"},
      {"ANIM1 1 5000 4 0\n", "Bad .seq header"},
      {"ANIM1 1 1 4 0 0\nGIF x\n", "Error reading .seq frame 0"},
      {"ANIM1 1 1 4 0 0\nJ7 2 2\nshort", "Error reading .seq frame 0"},
      {"ANIM1 1 2 4 0 0\n" + j7_frame(2, 2, 1) + "PNG anim/none.png\n", "Can't read @anim/none.png"},
      {"ANIM1 1 2 4 0 0\n" + j7_frame(2, 2, 1) + "PNG anim/wide.png\n", "Width/height mismatch reading .seq"},
      {"ANIM1 1 2 4 0 0\n" + j7_frame(2, 2, 1) + "PNG anim/rgb.png\n", "Depth mismatch reading .seq"},
  };
  for (const Case& c : cases) {
    // The last cases fail after a good first frame has been read; a later frame must match the
    // first one's width, height and channel count (the RGB file has 3 against J7's 4).
    EXPECT_FALSE(read_sequence_text(c.text, &q, reason)) << c.text;
    EXPECT_NE(strstr(reason, c.reason), nullptr) << c.text << " gave \"" << reason << "\"";
    // Every failure, including those after a frame was loaded, must leave frames null.
    EXPECT_EQ(q.frames, nullptr);
  }
}

TEST_F(ImageFiles, LinkTargetsAreTrimmed) {
  struct Case {
    const char* text;
    bool ok;
    const char* target;
  } cases[] = {{"LINK  other/tex.png \n", true, "other/tex.png"}, {"LINK\n\n  ", false, ""}, {"LINK", false, ""}};
  for (const Case& c : cases) {
    Stream* s = open_text_stream(c.text);
    PictureHead head;
    read_picture_head(s, &head);
    EXPECT_STREQ(head.word, "LINK");
    // The size is passed so the reader can bound its copy into target.
    char target[1024] = "";
    EXPECT_EQ(read_link_body(s, target, sizeof target), c.ok) << c.text;
    // target is compared only on success; a failure makes no promise about its contents.
    if (c.ok) {
      EXPECT_STREQ(target, c.target);
    }
    close_data(s);
  }
}

TEST_F(ImageFiles, FailedWriteKeepsTheOldFile) {
  uint8_t rgb[3] = {1, 2, 3};
  ASSERT_TRUE(write_ppm_file("@keep.ppm", 1, 1, rgb));
  std::string before = read_text_file(home + "keep.ppm");
  EXPECT_FALSE(write_ppm_file("@keep.ppm", 0, 1, rgb));  // refused size
  // Five channels is also refused; neither refused write may touch the existing file.
  EXPECT_FALSE(write_png_file("@keep.ppm", 1, 1, 5, 8, rgb, nullptr));
  // Comparing the whole file shows that the earlier bytes survive both refusals.
  EXPECT_EQ(read_text_file(home + "keep.ppm"), before);
}

}  // namespace

namespace {

// A PNG chunk with its length and checksum.
std::string png_chunk(const char* type, const std::string& data, uint32_t declared_length) {
  std::string out;
  // The length field comes from declared_length, not data.size(), so a chunk can claim more bytes
  // than it carries.
  for (int shift = 24; shift >= 0; shift -= 8) out += char(declared_length >> shift);
  std::string body = std::string(type, 4) + data;
  // The CRC runs over the type and data but not the length, as PNG defines it.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  out += body;
  for (int shift = 24; shift >= 0; shift -= 8) out += char(crc >> shift);
  return out;
}

// Signature and header of an 8 x 8 RGB picture.
std::string png_start() {
  // 13 is the fixed size of IHDR data; the trailing zeros select default compression and filter
  // and no interlace.
  std::string header = {0, 0, 0, 8, 0, 0, 0, 8, 8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header, 13);
}

}  // namespace

TEST_F(ImageFiles, PaletteHeightsWithTransparencyLoseTheirAlpha) {
  // Red and blue, red transparent: read as heights, the alpha is dropped.
  std::string bytes = palette_png_with_texts();
  // Goes straight to read_png_grey16 without reading the head word first.
  Stream* s = open_memory_stream(bytes.data(), bytes.size());
  GreyPicture heights;
  char reason[picture_reason_bytes];
  ASSERT_TRUE(read_png_grey16(s, &heights, reason)) << reason;
  close_data(s);
  EXPECT_EQ(heights.width, 2);
  EXPECT_EQ(heights.height, 1);
  // Red is the brighter of the two by the standard weights.
  EXPECT_GT(heights.samples[0], heights.samples[1]);
  // Blue is dark but not black, so its height stays above zero; red's zero alpha does not darken
  // it.
  EXPECT_GT(heights.samples[1], 0);
  free_grey_picture(heights);
}

TEST_F(ImageFiles, LyingHeadersCostNoLargeAllocation) {
  // largest_allocation_during only works in the address-sanitized build, so elsewhere the test is
  // skipped.
  if (!allocation_watch_available()) GTEST_SKIP() << "needs the address-sanitized build";
  // This chunk claims 0x7fffffff bytes but carries 7; a buffer sized from the length would be
  // about 2 GB.
  std::string huge_text = png_start() + png_chunk("tEXt", "Comment", 0x7fffffffu);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"J7 claiming 8192 x 8192", "J7 8192 8192\nabc"},
      {"J6 claiming 8000 x 8000", "J6\n8000 8000\n"},
      {"binary PPM claiming 8000 x 8000", "P6 8000 8000 255\nabc"},
      {"wide PGM claiming 8000 x 8000", "P5 8000 8000 65535\nabc"},
      {"text PPM claiming 8000 x 8000", "P3 8000 8000 255\n1 2 3 4"},
      {"PNG text chunk claiming 2 GB", huge_text},
  };
  for (const Case& c : cases) {
    Picture p;
    char reason[picture_reason_bytes];
    bool ok = true;
    // Records the largest single allocation made inside the lambda. The 1 MiB limit is far below
    // the 192,000,000 bytes an 8000 x 8000 RGB buffer takes, so each reader must fail on short
    // data without allocating at the claimed size.
    size_t largest = largest_allocation_during([&] { ok = read_bytes(c.bytes, &p, reason); });
    EXPECT_FALSE(ok) << c.what;
    EXPECT_LT(largest, size_t(1) << 20) << c.what << ": " << reason;
    free_picture(p);
  }
  // The same PNG read as heights.
  Stream* s = open_memory_stream(huge_text.data(), huge_text.size());
  // The same lying PNG goes through read_png_grey16, which must keep under the same limit.
  GreyPicture heights;
  char reason[picture_reason_bytes];
  bool ok = true;
  size_t largest = largest_allocation_during([&] { ok = read_png_grey16(s, &heights, reason); });
  close_data(s);
  EXPECT_FALSE(ok);
  EXPECT_LT(largest, size_t(1) << 20) << reason;
}

TEST_F(ImageFiles, PicturesReadFromABuffer) {
  std::vector<uint8_t> rgb = random_bytes(5 * 3 * 3, 9);
  std::string bytes;
  ASSERT_TRUE(encode_j_image(5, 3, 3, rgb.data(), &bytes));
  Picture p;
  char reason[picture_reason_bytes];
  // Reads from a pointer and length directly, with no stream set up by the caller.
  ASSERT_TRUE(read_picture_bytes(bytes.data(), bytes.size(), &p, nullptr, reason)) << reason;
  EXPECT_EQ(pixels_of(p), rgb);
  free_picture(p);
  // One byte short of the 45 pixel bytes gives a short-data error and leaves pixels null.
  EXPECT_FALSE(read_picture_bytes(bytes.data(), bytes.size() - 1, &p, nullptr, reason));
  EXPECT_STREQ(reason, "Short J6 data");
  EXPECT_EQ(p.pixels, nullptr);
}
