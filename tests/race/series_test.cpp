// Points series files and their standings: the sample series, events and
// standings written back, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "race/results.h"
#include "race/series.h"
#include "race_fixture.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/track.h"

namespace {

// Each event's points line: 80 values, 3, 2 and 1 for the first three places and 0 for every place
// after, separated by spaces and ended by a line feed.
std::string points_lines() {
  std::string p;
  for (int k = 0; k < 80; ++k) p += std::to_string(k < 3 ? 3 - k : 0) + " ";
  return p + "\n";
}

// A two-robot series with the given events (each a meeting of its own).
std::string series_text(int riders, int events, const char* track = "rabbithill") {
  // Layout read by parse_series: quoted name, rider count and skill word; a line of robot numbers
  // from 4 upward; the event count; then per event a quoted name, the track, minutes 0 and laps 2,
  // and a points line. A negative rider count writes no robot numbers at all.
  std::string s = "\"Test Series\" " + std::to_string(riders) + " Novice\n";
  for (int r = 0; r < riders; ++r) s += std::to_string(r + 4) + " ";
  s += '\n';
  s += std::to_string(events);
  s += '\n';
  for (int e = 0; e < events; ++e) s += "\"Event " + std::to_string(e) + "\" " + track + " 0 2\n" + points_lines();
  return s;
}

}  // namespace

using SeriesFiles = RaceFixture;

// The data folder's one series; an event's track is an index into g_tracks.dirs, not a name.
TEST_F(SeriesFiles, TheSampleSeriesLoads) {
  load_series();
  ASSERT_EQ(g_series.count, 1);
  const Series& s = g_series.data[0];
  EXPECT_STREQ(s.name, "Rabbit Hill Cup");
  EXPECT_EQ(s.rider_count, 9);
  EXPECT_EQ(s.skill, 1);
  EXPECT_EQ(s.event_count, 5);
  EXPECT_EQ(s.completed, 0);
  EXPECT_STREQ(g_tracks.dirs.data[s.events[0].track], "rabbithill");
  EXPECT_EQ(s.events[4].minutes, 10);
  EXPECT_EQ(s.events[0].race_points[0], 25);
  EXPECT_NE(s.events[1].meeting_points[0], 0);
}

// Each text is parsed into a zeroed record. A refused file must also have written a message, seen
// as g_messages.write_position moving. The 39 and 40 robot cases show that 39 is accepted and 40
// refused.
TEST_F(SeriesFiles, HostileSeriesFilesAreRefusedWithAMessage) {
  // Declares five events but supplies one, so the parse runs out of events.
  std::string big = "\"x\" 2 Expert\n1 2\n5\n\"e\" rabbithill 99999999 2147483647\n" + points_lines();
  struct Case {
    const char* what;
    std::string text;
    bool usable;
  } cases[] = {
      {"negative rider count", series_text(-1, 1), false},
      {"40 robots", series_text(40, 1), false},
      {"a missing robot number", "\"x\" 3 Expert\n1 2\n", false},
      {"too many events", series_text(2, 1001), false},
      {"negative event count", "\"x\" 1 Expert\n1\n-3\n", false},
      {"an unknown track", series_text(2, 1, "nowhere"), false},
      {"events missing", big, false},
      {"empty", "", false},
      {"an unterminated name", "\"x", false},
      {"39 robots", series_text(39, 2), true},
      {"no robots", series_text(0, 1), true},
  };
  for (const Case& c : cases) {
    Series s = {};
    int messages = g_messages.write_position;
    bool ok = parse_series(s, c.text.data(), c.text.size(), "test.series", g_tracks);
    EXPECT_EQ(ok, c.usable) << c.what;
    if (!c.usable) {
      EXPECT_NE(g_messages.write_position, messages) << c.what;
    }
    // Refused parses are freed too, so free_series_record has to cope with a partly filled record.
    free_series_record(s);
  }
  // Minutes and laps are clamped to a day and 9999 laps.
  std::string one = "\"x\" 0 Expert\n\n1\n\"e\" rabbithill 99999999 2147483647\n" + points_lines();
  // Zero riders with an empty robot line. Minutes 99999999 become 1440, a day, and laps of INT_MAX
  // become 9999.
  Series s = {};
  ASSERT_TRUE(parse_series(s, one.data(), one.size(), "test.series", g_tracks));
  EXPECT_EQ(s.events[0].minutes, 1440);
  EXPECT_EQ(s.events[0].laps, 9999);
  free_series_record(s);
}

