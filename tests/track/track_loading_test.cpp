// Finding tracks, the load sequence and its failures, the reset's reload
// rule, ".trackinfo" and saving the terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/loading.h"
#include "base/messages.h"
#include "data/digest.h"
#include "data/files.h"
#include "race/session.h"
#include "test_support.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/track.h"

namespace {

// Creates the parent directories first, so a test can name a file deep in a tree that doesn't
// exist yet; the parent is everything before the last '/'.
void put(const std::string& path, const std::string& bytes) {
  make_directories(path.substr(0, path.rfind('/')).c_str());
  write_text_file(path, bytes);
}

// A level-6 track: 129 x 129 samples, 64 x 64 tiles, two surfaces.
struct TrackFiles {
  // Each field is one thing a test can spoil before write(); the defaults give a track that loads.
  int level = 6;
  float spacing = 2, low = -4, high = 12;
  std::string header;  // replaces the generated header when not empty
  // size_t(-1) is larger than any height string, so by default nothing is cut.
  size_t height_bytes = size_t(-1);  // cut the binary heights short
  int shading_size = 129;
  std::string tileinfo = "name dirt\ntexture @t/dirt.png\naddtile\nname grass\ntexture @t/grass.png\naddtile\n";
  int tilemap_bytes = 64 * 64;
  bool shadows = true;
  std::string shading_file, shadows_file;  // replace the generated pictures when not empty

  // Samples per side are 2^(level+1) + 1, so level 6 gives 129 and level 7 gives 257.
  int q() const { return (1 << (level + 1)) + 1; }
  // A fixed pattern of the sample's position, so a test can recompute the height expected at any
  // (i, j) without reading the file back.
  static uint16_t sample(int i, int j) { return uint16_t((i * 509 + j * 131) & 0xffff); }

  void write(const std::string& dir) const {
    int n = q();
    // The generated header holds level, spacing, low and high, then ":", with the binary heights
    // right after it; a custom header is used exactly as given.
    std::string hf = header.empty() ? std::to_string(level) + " " + std::to_string(spacing) + " " +
                                          std::to_string(low) + " " + std::to_string(high) + "\n:"
                                    : header;
    std::string heights;
    // Heights go row by row (j outer), each 16-bit sample low byte first; 129 x 129 samples make
    // 33282 bytes, the figure the short-heights message quotes.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) heights += char(sample(i, j) & 255), heights += char(sample(i, j) >> 8);
    if (height_bytes < heights.size()) heights.resize(height_bytes);
    put(dir + "/terrain.hf", hf + heights);
    std::string shading = "P6\n" + std::to_string(shading_size) + " " + std::to_string(shading_size) + "\n255\n";
    // Every shading pixel gets the same three bytes, which the load test checks after halving.
    for (int k = 0; k < shading_size * shading_size; ++k) shading += "\x80\x40\xff";
    put(dir + "/shading.ppm", shading_file.empty() ? shading : shading_file);
    if (shadows) {
      std::string pgm = "P5\n129 129\n255\n";
      // Every third pixel is 255 and the rest are 55, so after inversion the first two stored
      // shadows read 0 and 200.
      for (int k = 0; k < 129 * 129; ++k) pgm += char(k % 3 == 0 ? 255 : 55);
      put(dir + "/shadows.pgm", shadows_file.empty() ? pgm : shadows_file);
    }
    put(dir + "/tileinfo", tileinfo);
    std::string map(size_t(tilemap_bytes), '\0');
    // Byte k lies in tile column k % 64: the left 32 columns get surface 0 and the right 32 get 7,
    // which is past the two surfaces.
    for (size_t k = 0; k < map.size(); ++k) map[k] = char(k % 64 < 32 ? 0 : 7);  // 7 clamps to 1
    put(dir + "/tilemap", map);
  }
};

// A data tree of our own: home and data directories in a scratch folder.
struct TrackTree : testing::Test {
  std::string root, home, data;

  void SetUp() override {
    root = make_scratch_dir("tracks");
    home = root + "/xdg/ZQ Simulator/";
    data = root + "/data/";
    // Points the data search at the scratch folder and keeps the old environment for TearDown to
    // put back.
    saved_environment = point_data_search(root + "/xdg", root + "/data");
    // Dropped so the next lookup builds its directory list under the new search paths.
    reset_data_directories();
    make_directories(home.c_str());
    make_directories(data.c_str());
    clear_messages(g_messages);
  }
  void TearDown() override {
    // Frees any track a test left loaded, and the track list, before the search paths are
    // restored.
    if (track_loaded()) free_track();
    free_track_list();
    restore_data_search(saved_environment);
    reset_data_directories();
  }
  DataEnvironment saved_environment;

