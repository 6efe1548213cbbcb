// The robot lines the generator ships for "rabbithill", read as the game
// reads them: the segment split of the track's timing gates, the lean's sign
// against the layout's turns, lines that join from segment to segment (the
// lap's wrap included), and faster lines for higher skill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "race/robot_lines.h"
#include "test_support.h"
#include "track/timing_gates.h"

namespace {

const char* const skill_files[3] = {"lines_novice", "lines_amateur", "lines_expert"};

struct Point {
  float x, y, z, speed, lean;
};

struct FileLine {
  int own_time;
  std::vector<Point> points;
};

struct LinesFile {
  int segments = -1;
  std::vector<std::vector<FileLine>> lines;
};

// A plain reading of the text, independent of the game's reader.
LinesFile parse(const std::string& text) {
  LinesFile f;
  const char* p = text.c_str();
  int n = 0, used = 0;
  if (sscanf(p, "ct03 %d\n%n", &f.segments, &used) != 1) return f;
  p += used;
  f.lines.resize(size_t(f.segments));
  for (int s = 0; s < f.segments; ++s) {
    if (sscanf(p, "%d\n%n", &n, &used) != 1) return {};
    p += used;
    for (int k = 0; k < n; ++k) {
      int h[9];
      if (sscanf(p, "%d %d %d %d %d %d %d %d %d\n%n", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7], &h[8],
                 &used) != 9)
        return {};
      p += used;
      FileLine line;
      line.own_time = h[1];
      for (int i = 0; i < h[0]; ++i) {
        Point q;
        if (sscanf(p, "[%f %f %f] %f %f\n%n", &q.x, &q.y, &q.z, &q.speed, &q.lean, &used) != 5) return {};
        p += used;
        line.points.push_back(q);
      }
      f.lines[size_t(s)].push_back(line);
    }
  }
  return f;
}

struct CentrePoint {
  float s, x, z, dx, dz, curvature;
};

std::vector<CentrePoint> read_layout(const std::string& text) {
  std::vector<CentrePoint> points;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    CentrePoint c;
    if (sscanf(text.c_str() + at, "point %f %f %f %f %f %f", &c.s, &c.x, &c.z, &c.dx, &c.dz, &c.curvature) == 6)
      points.push_back(c);
    at = end + 1;
  }
  return points;
}

const CentrePoint& nearest(const std::vector<CentrePoint>& layout, float x, float z) {
  size_t best = 0;
  float d = 1e30f;
  for (size_t k = 0; k < layout.size(); ++k) {
    float e = (layout[k].x - x) * (layout[k].x - x) + (layout[k].z - z) * (layout[k].z - z);
    if (e < d) d = e, best = k;
  }
  return layout[best];
}

// Distance in the horizontal plane from p to the segment a-b.
float to_segment(float px, float pz, const Point& a, const Point& b) {
  float ux = b.x - a.x, uz = b.z - a.z, l2 = ux * ux + uz * uz;
  float t = l2 > 0 ? ((px - a.x) * ux + (pz - a.z) * uz) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return hypotf(a.x + ux * t - px, a.z + uz * t - pz);
}

// The shape the generator plans; a build that refines the lines by riding
// them ships what the robots rode instead, with more lines at the grid and
// ends wherever a lap crossed the gate.
#define SKIP_IF_REFINED()                                                      \
  if (ZQ_TEST_LINES_REFINED) GTEST_SKIP() << "this build ships lines refined by riding"

struct ShippedLines : testing::Test {
  std::unique_ptr<TimingGates> gates = std::make_unique<TimingGates>();
  std::vector<CentrePoint> layout;
  LinesFile files[3];
  std::string texts[3];

  void SetUp() override {
    std::string dir = game_dir() + "/rabbithill/";
    std::string g = read_text_file(dir + "timing_gates");
    parse_timing_gates(*gates, g.data(), g.size(), false);
    ASSERT_GT(gates->checkpoint_count, 0);
    layout = read_layout(read_text_file(dir + "layout"));
    ASSERT_GT(layout.size(), 100u);
    for (int k = 0; k < 3; ++k) {
      texts[k] = read_text_file(dir + skill_files[k]);
      files[k] = parse(texts[k]);
    }
  }
  int segments() const { return gates->first_lap_segments + gates->normal_lap_segments; }
  // The segment that follows: the next one, the normal lap's first after the
  // first lap and after the normal lap's last.
  int next_segment(int s) const { return s + 1 < segments() ? s + 1 : gates->first_lap_segments; }
};

TEST_F(ShippedLines, EverySkillCoversEverySegmentOfTheGatesWithSeveralChoices) {
  SKIP_IF_REFINED();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(skill_files[k]);
    ASSERT_EQ(files[k].segments, segments());
    ASSERT_EQ(int(files[k].lines.size()), segments());
    for (int s = 0; s < segments(); ++s) {
      const auto& lines = files[k].lines[size_t(s)];
      EXPECT_GE(lines.size(), 3u) << "segment " << s;
      EXPECT_LT(lines.size(), size_t(prune_line_limit)) << "segment " << s;  // nothing pruned away
      for (const FileLine& line : lines) {
        EXPECT_GE(line.points.size(), size_t(min_line_points));
        EXPECT_GT(line.own_time, 0);
        EXPECT_LT(line.own_time, line_time_unknown);
      }
    }
  }
}

