// The worker pool runs every item of every job exactly once, whatever its
// width, and jobs that follow each other closely never mix their items.
#include <gtest/gtest.h>

#include <vector>

#include "platform/workers.h"

namespace {

struct Tally {
  std::vector<int> runs;
};

void count_item(void* context, int item) {
  Tally& t = *static_cast<Tally*>(context);
  t.runs[size_t(item)] += 1;
}

}  // namespace

TEST(Workers, EveryItemRunsOnceForAnyWidthAndJobSize) {
  EXPECT_GE(machine_cores(), 1);
  for (int width : {1, 2, 3, 8}) {
    EXPECT_EQ(set_worker_count(width), width);
    EXPECT_EQ(worker_count(), width);
    for (int items : {0, 1, 2, 7, 160, 1000}) {
      // Many short jobs in a row: a helper waking late must not take an item of the next one.
      for (int repeat = 0; repeat < 200; ++repeat) {
        Tally t{std::vector<int>(size_t(items), 0)};
        run_parallel(items, count_item, &t);
        for (int k = 0; k < items; ++k) ASSERT_EQ(t.runs[size_t(k)], 1) << width << " wide, item " << k << " of " << items;
      }
    }
  }
  stop_workers();
  EXPECT_EQ(worker_count(), 1);
  EXPECT_EQ(set_worker_count(0), 1);  // below one is one
}