// With two robots each row has three positions, 1 to 3, the user counting as in the lineup test
// below. Only full rows complete an event: "1 2 3 / 3 2" completes one event. A refused file
// leaves completed at 0 even when its first row was good, as in the INT_MIN case.
TEST_F(SeriesFiles, HostileStandingsAreRefusedAndShortRowsLeaveEventsOpen) {
  std::string text = series_text(2, 3);
  struct Case {
    const char* what;
    std::string standings;
    bool usable;
    int completed;
  } cases[] = {
      {"two rows", "1 2 3\n3 2 1\n", true, 2},
      {"a short last row", "1 2 3\n3 2\n", true, 1},
      {"a position of 0", "0 2 3\n", false, 0},
      {"a position beyond the riders", "1 2 4\n", false, 0},
      {"more rows than events", "1 2 3\n1 2 3\n1 2 3\n1 2 3\n", false, 0},
      {"words", "1 two 3\n", false, 0},
      {"a huge number", "99999999999 1 2\n", false, 0},
      {"the most negative number", "1 2 3\n-2147483648 1 2\n", false, 0},
      {"a number beyond the most negative", "-99999999999 1 2\n", false, 0},
  };
  for (const Case& c : cases) {
    Series s = {};
    // The series is parsed afresh for each case, so completed starts at 0 before the standings are
    // read.
    ASSERT_TRUE(parse_series(s, text.data(), text.size(), "test.series", g_tracks));
    EXPECT_EQ(parse_standings(s, c.standings.data(), c.standings.size()), c.usable) << c.what;
    EXPECT_EQ(s.completed, c.completed) << c.what;
    free_series_record(s);
  }
}

TEST_F(SeriesFiles, AnEventIsRecordedAndTheNextLineupFollowsIt) {
  load_series();
  ASSERT_EQ(g_series.count, 1);
  // Series 0's first event: slots 0 to 8 get the nine robots and slot 9 the user; the 3 laps come
  // from the sample series.
  ASSERT_TRUE(enter_next_event(0));
  Series& s = g_series.data[0];
  // First event: robots in series order, then the user.
  for (int r = 0; r < 9; ++r) EXPECT_EQ(g_race.kind[r], rider_robot) << r;
  EXPECT_EQ(g_race.kind[9], rider_human);
  EXPECT_EQ(g_race.race_laps, 3);
  // The race is left early: robots in running order, the unfinished user last.
  enter_series_result();
  ASSERT_EQ(s.completed, 1);
  int seen[10] = {};
  // Counting the values shows that each robot index 0 to 8 appears exactly once in the first nine
  // entries without fixing their order, and entry 9 holds the user.
  for (int r = 0; r < 10; ++r) ++seen[s.events[0].finish[r]];
  for (int p = 0; p < 9; ++p) EXPECT_EQ(seen[p], 1) << p;
  EXPECT_EQ(s.events[0].finish[9], 9);
  // Written through to the standings file, read back the same.
  std::string standings = read_text_file(home + "/ZQ Simulator/rabbithill_cup.series_standings");
  // One completed event gives one line.
  EXPECT_EQ(std::count(standings.begin(), standings.end(), '\n'), 1);
  // The next event seats the last rider (the user) at the first pick, gate 6.
  ASSERT_TRUE(enter_next_event(0));
  EXPECT_EQ(g_race.kind[6], rider_human);
}