  // Rebuilds the index and the track list after files changed.
  void rescan() {
    // The directory index is kept between lookups, so files written after it was built would
    // otherwise go unseen.
    reset_data_directories();
    scan_tracks();
  }

  bool load(const char* dir) {
    // load_track takes its directory from g_track.dir; snprintf cuts an over-long name to fit the
    // buffer.
    snprintf(g_track.dir, sizeof g_track.dir, "%s", dir);
    return load_track();
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // Empty lines in the ring are unused slots and are skipped.
    for (int k = 0; k < message_ring_lines; ++k)
      if (g_messages.lines[k][0]) out.push_back(g_messages.lines[k]);
    return out;
  }
  // Matches any message that contains part, so a test can check a phrase without the full wording.
  bool shown(const std::string& part) const {
    for (const std::string& m : messages())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST_F(TrackTree, ScanSortsByLongNameAndReadsDesc) {
  // Any directory holding a terrain.hf is a track, however deep; for the scan the file only has to
  // exist.
  for (const char* dir : {"b", "a", "c", "d", "e/deep"}) put(data + dir + "/terrain.hf", "6 1 0 1\n");
  put(data + "a/desc", "zebra run\r\nsecond line");
  put(data + "b/desc", "Apple hill\n");
  put(data + "c/desc", "apple Hill\n");  // equal but for case: keeps scan order after b
  put(data + "d/desc", "");              // empty first line
  // Both forms in one directory are one track.
  put(home + "e/deep/terrain.hf.gz", "x");
  rescan();
  ASSERT_EQ(g_tracks.count, 5);
  std::vector<std::string> dirs, names;
  for (int k = 0; k < g_tracks.count; ++k) dirs.push_back(g_tracks.dirs.data[k]), names.push_back(g_tracks.names.data[k]);
  // Sorted by long name with case set aside: "" first, then the two apple names in scan order,
  // then "e/deep", which has no desc and so takes its directory as its name, then "zebra run", cut
  // at the "\r\n".
  EXPECT_EQ(dirs, (std::vector<std::string>{"d", "b", "c", "e/deep", "a"}));
  EXPECT_EQ(names, (std::vector<std::string>{"", "Apple hill", "apple Hill", "e/deep", "zebra run"}));
  EXPECT_STREQ(track_long_name("a"), "zebra run");
  EXPECT_STREQ(track_long_name("nowhere"), "nowhere");
  select_start_track("c");
  EXPECT_STREQ(chosen_track_dir(), "c");
  // An unknown directory leaves the earlier choice in place.
  select_start_track("nowhere");
  EXPECT_STREQ(chosen_track_dir(), "c");
}

TEST_F(TrackTree, NoTerrainNoTracks) {
  put(data + "x/desc", "not a track\n");
  // A terrain file at the top of the data directory sits in no track directory, so it makes no
  // track.
  put(data + "terrain.hf", "6 1 0 1\n");  // not inside a directory
  rescan();
  EXPECT_FALSE(scan_tracks());
}

TEST_F(TrackTree, LoadsEveryPartOfATrack) {
  TrackFiles files;
  files.write(data + "hill");
  rescan();
  // On failure the collected messages are printed, to show which file failed.
  ASSERT_TRUE(load("hill")) << testing::PrintToString(messages());
  const Terrain& t = g_terrain;
  ASSERT_EQ(t.grid_size, 129);
  // 128 intervals of spacing 2 give an extent of 256, and 64 tiles across that give a tile size of
  // 4.
  EXPECT_EQ(t.extent, 256);
  EXPECT_EQ(t.tile_size, 4);
  for (int j : {0, 1, 77, 128})
    for (int i : {0, 5, 128}) {
      // Heights map 0 ... 65535 linearly onto low ... high, here -4 ... 12, a span of 16: sample 0
      // gives -4 and 65535 gives 12.
      float want = -4 + TrackFiles::sample(i, j) * (16.0f / 65535);
      EXPECT_NEAR(t.heights[i + j * 129], want, 1e-4);
      EXPECT_EQ(t.loaded_heights[i + j * 129], t.heights[i + j * 129]);
    }
  EXPECT_EQ(t.shading[0], 0x40);  // shading.ppm is halved
  EXPECT_EQ(t.shading[1], 0x20);
  EXPECT_EQ(t.shading[2], 0x7f);
  EXPECT_EQ(t.shadows[0], 0);  // stored inverted
  EXPECT_EQ(t.shadows[1], 200);
  ASSERT_EQ(t.surface_count, 2);
  EXPECT_STREQ(t.surfaces[1].name, "grass");
  // With a tile size of 4, 10 falls in tile column 2 and 200 in column 50; the map's bytes depend
  // only on the column, giving 0 and 7.
  EXPECT_EQ(surface_at(t, 10, 100), 0);
  EXPECT_EQ(surface_at(t, 200, 100), 1);  // byte 7 clamped to the last surface
  EXPECT_TRUE(track_loaded());
}

TEST_F(TrackTree, ShadingX2AndMissingShadowsAndFlatHeightsWithoutPicture) {
  TrackFiles files;
  files.shadows = false;
  files.header = "6 2 3 9\n";  // no ":": heights come from terrain.png, which is missing
  // The header has no ":" and no binary heights are written, so every height takes the low value
  // 3.
  files.height_bytes = 0;
  files.write(data + "flat");
  std::string x2 = "P6\n129 129\n255\n" + std::string(129 * 129 * 3, '\x90');
  put(data + "flat/shadingx2.ppm", x2);
  rescan();
  ASSERT_TRUE(load("flat")) << testing::PrintToString(messages());
  // A middle sample and the last sample both read 3.
  EXPECT_EQ(g_terrain.heights[500], 3);
  EXPECT_EQ(g_terrain.heights[129 * 129 - 1], 3);
  EXPECT_EQ(g_terrain.shading[7], 0x90);  // taken as stored
  // Without shadows.pgm every shadow reads 0.
  EXPECT_EQ(g_terrain.shadows[7], 0);
}

// Every bad file: a message naming it, and no track.
TEST_F(TrackTree, BadFilesNameTheFileAndLoadNothing) {
  struct Case {
    const char* what;
    std::function<void(TrackFiles&)> change;
    const char* file;
    std::vector<std::string> messages;
  } cases[] = {
      {"level too small", [](TrackFiles& f) { f.header = "5 1 0 1\n:"; }, "terrain.hf",
       {"level 5 is outside 6 ... 11", "Bad height field parameters", "Error reading heights"}},
      {"level too large", [](TrackFiles& f) { f.header = "12 1 0 1\n:"; }, "terrain.hf",
       {"level 12 is outside", "Error reading heights"}},
      {"zero spacing", [](TrackFiles& f) { f.header = "6 0 0 1\n:"; }, "terrain.hf",
       {"spacing 0 is not a positive number", "Bad height field parameters"}},
      {"negative spacing", [](TrackFiles& f) { f.header = "6 -2 0 1\n:"; }, "terrain.hf", {"spacing -2"}},
      {"spacing too large", [](TrackFiles& f) { f.header = "6 1e39 0 1\n:"; }, "terrain.hf", {"too large"}},
      {"not a number", [](TrackFiles& f) { f.header = "6 nan 0 1\n:"; }, "terrain.hf",
       {"needs four numbers", "Bad height field parameters"}},
      {"no header", [](TrackFiles& f) { f.header.assign(1, '\n'); }, "terrain.hf", {"Bad height field parameters"}},
      {"short heights", [](TrackFiles& f) { f.height_bytes = 1000; }, "terrain.hf",
       {"short height data (1000 of 33282 bytes)", "Error reading heights"}},
      {"zero surfaces", [](TrackFiles& f) { f.tileinfo = "texture @t/dirt.png\n"; }, "tileinfo",
       {"no surfaces", "Error reading tileinfo"}},
      {"short tilemap", [](TrackFiles& f) { f.tilemap_bytes = 100; }, "tilemap", {"100 bytes; a 64x64 tile map needs 4096"}},
      {"long tilemap", [](TrackFiles& f) { f.tilemap_bytes = 5000; }, "tilemap", {"more than 4096 bytes"}},
      {"small shading", [](TrackFiles& f) { f.shading_size = 128; }, "shading.ppm",
       {"Bad shading dimensions (128x128)"}},
      {"shading maximum 0", [](TrackFiles& f) { f.shading_file = "P6\n129 129\n0\n"; }, "shading.ppm",
       {"Error reading shading"}},
      {"shading too large", [](TrackFiles& f) { f.shading_file = "P6\n4000000000 4000000000\n255\n"; },
       "shading.ppm", {"Error reading shading"}},
      {"grey shading", [](TrackFiles& f) { f.shading_file = "P5\n129 129\n255\n" + std::string(129 * 129, 'x'); },
       "shading.ppm", {"not a colour picture", "Error reading shading"}},
      {"short shadows", [](TrackFiles& f) { f.shadows_file = "P5\n129 129\n255\nxyz"; }, "shadows.pgm",
       {"Error reading shadows"}},
      {"small shadows", [](TrackFiles& f) { f.shadows_file = "P5\n64 64\n255\n" + std::string(64 * 64, 'x'); },
       "shadows.pgm", {"64x64 grey; the terrain needs a 129x129 grey picture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_messages(g_messages);
    TrackFiles files;
    c.change(files);
    // Each case gets its own directory, named bad0, bad1, ... from its index in the array, so the
    // files of different cases never mix.
    std::string dir = std::string("bad") + std::to_string(&c - cases);
    files.write(data + dir);
    rescan();
    // After each failure nothing may stay allocated: heights, surfaces and tile map must all be
    // null.
    EXPECT_FALSE(load(dir.c_str()));
    EXPECT_FALSE(track_loaded());
    EXPECT_EQ(g_terrain.heights, nullptr);
    EXPECT_EQ(g_terrain.surfaces, nullptr);
    EXPECT_EQ(g_terrain.tilemap, nullptr);
    // The file is named as '@' plus its path under the data directories, in quotes.
    EXPECT_TRUE(shown("'@" + dir + "/" + c.file + "'")) << testing::PrintToString(messages());
    for (const std::string& m : c.messages) EXPECT_TRUE(shown(m)) << m << testing::PrintToString(messages());
  }
}

TEST_F(TrackTree, MissingRequiredFiles) {
  struct Case {
    const char* remove;
    const char* message;
  } cases[] = {
      {"terrain.hf", "Can't open '@gone/terrain.hf'"},
      {"shading.ppm", "Can't open '@gone/shading.ppm'"},
      {"tilemap", "Can't open '@gone/tilemap'"},
      {"tileinfo", "Can't open '@gone/texturelist'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    clear_messages(g_messages);
    TrackFiles().write(data + "gone");
    // Writes the whole track and then deletes one file, so each case differs from a good track in
    // that file alone.
    remove((data + "gone/" + c.remove).c_str());
    rescan();
    EXPECT_FALSE(load("gone"));
    // With tileinfo gone the load looks for texturelist instead, so that is the name its message
    // reports.
    EXPECT_TRUE(shown(c.message)) << testing::PrintToString(messages());
  }
  // Without tileinfo the texturelist serves.
  TrackFiles().write(data + "gone");
  remove((data + "gone/tileinfo").c_str());
  // The first surface's friction coefficient, 0.9, opens its line, and the two lines make two
  // surfaces.
  put(data + "gone/texturelist", "0.9 4 14 t/dirt.png\nt/grass.png\n");
  rescan();
  ASSERT_TRUE(load("gone"));
  EXPECT_EQ(g_terrain.surface_count, 2);
  EXPECT_EQ(g_terrain.surfaces[0].friction[0].coefficient, 0.9f);
}

TEST_F(TrackTree, ResetReloadsOnlyWhenNeeded) {
  TrackFiles().write(data + "one");
  TrackFiles().write(data + "two");
  rescan();
  // The second argument selects an online reset, which reloads even the same track.
  ASSERT_TRUE(reset_track("one", false, false));
  EXPECT_STREQ(g_track.dir, "one");
  // A changed height survives an offline reset on the same track...
  set_height(g_terrain, 3, 3, 100);
  ASSERT_TRUE(reset_track("one", false, false));
  // Same directory, offline and no reload requested: the edited height of 100 stays.
  EXPECT_EQ(g_terrain.heights[3 + 3 * 129], 100);
  // ...but not an online one, a requested reload or another track.
  ASSERT_TRUE(reset_track("one", true, false));
  EXPECT_NE(g_terrain.heights[3 + 3 * 129], 100);
  set_height(g_terrain, 3, 3, 100);
  // Makes the next reset reload the same track even when offline.
  request_track_reload();
  ASSERT_TRUE(reset_track("one", false, false));
  EXPECT_NE(g_terrain.heights[3 + 3 * 129], 100);
  ASSERT_TRUE(reset_track("two", false, false));
  EXPECT_STREQ(g_track.dir, "two");
  // A failed load leaves no track.
  put(data + "two/terrain.hf", "6 0 0 1\n");
  rescan();
  EXPECT_FALSE(reset_track("two", true, false));
  EXPECT_FALSE(track_loaded());
  // The failed reset also clears g_track.dir.
  EXPECT_STREQ(g_track.dir, "");
}

TEST_F(TrackTree, TrackInfoLinesInOrder) {
  TrackFiles().write(data + "info");
  put(data + "info/desc", "Info Track\n");
  rescan();
  ASSERT_TRUE(load("info"));
  save_track_info();
  // The file goes to the home directory and is named after the track's directory.
  std::string text = read_text_file(home + "info.trackinfo");
  // 40 hex digits and a terminating NUL.
  char hash[41];
  track_hash_text(hash);
  // The fields come in this fixed order; with no timing_gates file here, the lap and gate values
  // are all 0.
  EXPECT_EQ(text, std::string("dir=info\nlongname=Info Track\nfirstlap=0\nnormallap=0\ngatecount=0\nhash=") + hash + "\n");
  EXPECT_TRUE(shown("Track info saved to info.trackinfo"));
}

TEST(LoadingStats, LongestIntervalAndItsMessage) {
  LoadingStats s = {-1, 0, "", ""};
  note_progress(s, "Scanning", 1.0);
  note_progress(s, "Loading terrain", 1.5);
  // Each call closes the interval of the text before it: Scanning runs 1.0 to 1.5, "Loading
  // terrain" 1.5 to 4.0 (2.5) and "Loading shading" 4.0 to 4.5, so the longest is 2.5, under
  // "Loading terrain".
  note_progress(s, "Loading shading", 4.0);
  note_progress(s, "Loading shadows", 4.5);
  EXPECT_DOUBLE_EQ(s.longest, 2.5);
  EXPECT_STREQ(s.longest_text, "Loading terrain");
  // A 200-character text is cut to 79 characters.
  note_progress(s, std::string(200, 'x').c_str(), 5);
  EXPECT_EQ(strlen(s.current_text), 79u);
}

TEST_F(TrackTree, HashCoversTheFilesAsReadInOrder) {
  TrackFiles().write(data + "h");
  put(data + "h/timing_gates", "checkpoints:\n");
  rescan();
  ASSERT_TRUE(load("h"));
  DigestState d;
  digest_start(d);
  // The hash is one digest of the raw bytes of these four files, fed in this order with nothing
  // between them.
  for (const char* f : {"terrain.hf", "tilemap", "tileinfo", "timing_gates"}) {
    std::string bytes = read_text_file(data + "h/" + f);
    digest_feed(d, bytes.data(), bytes.size());
  }
  char want[41], got[41];
  digest_text(digest_finish(d), want);
  track_hash_text(got);
  EXPECT_STREQ(got, want);
  // A changed tile map changes the hash.
  free_track();
  // The same size as a valid 64x64 map, so the load succeeds and only the content differs.
  put(data + "h/tilemap", std::string(4096, '\1'));
  rescan();
  ASSERT_TRUE(load("h"));
  track_hash_text(got);
  EXPECT_STRNE(got, want);
}

TEST_F(TrackTree, SaveAndReloadKeepsTheHeights) {
  TrackFiles().write(data + "s");
  rescan();
  ASSERT_TRUE(load("s"));
  // 30.5 is above the generated high of 12, so the save has to widen the range.
  set_height(g_terrain, 10, 20, 30.5f);  // above the old range
  set_height(g_terrain, 64, 64, -9.25f);
  g_terrain.tilemap[5] = 1;
  std::vector<float> heights(g_terrain.heights, g_terrain.heights + 129 * 129);
  std::vector<uint8_t> shading(g_terrain.shading, g_terrain.shading + 129 * 129 * 3);
  ASSERT_TRUE(save_terrain(g_terrain, "s"));
  // One 16-bit step of the new range, (30.5 - -9.25) / 65535, about 0.0006, is as far as a saved
  // height may move.
  float tolerance = (g_terrain.max_height - g_terrain.min_height) / 65535;
  EXPECT_EQ(g_terrain.max_height, 30.5f);
  EXPECT_EQ(g_terrain.min_height, -9.25f);
  // The shading is taken again after the save, because the save reshades around the edited
  // heights; the reload must reproduce this copy.
  shading.assign(g_terrain.shading, g_terrain.shading + 129 * 129 * 3);  // reshaded where heights changed
  free_track();
  // The saved files land in the home directory and hide the originals.
  EXPECT_EQ(read_text_file(home + "s/terrain.hf").substr(0, 2), "6 ");
  rescan();
  ASSERT_TRUE(load("s"));
  for (size_t k = 0; k < heights.size(); ++k) ASSERT_NEAR(g_terrain.heights[k], heights[k], tolerance) << k;
  EXPECT_EQ(std::vector<uint8_t>(g_terrain.shading, g_terrain.shading + 129 * 129 * 3), shading);
  // The edited tile byte survives the save and the reload.
  EXPECT_EQ(g_terrain.tilemap[5], 1);
}
