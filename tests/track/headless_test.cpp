// The track below graphics: with the records the program's top fills left
// empty, the stock track loads whole, with the same hash and heights, and
// nothing reaches for textures or the terrain renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/loading.h"
#include "core/links.h"
#include "data/files.h"
#include "test_support.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_media.h"

namespace {

struct Loaded {
  std::string hash;
  std::vector<float> heights;
};

Loaded load_stock_track() {
  Loaded out;
  snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
  if (!load_track()) return out;
  char text[41];
  track_hash_text(text);
  out.hash = text;
  size_t samples = size_t(g_terrain.grid_size) * size_t(g_terrain.grid_size);
  out.heights.assign(g_terrain.heights, g_terrain.heights + samples);
  return out;
}

// The environment as it was, put back afterwards for the tests that follow.
std::optional<std::string> saved_env(const char* name) {
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

struct Headless : testing::Test {
  std::optional<std::string> old_home = saved_env("ZQ_HOME"), old_xdg = saved_env("XDG_DATA_HOME");

  void SetUp() override {
    std::string root = make_scratch_dir("headless");
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("ZQ_HOME", game_dir().c_str(), 1);
    reset_data_directories();
    ASSERT_TRUE(scan_tracks());
  }
  void TearDown() override {
    free_track();
    link_layers();
    free_track_list();
    restore_env("ZQ_HOME", old_home);
    restore_env("XDG_DATA_HOME", old_xdg);
    reset_data_directories();
  }
};

}  // namespace

TEST_F(Headless, StockTrackLoadsWithoutTheLayersAbove) {
  Loaded linked = load_stock_track();
  ASSERT_FALSE(linked.hash.empty());
  free_track();

  unlink_layers();
  EXPECT_EQ(g_track_media.load_texture, nullptr);
  EXPECT_EQ(g_loading_display.draw_screen, nullptr);
  Loaded alone = load_stock_track();
  ASSERT_FALSE(alone.hash.empty());
  EXPECT_EQ(alone.hash, linked.hash);
  EXPECT_TRUE(alone.heights == linked.heights);
  EXPECT_EQ(g_terrain.render, nullptr);
  EXPECT_EQ(g_track.map_texture, 0u);
  ASSERT_GT(g_terrain.surface_count, 0);
  for (int k = 0; k < g_terrain.surface_count; ++k) {
    EXPECT_EQ(g_terrain.surfaces[k].texture, 0u) << k;
    EXPECT_EQ(g_terrain.surfaces[k].image, nullptr) << k;
  }
  EXPECT_EQ(texture_memory_bytes(), 0u);
  // A reset runs the hooks it has: none, and the track stays loaded.
  EXPECT_TRUE(reset_track("rabbithill", false, false));
  finish_track_reset();
  EXPECT_TRUE(track_loaded());
}
