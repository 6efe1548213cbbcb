// Our own track as the generator writes it into the build's game folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "test_support.h"
#include "track/objects.h"
#include "track/surfaces.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

// One sample of the layout's centre line: s is the distance along it, x and z the position, and dx
// and dz the direction. Points to the side are taken as x − dz·off, z + dx·off.
struct Point {
  float s, x, z, dx, dz;
};

struct Layout {
  float length = 0, half_width = 0;
  std::vector<Point> points;
  std::vector<std::string> features;
};

// Every line is checked against each key, and lines with any other key are ignored. A feature line
// is recorded by its kind only, so the jump test reads the file again for the start and end of
// each feature.
Layout read_layout(const std::string& path) {
  Layout l;
  std::istringstream in(read_text_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "length") words >> l.length;
    if (key == "half_width") words >> l.half_width;
    if (key == "feature") {
      std::string kind;
      words >> kind;
      l.features.push_back(kind);
    }
    if (key == "point") {
      Point p;
      words >> p.s >> p.x >> p.z >> p.dx >> p.dz;
      l.points.push_back(p);
    }
  }
  return l;
}

struct Rabbithill : testing::Test {
  Layout layout;
  void SetUp() override {
    std::string root = make_scratch_dir("rabbithill");
    // The data search is pointed at a scratch folder and at the game folder, and the old settings
    // are kept so TearDown can restore them.
    saved_environment = point_data_search(root + "/xdg", game_dir());
    reset_data_directories();
    ASSERT_TRUE(scan_tracks());
    snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
    ASSERT_TRUE(load_track());
    layout = read_layout(game_dir() + "/rabbithill/layout");
    // More than 100 points, so the sampling tests below cover the whole loop.
    ASSERT_GT(layout.points.size(), 100u);
  }
  void TearDown() override {
    free_track();
    free_track_list();
    restore_data_search(saved_environment);
    reset_data_directories();
  }
  DataEnvironment saved_environment;
  // surface_at gives an index into the terrain's surface table, and the name is read from that
  // entry.
  const char* surface_name(float x, float z) { return g_terrain.surfaces[surface_at(g_terrain, x, z)].name; }
};

}  // namespace

TEST_F(Rabbithill, IsAListedMotocrossLoop) {
  EXPECT_STREQ(track_long_name("rabbithill"), "Rabbit Hill");
  EXPECT_GE(layout.length, 2000);
  EXPECT_LE(layout.length, 3500);
  for (const char* kind : {"start_gate", "tabletop", "double", "whoops", "berm"})
    EXPECT_NE(std::find(layout.features.begin(), layout.features.end(), kind), layout.features.end()) << kind;
  // A closed loop: the last point leads back to the first.
  const Point& a = layout.points.front();
  const Point& b = layout.points.back();
  EXPECT_LT(std::hypot(a.x - b.x, a.z - b.z), 5);
  EXPECT_TRUE(g_terrain.level == 9 || g_terrain.level == 10);
  EXPECT_GT(g_terrain.surface_count, 3);
}

TEST_F(Rabbithill, DirtOnTheRacingLineGrassOffIt) {
  int dirt = 0, grass = 0;
  for (const Point& p : layout.points) {
    // Every centre-line point must be on dirt. The two side points, half_width + 26 to each side,
    // count toward grass.
    dirt += strcmp(surface_name(p.x, p.z), "dirt") == 0;
    // Well beyond the track's edge, on either side.
    for (float side : {-1.0f, 1.0f}) {
      float off = side * (layout.half_width + 26);
      grass += strcmp(surface_name(p.x - p.dz * off, p.z + p.dx * off), "grass") == 0;
    }
  }
  EXPECT_EQ(dirt, int(layout.points.size()));
  // At least 95 % of the side samples must be grass, which allows for points where another part of
  // the loop passes nearby.
  EXPECT_GE(grass, int(layout.points.size() * 2 * 95 / 100));
  // Hard-pack and blends lie between the two.
  float edge = layout.half_width + 2;
  const Point& p = layout.points[layout.points.size() / 3];
  EXPECT_STRNE(surface_name(p.x - p.dz * edge, p.z + p.dx * edge), "dirt");
  EXPECT_STRNE(surface_name(p.x - p.dz * edge, p.z + p.dx * edge), "grass");
}

