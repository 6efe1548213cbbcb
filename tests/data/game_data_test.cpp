// The game data our generator writes into the build's game folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/digest.h"
#include "data/file_index.h"
#include "data/files.h"
#include "data/scan.h"
#include "data_tree.h"
#include "test_support.h"

namespace {

// The seven shape files that must come from the base archive; each name is checked both in the
// archive's header text and through the data index.
const char* const shape_names[] = {
    "generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp", "generic_swingarm.shp",
    "front_wheel.shp",   "rear_wheel.shp",         "generic_rider.shp",
};

}  // namespace

TEST(GameData, BaseArchiveHoldsTheSevenShapes) {
  std::string archive = read_text_file(game_dir() + "/zzzz.saf");
  // The header is the text up to and including the first "\n-\n" line; a name must appear as "
  // name\n", so a longer name that merely contains it does not count.
  std::string header = archive.substr(0, archive.find("\n-\n") + 3);
  for (const char* name : shape_names) EXPECT_NE(header.find(std::string(" ") + name + "\n"), std::string::npos) << name;

  DataTree t = make_data_tree_over("gamedata", game_dir());
  ASSERT_TRUE(find_game_data());
  for (const char* name : shape_names) {
    const IndexEntry* e = find_index_entry(name);
    ASSERT_NE(e, nullptr) << name;
    // Each shape must resolve to the archive under the tree's data directory rather than to a
    // loose file.
    EXPECT_EQ(std::string(e->open_path), t.data + "zzzz.saf");
    // Every file parses as a shape: a count, then seven numbers per sphere.
    Stream* s = open_data((std::string("@") + name).c_str(), "rb");
    ASSERT_NE(s, nullptr);
    int count = read_int(s);
    EXPECT_GT(count, 0) << name;
    for (int i = 0; i < count; ++i) {
      float v[7];
      ASSERT_EQ(scan(s, "%f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 7) << name;
      // The fourth value must be positive, and the first three, taken as a point, must lie within
      // distance 3 of the origin (squared length under 9).
      EXPECT_GT(v[3], 0.0f);
      EXPECT_LT(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 9.0f) << name << " sphere " << i;
    }
    close_data(s);
  }
  end_data_tree();
}

TEST(GameData, StockShapeCheckAcceptsTheGeneratedSetOnly) {
  DataTree t = make_data_tree_over("stock", game_dir());
  char text[digest_text_bytes];
  stock_shapes_digest(text);
  // The digest of the shapes as found must equal the recorded digest of the generated set; the
  // check then passes and sets g_stock_shapes.
  EXPECT_STREQ(text, generated_shapes_digest);
  EXPECT_TRUE(check_stock_shapes());
  EXPECT_TRUE(g_stock_shapes);

  // A changed shape in the home directory overrides the archive's.
  put_file(t.home + "generic_swingarm.shp", "1\n0 0 0 9 1 1 1\n");
  // Directories are reset after the home file is written, so the following check sees the
  // overriding swingarm shape and its changed digest.
  reset_data_directories();
  EXPECT_FALSE(check_stock_shapes());
  EXPECT_FALSE(g_stock_shapes);
  end_data_tree();
}
