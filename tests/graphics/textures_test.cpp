// The texture table with a recording stand-in for GL.
#include "graphics/textures.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "base/messages.h"
#include "core/options.h"
#include "data/image_files.h"
#include "graphics_fixture.h"

namespace {

// Each upload the fake backend receives is kept with a copy of its level-0 pixels, so tests can
// check the size chosen after scaling and which frame was uploaded first.
struct Upload {
  unsigned id;
  int width, height, channels, flags;
  std::vector<uint8_t> level0;
};
// Only the first byte of a replaced image is kept; the tests use flat frames, so that byte alone
// tells which frame is shown.
struct Replace {
  unsigned id;
  int width;
  uint8_t first;
};

// These globals record every backend call and are cleared in SetUp, so each test sees only its own
// calls.
std::vector<Upload> g_uploads;
std::vector<Replace> g_replaces;
std::vector<unsigned> g_removed;
unsigned g_next_id;

// Ids are handed out in order from g_next_id, and the byte count comes from mip_chain_bytes, so
// g_textures.texture_bytes can be compared with a known chain size.
unsigned fake_upload(const uint8_t* pixels, int w, int h, int channels, int flags, int64_t* bytes) {
  g_uploads.push_back({++g_next_id, w, h, channels, flags, std::vector<uint8_t>(pixels, pixels + w * h * channels)});
  *bytes = int64_t(mip_chain_bytes(w, h, channels));
  return g_next_id;
}
// Width and the first pixel byte are recorded; height and channels are ignored.
void fake_replace(unsigned id, const uint8_t* pixels, int w, int, int) { g_replaces.push_back({id, w, pixels[0]}); }
void fake_remove(unsigned id) { g_removed.push_back(id); }

// Needs an exact match with a whole message line; message_containing below accepts a substring,
// for messages whose full text the test does not pin down.
bool message_shown(const std::string& text) {
  for (auto& line : g_messages.lines)
    if (text == line) return true;
  return false;
}

bool message_containing(const char* text) {
  for (auto& line : g_messages.lines)
    if (strstr(line, text)) return true;
  return false;
}

// The fixture swaps the GL backend for the recording fakes and restores it on teardown.
struct Textures : DataDirectories {
  TextureBackend saved;
  std::mt19937 random{3};

  void SetUp() override {
    DataDirectories::SetUp();
    saved = g_textures.backend;
    g_textures.backend = {fake_upload, fake_replace, fake_remove};
    g_textures.generation = 0;
    g_textures.texture_bytes = 0;
    g_uploads.clear();
    g_replaces.clear();
    g_removed.clear();
    // With 100 here, the first upload gets id 101, the second 102, and so on;
    // WrapAndCompressionFlags relies on this.
    g_next_id = 100;
    default_start_options(g_options);
    // Baseline settings that single cases override inside their loops.
    g_options.model_texture_detail_level = 1;
    g_options.texture_compression = 1;
    clear_messages(g_messages);
  }
  void TearDown() override {
    // Purging runs while the fake backend is still installed, so removals land in g_removed and
    // never reach GL.
    purge_textures(true);
    g_textures.backend = saved;
    g_textures.generation = 0;
    default_start_options(g_options);
    DataDirectories::TearDown();
  }