TEST_F(Rabbithill, JumpsRiseAboveTheTrackAround) {
  // Every tabletop and double stands at least 3 ft over the track 40 ft before it.
  std::istringstream in(read_text_file(game_dir() + "/rabbithill/layout"));
  std::string line;
  int jumps = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, kind;
    float start, end;
    // Only feature lines with a kind, a start and an end are considered.
    if (!(words >> key >> kind >> start >> end) || key != "feature") continue;
    if (kind != "tabletop" && kind != "double") continue;
    ++jumps;
    // Takes the height at the first point at or past s. Past the last point it returns 0.
    auto height_at = [&](float s) {
      for (const Point& p : layout.points)
        if (p.s >= s) return terrain_height(g_terrain, p.x, p.z);
      return 0.0f;
    };
    float top = -1e9f;
    // The top of the jump is the highest point, sampled every 2 ft from start to end.
    for (float s = start; s <= end; s += 2) top = std::max(top, height_at(s));
    EXPECT_GT(top - height_at(start - 40), 3) << line;
  }
  EXPECT_GE(jumps, 4);
}

TEST_F(Rabbithill, TimedWithAStartingGateAcrossTheStraight) {
  ASSERT_GT(checkpoint_count(), 10);
  // The first lap counts more checkpoints than the later laps.
  EXPECT_GT(first_lap_length(), normal_lap_length());
  // A piece per rider in a row, each a solid statue; 40 riders fit in rows
  // that stay on the track.
  ASSERT_GE(g_timing.piece_count, 8);
  for (int k = 0; k < g_timing.piece_count; ++k) {
    int s = g_timing.pieces[k].statue;
    ASSERT_GE(s, 0);
    EXPECT_STREQ(statue_shape(s), "@startgate.shp");
    EXPECT_NEAR(statue_at(s)->y, terrain_height(g_terrain, statue_at(s)->x, statue_at(s)->z), 1e-3);
  }
  for (int place = 0; place < 40; ++place) {
    float x, z, h;
    // Rider places 0 … 39 must all start on dirt.
    start_position(g_timing, place, g_terrain.extent, x, z, h);
    EXPECT_STREQ(surface_name(x, z), "dirt") << place;
  }
  // No checkpoint's half-disc reaches another stretch of the track.
  for (int c = 0; c < checkpoint_count(); ++c) {
    const Checkpoint& cp = g_timing.checkpoints[c];
    float s_at = 0, best = 1e9f;
    for (const Point& p : layout.points) {
      float d = std::hypot(p.x - cp.cx, p.z - cp.cz);
      if (d < best) best = d, s_at = p.s;
    }
    for (const Point& p : layout.points) {
      // The distance along the track wraps around the loop, so points near the start and near the
      // end count as close. Points within 120 ft of the checkpoint are skipped.
      float ds = std::fabs(p.s - s_at);
      ds = std::min(ds, layout.length - ds);
      if (ds < 120) continue;
      float dx = p.x - cp.cx, dz = p.z - cp.cz;
      // A point "reaches" the checkpoint when it lies within the radius plus half the track width
      // and is not more than half the width behind the checkpoint's facing direction.
      bool reaches = dx * dx + dz * dz <= (cp.r + layout.half_width) * (cp.r + layout.half_width) &&
                     dx * cp.nx + dz * cp.nz >= -layout.half_width;
      EXPECT_FALSE(reaches) << "checkpoint " << c << " reaches s=" << p.s;
    }
  }
  // Riding the centre line from the gate passes every gate in order.
  RiderTiming t = {};
  int clock = 0, laps = 0;
  for (int lap = 0; lap < 3; ++lap) {
    for (const Point& p : layout.points) {
      // The first pass starts 50 ft along, past the start gate.
      if (lap == 0 && p.s < 50) continue;
      // The clock starts at 1, so every recorded tic is above 0. A gate that is taken must be the
      // last one in the rider's sequence.
      int taken = timing_step(g_timing, t, p.x, p.z, ++clock);
      if (taken >= 0) {
        EXPECT_EQ(taken, t.position - 1);
      }
      laps = laps_completed(g_timing, t.position);
    }
  }
  // Three passes from the gate complete two laps.
  EXPECT_EQ(laps, 2);
  for (int k = 0; k < t.position; ++k) EXPECT_GT(timing_tic(t, k), 0) << k;
  free_rider_timing(t);
}
