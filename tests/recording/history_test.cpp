// History rings: insertion in tic order, the bracket of a displayed tic with
// its extrapolation limit, hiding, and replayed bikes following a record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/messages.h"
#include "recording/history.h"
#include "recording_fixture.h"

namespace {

StateRecord marked(int mark) {
  StateRecord r{};
  r.bytes[0] = uint8_t(mark);
  r.bytes[1] = uint8_t(mark >> 8);
  return r;
}

int mark_of(const StateRecord& r) { return r.bytes[0] | r.bytes[1] << 8; }

struct History : testing::Test {
  StateHistory h;
  void SetUp() override { clear_history(h); }
};

}  // namespace

TEST_F(History, KeepsTicOrderAndTheFirstRecordOfATic) {
  add_to_history(h, marked(1), 100);
  add_to_history(h, marked(2), 100);  // same tic: the first stays
  add_to_history(h, marked(3), 108);
  add_to_history(h, marked(4), 104);  // older than the newest: in between
  EXPECT_EQ(h.unwritten, 3);
  EXPECT_EQ(history_entry(h, 0).tic, 108);
  EXPECT_EQ(mark_of(history_entry(h, 0).record), 3);
  EXPECT_EQ(history_entry(h, 1).tic, 104);
  EXPECT_EQ(history_entry(h, 2).tic, 100);
  EXPECT_EQ(mark_of(history_entry(h, 2).record), 1);
  EXPECT_EQ(history_entry(h, 3).tic, -1);

  // Negative tics (-1 marks an empty entry) and tics beyond 2^30 are refused.
  add_to_history(h, marked(5), -1);
  add_to_history(h, marked(6), INT32_MAX);
  EXPECT_EQ(h.unwritten, 3);
  EXPECT_EQ(history_entry(h, 0).tic, 108);
}

TEST_F(History, AFullRingDropsItsOldest) {
  for (int k = 0; k < 200; ++k) add_to_history(h, marked(k), 4 * k);
  EXPECT_EQ(h.unwritten, 128);
  EXPECT_EQ(history_entry(h, 0).tic, 4 * 199);
  EXPECT_EQ(history_entry(h, 127).tic, 4 * 72);
  add_to_history(h, marked(999), 4 * 72 - 2);  // older than all it holds: nothing
  EXPECT_EQ(history_entry(h, 127).tic, 4 * 72);
  add_to_history(h, marked(998), 4 * 198 + 1);  // inserted, the oldest falls off
  EXPECT_EQ(history_entry(h, 1).tic, 4 * 198 + 1);
  EXPECT_EQ(history_entry(h, 127).tic, 4 * 73);
}

TEST_F(History, SlotsOutOfRangeAreReported) {
  clear_messages(g_messages);
  EXPECT_FALSE(add_state_to_history(160, marked(1), 4));
  EXPECT_EQ(last_message(), "add_state_to_history: slot out of range");
  EXPECT_FALSE(add_state_to_history(-1, marked(1), 4));
}

TEST_F(History, BracketsInterpolatesAndExtrapolatesAtMostHalfASecond) {
  ReplayedState s;
  EXPECT_FALSE(replay_state(h, 50, 6, s));  // nothing recorded: left as it stands
  add_to_history(h, marked(1), 996);
  add_to_history(h, marked(2), 1000);
  struct Case {
    int tic;
    double t;
    int previous, next, span;
  } cases[] = {
      {1100, 17, 1, 2, 4},  // (1064 - 996) / 4
      {1001, 1.25, 1, 2, 4},
      {998, 0.5, 1, 2, 4},
      {1000, 1, 1, 2, 4},
      {996, 0, 1, 1, 1},  // at or before the oldest: the oldest, unmoving
      {10, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(replay_state(h, c.tic, 6, s)) << c.tic;
    EXPECT_DOUBLE_EQ(s.t, c.t) << c.tic;
    EXPECT_EQ(mark_of(s.previous), c.previous) << c.tic;
    EXPECT_EQ(mark_of(s.next), c.next) << c.tic;
    EXPECT_EQ(s.span, c.span) << c.tic;
  }
  // A single record: shown as it is.
  clear_history(h);
  add_to_history(h, marked(7), 40);
  ASSERT_TRUE(replay_state(h, 400, 6, s));
  EXPECT_EQ(mark_of(s.current), 7);
  EXPECT_EQ(s.span, 1);
}

using Replay = RecordingFixture;

// A second bike replayed from the first one's history, 4 tics a sample,
// follows it and stays hidden where the record does not reach.
TEST_F(Replay, AReplayedBikeFollowsTheRecordedOne) {
  BikeState* ridden = place_bike(0, 60, 200);
  BikeState* ghost = place_bike(1, 90, 200, false);
  ASSERT_TRUE(ridden && ghost);
  EXPECT_TRUE(is_hidden(1, 0));
  EXPECT_FALSE(is_hidden(0, 0));
  EXPECT_TRUE(is_hidden(2, 0));
  double worst = 0;
  for (int tic = 0; tic < 600; ++tic) {
    if (tic % 4 == 0) {
      sample_local_riders(terrain, tic);
      g_histories[1] = g_histories[0];
    }
    // Shown 8 tics behind, so it always lies between two records.
    replay_riders(terrain, tic, 8, 6);
    run_tic(tic);
    if (tic < 100) continue;
    EXPECT_FALSE(is_hidden(1, tic));
    // Against where the ridden bike was 8 tics ago: the histories hold it.
    ReplayedState s;
    ASSERT_TRUE(replay_state(g_histories[0], tic - 8, 6, s));
    const dReal* p = dBodyGetPosition(ghost->bodies[body_frame]);
    StateValues v;
    decode_values(s.current, state_scale(terrain, type_of(*ghost)), nullptr, v);
    for (int k = 0; k < 3; ++k) worst = fmax(worst, fabs(p[k] - v.position[k]));
  }
  EXPECT_LT(worst, 0.01);
  // The replayed bike moved along with the ridden one and has its speed.
  const dReal* a = dBodyGetPosition(ridden->bodies[body_frame]);
  const dReal* b = dBodyGetPosition(ghost->bodies[body_frame]);
  EXPECT_LT(fabs(a[0] - b[0]) + fabs(a[2] - b[2]), 10);
  const dReal* va = dBodyGetLinearVel(ridden->bodies[body_frame]);
  const dReal* vb = dBodyGetLinearVel(ghost->bodies[body_frame]);
  EXPECT_GT(fabs(va[2]), 20);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(vb[k], va[k], 3);
  // More than a second past the newest record: hidden.
  EXPECT_TRUE(is_hidden(1, 600 + 200));
}