TEST_F(ShippedLines, TheFirstSegmentStartsFromEveryGridPlaceAtRest) {
  SKIP_IF_REFINED();
  for (int k = 0; k < 3; ++k) {
    const auto& grid = files[k].lines[0];
    for (int place = 0; place < 40; ++place) {
      float x, z, h;
      start_position(*gates, place, 1024, x, z, h);
      float best = 1e30f;
      for (const FileLine& line : grid) {
        const Point& p = line.points[0];
        if (fabsf(p.speed) < 0.5f) best = fminf(best, hypotf(p.x - x, p.z - z));
      }
      // The chassis stands a few feet behind the bike's grid mark.
      EXPECT_LT(best, 6.0f) << skill_files[k] << " place " << place;
    }
  }
}

// Lean is positive leaning left, left being the horizontal side opposite
// forward x up. In a turn the rider leans to the side the track bends to.
TEST_F(ShippedLines, LeanLeansIntoTheLayoutsTurns) {
  SKIP_IF_REFINED();
  for (int k = 0; k < 3; ++k) {
    int checked = 0;
    for (const auto& segment : files[k].lines)
      for (const FileLine& line : segment)
        for (size_t i = 1; i + 1 < line.points.size(); ++i) {
          const Point& p = line.points[i];
          if (p.speed < 10 || fabsf(p.lean) < 0.1f) continue;
          const CentrePoint& c = nearest(layout, p.x, p.z);
          // Where the centre line heads a few feet on, against the rider's left.
          const CentrePoint& ahead = nearest(layout, c.x + c.dx * 6, c.z + c.dz * 6);
          float fx = c.dx, fz = c.dz;
          float left_x = fz, left_z = -fx;  // -(forward x up) with up = +y
          float bend = (ahead.dx - c.dx) * left_x + (ahead.dz - c.dz) * left_z;
          if (fabsf(bend) < 0.02f) continue;  // not in a turn here
          EXPECT_EQ(p.lean > 0, bend > 0) << skill_files[k] << " at " << p.x << " " << p.z;
          ++checked;
        }
    EXPECT_GT(checked, 50) << skill_files[k];
  }
}

// A line's end, carried one point beyond its last three, lies within 2.5 ft of the opening of a
// line of the next segment that starts no more than 15 ft/s slower.
TEST_F(ShippedLines, EveryLineEndMeetsALineOfTheNextSegment) {
  SKIP_IF_REFINED();
  for (int k = 0; k < 3; ++k)
    for (int s = 0; s < segments(); ++s) {
      const auto& next = files[k].lines[size_t(next_segment(s))];
      for (const FileLine& line : files[k].lines[size_t(s)]) {
        size_t n = line.points.size();
        // The parabola through the last three points, one point on.
        const Point &a = line.points[n - 3], &b = line.points[n - 2], &c = line.points[n - 1];
        float ex = 3 * (c.x - b.x) + a.x, ez = 3 * (c.z - b.z) + a.z;
        bool met = false;
        for (const FileLine& other : next) {
          float d = fminf(to_segment(ex, ez, other.points[0], other.points[1]),
                          to_segment(ex, ez, other.points[1], other.points[2]));
          if (d <= 2.5f && fabsf(other.points[0].speed) >= fabsf(c.speed) - 15) met = true;
        }
        EXPECT_TRUE(met) << skill_files[k] << " segment " << s << " ends at " << c.x << " " << c.z;
      }
    }
}

TEST_F(ShippedLines, HigherSkillRidesTheLapFaster) {
  int lap[3] = {};
  for (int k = 0; k < 3; ++k)
    for (int s = gates->first_lap_segments; s < segments(); ++s) {
      int best = line_time_unknown;
      for (const FileLine& line : files[k].lines[size_t(s)]) best = std::min(best, line.own_time);
      lap[k] += best;
    }
  EXPECT_GT(lap[0], lap[1]);
  EXPECT_GT(lap[1], lap[2]);
}

TEST_F(ShippedLines, JumpsAreMarkedAirborne) {
  for (int k = 0; k < 3; ++k) {
    int airborne = 0;
    for (int s = gates->first_lap_segments; s < segments(); ++s)
      for (const Point& p : files[k].lines[size_t(s)][0].points) airborne += p.speed < 0;
    EXPECT_GT(airborne, 3) << skill_files[k];
  }
}

TEST_F(ShippedLines, TheGamesReaderTakesThemWithoutAMessage) {
  for (int k = 0; k < 3; ++k) {
    allocate_line_tables(gates->first_lap_segments, gates->normal_lap_segments);
    int before = g_messages.write_position;
    EXPECT_TRUE(read_lines_from_bytes(texts[k].data(), texts[k].size())) << skill_files[k];
    EXPECT_EQ(g_messages.write_position, before) << skill_files[k];
    int stored = 0;
    for (int s = 0; s < segments(); ++s) {
      RobotLine* lines = segment_lines(s);
      ASSERT_NE(lines, nullptr);
      for (int i = 0; i < lines_per_segment; ++i) stored += lines[i].point_count > 0;
    }
    int shipped = 0;
    for (const auto& segment : files[k].lines) shipped += int(segment.size());
    EXPECT_EQ(stored, shipped) << skill_files[k];
    free_robot_lines();
  }
}

}  // namespace