  // A PNG in the data directory: noise, or one flat colour.
  void picture(const std::string& name, int w, int h, int channels, bool flat = false, const char* text = nullptr) {
    // Every byte starts at 120, so a flat picture is one colour; otherwise the seeded generator
    // gives the same noise on every run.
    std::vector<uint8_t> pixels(size_t(w) * h * channels, 120);
    if (!flat)
      for (auto& b : pixels) b = uint8_t(random());
    ASSERT_TRUE(write_png_file((data + name).c_str(), w, h, channels, 8, pixels.data(), text));
  }
  // Writes one flat four-channel frame and returns the file's bytes, so frames can be concatenated
  // into the text of a .seq file; each call overwrites the same file.
  std::string j7(int w, int h, uint8_t value) {
    std::string path = root + "/frame.j7";
    std::vector<uint8_t> pixels(size_t(w) * h * 4, value);
    write_j_image_file(path.c_str(), w, h, 4, pixels.data());
    return read_text_file(path);
  }
};

TEST_F(Textures, PreparationByNameAndSetting) {
  struct Case {
    const char* name;
    int w, h;
    bool flat;
    int detail;
    int upload_w, upload_h;
    const char* message;
  } cases[] = {
      {"@odd.png", 300, 200, false, 1, 256, 128, "Warning: Non power of 2 texture '@odd.png'"},
      {"@flat.png", 512, 512, true, 1, 16, 16, "@flat.png reduced to 16x16 (originally 512x512)"},
      {"@noise.png", 512, 512, false, 1, 256, 256, nullptr},
      {"!@full.png", 512, 512, false, 1, 512, 512, nullptr},
      {"@low.png", 1024, 256, false, 3, 512, 128, nullptr},
  };
  for (const Case& c : cases) {
    // Skips the prefix: "!@full.png" becomes "full.png" and "@odd.png" becomes "odd.png".
    const char* file = c.name + (c.name[0] == '!' ? 2 : 1);
    picture(file, c.w, c.h, 3, c.flat);
    g_options.model_texture_detail_level = c.detail;
    // Cleared per case so index 0 is this case's upload.
    g_uploads.clear();
    unsigned id = load_texture(c.name);
    ASSERT_NE(id, 0u) << c.name;
    ASSERT_EQ(g_uploads.size(), 1u) << c.name;
    EXPECT_EQ(g_uploads[0].width, c.upload_w) << c.name;
    EXPECT_EQ(g_uploads[0].height, c.upload_h) << c.name;
    EXPECT_TRUE(!c.message || message_shown(c.message)) << c.name;
    // A second load of the same name returns the same id without a new upload.
    EXPECT_EQ(load_texture(c.name), id) << c.name;  // loaded once
    EXPECT_EQ(g_uploads.size(), 1u) << c.name;
  }
  // The name is stored without the leading '!'; an id never handed out has no name.
  EXPECT_STREQ(texture_name(load_texture("!@full.png")), "@full.png");
  EXPECT_EQ(texture_name(9999), nullptr);
}

TEST_F(Textures, WrapAndCompressionFlags) {
  struct Case {
    const char* name;
    const char* text;
    int setting;
    int flags;
  } cases[] = {
      {"a-repeat.png", nullptr, 1, 3},  {"b-hrepeat.png", nullptr, 1, 1}, {"c-vrepeat.png", nullptr, 1, 2},
      {"d.png", "[compress]", 1, 4},    {"e.png", "[compress]", 0, 0},    {"f.png", nullptr, 2, 4},
      {"g.png", nullptr, 1, 0},
  };
  // The expected flags show repeat along x as 1, along y as 2 and compression as 4, chosen by the
  // file name, the PNG text and the compression setting.
  for (const Case& c : cases) {
    picture(c.name, 4, 4, 3, false, c.text);
    g_options.texture_compression = c.setting;
    g_uploads.clear();
    ASSERT_NE(load_texture((std::string("@") + c.name).c_str()), 0u);
    EXPECT_EQ(g_uploads.at(0).flags, c.flags) << c.name;
  }
  // Each case uploads once, so ids run 101 for a-repeat.png up to 104 for d.png, the fourth case.
  EXPECT_STREQ(texture_info(104), "[compress]");  // d.png
}

// Both spellings resolve to one texture with a single upload, plus a warning naming the mismatched
// spelling.
TEST_F(Textures, CaseMismatchWarnsAndSharesTheTexture) {
  picture("pics/Tree.png", 8, 8, 4);
  unsigned id = load_texture("@pics/Tree.png");
  EXPECT_EQ(load_texture("@PICS/tree.png"), id);
  EXPECT_TRUE(message_shown("Warning: case mismatch on '@PICS/tree.png'"));
  EXPECT_EQ(g_uploads.size(), 1u);
}

// An 8 x 12 picture whose top 8 rows hold 200 and bottom 4 hold 50; with [mip_custom] it uploads
// as 8 x 8 and gets no power-of-2 warning.
TEST_F(Textures, CustomMipLayouts) {
  std::vector<uint8_t> layout(8 * 12 * 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x) layout[(y * 8 + x) * 3] = uint8_t(y < 8 ? 200 : 50);
  ASSERT_TRUE(write_png_file((data + "custom.png").c_str(), 8, 12, 3, 8, layout.data(), "[mip_custom]"));
  // The marker comes from a side .info file here, and a height of 10 is rejected with two warnings
  // yet still loads.
  put("bad.png.info", "[mip_custom]");
  picture("bad.png", 8, 10, 3);
  ASSERT_NE(load_texture("@custom.png"), 0u);
  EXPECT_EQ(g_uploads.at(0).width, 8);
  EXPECT_EQ(g_uploads.at(0).height, 8);
  EXPECT_FALSE(message_shown("Warning: Non power of 2 texture '@custom.png'"));
  ASSERT_NE(load_texture("@bad.png"), 0u);
  EXPECT_TRUE(message_shown("Warning: Invalid height for custom MIP map in '@bad.png'"));
  EXPECT_TRUE(message_shown("Warning: Non power of 2 texture '@bad.png'"));
}

TEST_F(Textures, GenerationsDecideWhatIsPurged) {
  for (const char* name : {"early.png", "kept.png", "dropped.png", "image.png", "old_image.png"})
    picture(name, 4, 4, 3);
  // Loaded at generation 0, before any begin_texture_generation call.
  unsigned early = load_texture("@early.png");  // before any track: never purged
  begin_texture_generation();
  unsigned kept = load_texture("@kept.png");
  unsigned dropped = load_texture("@dropped.png");
  ASSERT_NE(load_image("@old_image.png", nullptr, nullptr, nullptr), nullptr);
  begin_texture_generation();
  // A new generation starts its byte count from zero.
  EXPECT_EQ(g_textures.texture_bytes, 0);
  EXPECT_EQ(load_texture("@kept.png"), kept);
  EXPECT_EQ(load_texture("@early.png"), early);
  // After both reloads only one 4 x 4 x 3 chain is counted.
  EXPECT_EQ(g_textures.texture_bytes, int64_t(mip_chain_bytes(4, 4, 3)));  // the reused one counts again
  ASSERT_NE(load_image("@image.png", nullptr, nullptr, nullptr), nullptr);
  // Only the texture not reloaded in this generation is removed, and only the image loaded in it
  // survives.
  purge_textures(false);
  EXPECT_EQ(g_removed, std::vector<unsigned>({dropped}));
  EXPECT_EQ(texture_name(dropped), nullptr);
  EXPECT_STREQ(texture_name(kept), "@kept.png");
  EXPECT_EQ(g_textures.images.count, 1);
  EXPECT_STREQ(g_textures.images.data[0].name, "@image.png");
  // Many track changes later the early texture is still there.
  for (int i = 0; i < 3; ++i) {
    begin_texture_generation();
    purge_textures(false);
  }
  EXPECT_STREQ(texture_name(early), "@early.png");
  EXPECT_EQ(g_textures.textures.count, 1);
}

TEST_F(Textures, LinksAliasTheirTarget) {
  picture("pics/real.png", 4, 4, 3);
  picture("colors/white.png", 2, 2, 3, true);
  put("link.png", "LINK pics/real.png\n");
  put("broken.png", "LINK pics/missing.png");
  put("loop_a.png", "LINK loop_b.png");
  put("loop_b.png", "LINK loop_a.png");
  unsigned id = load_texture("@link.png");
  ASSERT_NE(id, 0u);
  EXPECT_STREQ(texture_name(id), "@pics/real.png");
  EXPECT_EQ(load_texture("@pics/real.png"), id);
  EXPECT_EQ(load_texture("@link.png"), id);
  EXPECT_EQ(g_uploads.size(), 1u);

  EXPECT_EQ(load_texture("@broken.png"), 0u);
  unsigned white = load_texture("@broken.png");  // now the alias shows white
  EXPECT_STREQ(texture_name(white), "@colors/white.png");
  // A loop ends (in white) instead of recursing forever.
  EXPECT_STREQ(texture_name(load_texture("@loop_a.png")), "@colors/white.png");
}

// The line after the header is the play order: 0 2 1 for the flag frames 10, 20, 30, and 1 0 for
// the loop frames 1, 2.
TEST_F(Textures, AnimationsStepAndStop) {
  put("flag.seq", "ANIM1 3 3 4 0\n0 2 1\n" + j7(4, 4, 10) + j7(4, 4, 20) + j7(4, 4, 30));
  put("loop.seq", "ANIM1 2 2 2 1\n1 0\n" + j7(2, 2, 1) + j7(2, 2, 2));
  unsigned flag = load_texture("@flag.seq");
  unsigned loop = load_texture("@loop.seq");
  ASSERT_NE(flag, 0u);
  ASSERT_NE(loop, 0u);
  // Each first upload is the first entry of its play order: flag frame 0 (10), loop frame 1 (2).
  EXPECT_EQ(g_uploads.at(0).level0[0], 10);  // from the first entry of the play order
  EXPECT_EQ(g_uploads.at(1).level0[0], 2);
  // Reports the last replaced value for an id, or -1 when nothing was replaced yet.
  auto shown = [](unsigned id) {
    for (auto it = g_replaces.rbegin(); it != g_replaces.rend(); ++it)
      if (it->id == id) return int(it->first);
    return -1;
  };
  struct Step {
    int64_t tic;
    int flag, loop;
  } steps[] = {{0, -1, -1}, {3, -1, 1}, {4, 30, 2}, {8, 20, 2}, {100, 20, 2}, {102, 20, 1}, {1000, 20, 2}};
  for (const Step& s : steps) {
    animate_textures(s.tic);
    EXPECT_EQ(shown(flag), s.flag) << "tic " << s.tic;
    EXPECT_EQ(shown(loop), s.loop) << "tic " << s.tic;
  }
  // Stopped: no change; restarted at 999, the loop is one step in at 1001.
  stop_animation(flag);
  start_animation(loop, 999);
  size_t before = g_replaces.size();
  animate_textures(1001);
  // Only the restarted loop is replaced at 1001; the stopped flag keeps 20.
  EXPECT_EQ(g_replaces.size(), before + 1);
  EXPECT_EQ(shown(loop), 1);
  EXPECT_EQ(shown(flag), 20);
  start_animation(flag, 2000);
  animate_textures(2000);
  // Restarting shows the first frame of the play order again.
  EXPECT_EQ(shown(flag), 10);

  // The canvas: cleared to zero, the right half from frame 2 (value 30).
  canvas_clear(flag);
  canvas_paste(flag, 2, 0.5, 0, 0, 0, 0.5, 1);
  canvas_paste(flag, 7, 0, 0, 0, 0, 1, 1);  // no such frame: ignored
  canvas_upload(flag);
  // The flag was loaded first, so it is entry 0 of the animation table.
  const Animation& a = g_textures.animations.data[0];
  EXPECT_EQ(a.canvas.pixels[0], 0);
  // Byte 3 * 4 is texel x = 3 of the 4-wide canvas, in the right half; at level 1 (2 wide) byte 4
  // is texel x = 1.
  EXPECT_EQ(a.canvas.pixels[3 * 4], 30);
  EXPECT_EQ(picture_level(a.canvas, 1)[0], 0);
  EXPECT_EQ(picture_level(a.canvas, 1)[4], 30);

  // The animations go with their textures.
  begin_texture_generation();
  purge_textures(false);
  // Both animations were made at generation 0, so purging keeps them.
  EXPECT_EQ(g_textures.animations.count, 2);  // made before the first track
  begin_texture_generation();
  load_texture("@loop.seq");
  // Entry 0 is the flag's texture; the loop was just reloaded, so only the flag's animation goes.
  g_textures.textures.data[0].generation = 1;  // as if the flag belonged to an old track
  purge_textures(false);
  EXPECT_EQ(g_textures.animations.count, 1);
  EXPECT_EQ(g_textures.animations.data[0].id, loop);
}

TEST_F(Textures, LargeAnimationFramesAreCut) {
  std::vector<uint8_t> pixels(512 * 512 * 4, 9);
  ASSERT_TRUE(write_png_file((data + "big.png").c_str(), 512, 512, 4, 8, pixels.data(), nullptr));
  put("big.seq", "ANIM1 1 1 1 0 0 PNG big.png\n");
  ASSERT_NE(load_texture("@big.seq"), 0u);
  // A 512 x 512 frame is uploaded at 256 wide.
  EXPECT_EQ(g_uploads.at(0).width, 256);  // 65536 texels
}

TEST_F(Textures, CpuImages) {
  picture("odd.png", 300, 200, 4);
  picture("big.png", 512, 512, 3);
  picture("wide.png", 256, 128, 3);
  struct Case {
    const char* name;
    int detail, w, h, channels;
  } cases[] = {{"@odd.png", 1, 256, 128, 4}, {"@big.png", 2, 128, 128, 3}, {"!@big.png", 2, 128, 128, 3},
               {"@wide.png", 5, 256, 128, 3}};
  for (const Case& c : cases) {
    g_options.model_texture_detail_level = c.detail;
    int w, h, channels;
    // load_image keeps pixels on the CPU and never uploads; sizes follow the detail level as for
    // textures.
    const uint8_t* pixels = load_image(c.name, &w, &h, &channels);
    ASSERT_NE(pixels, nullptr) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    EXPECT_EQ(channels, c.channels) << c.name;
    // Skips a leading '!' when comparing, since the stored name drops it.
    EXPECT_STREQ(image_name(pixels), c.name + (c.name[0] == '!'));
  }
  EXPECT_EQ(g_textures.images.count, 3);  // "!@big.png" found the loaded "@big.png"
  EXPECT_EQ(g_uploads.size(), 0u);
}

TEST_F(Textures, BadFilesGiveZeroAndNameTheFile) {
  // Each bad file fails with a message naming it; the corrupt PNG is checked by substring only.
  put("maxval.ppm", "P6 2 2 0\n");
  put("huge.ppm", "P6 70000 70000 255\n");
  put("corrupt.png", "\x89PNG\r\n\x1a\nrubbish");
  put("empty.seq", "ANIM1 2 1 1 0");
  g_options.verbose = 1;
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"@maxval.ppm", "Bad PPM maximum value (0) in '@maxval.ppm'"},
      {"@huge.ppm", "Bad PPM dimensions (70000x70000) in '@huge.ppm'"},
      {"@corrupt.png", nullptr},
      {"@empty.seq", "EOF while reading .seq in '@empty.seq'"},
      {"@nothere.png", "Can't open texture \"@nothere.png\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_texture(c.name), 0u) << c.name;
    EXPECT_TRUE(!c.message || message_shown(c.message)) << c.name;
  }
  EXPECT_TRUE(message_containing("in '@corrupt.png'"));
  // A failed file also gives no CPU image, no upload and no table entry.
  EXPECT_EQ(load_image("@maxval.ppm", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(g_uploads.size(), 0u);
  EXPECT_EQ(g_textures.textures.count, 0);
}

TEST_F(Textures, VariantsComeFromTheFileIndex) {
  // Only .png files whose name starts with "rider_body-" count; _norm and _spec files, the .jpg
  // and other prefixes are left out.
  for (const char* name : {"riders/rider_body-red.png", "riders/rider_body-blue.png", "riders/rider_body-blue_norm.png",
                           "riders/rider_body-blue_spec.png", "riders/rider_body-x.jpg", "wheels-a.png",
                           "rider_body-.png"})
    put(name, "x");
  TextureVariants v;
  list_texture_variants("rider_body-", &v);
  ASSERT_EQ(v.paths.count, 4);
  // Slot 0 is the default with no path; the empty suffix of rider_body-.png gives an empty name.
  EXPECT_EQ(v.paths.data[0], nullptr);
  EXPECT_STREQ(v.names.data[0], "default");
  std::vector<std::string> found;
  for (int i = 1; i < v.paths.count; ++i) found.push_back(std::string(v.paths.data[i]) + "=" + v.names.data[i]);
  // Sorted because the test does not rely on the index's order.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, std::vector<std::string>({"@rider_body-.png=", "@riders/rider_body-blue.png=blue",
                                             "@riders/rider_body-red.png=red"}));
  free_texture_variants(&v);
}

}  // namespace
