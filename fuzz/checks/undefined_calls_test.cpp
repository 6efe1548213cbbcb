// Faults only clang's checks see (a call through a function pointer of
// another type, pointer arithmetic that wraps), so these tests live in the
// clang fuzz build rather than the GCC test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/sort.h"
#include "data/image_files.h"

namespace {

struct Lap {
  int tics;
  int rider;
};

int by_tics(const Lap* a, const Lap* b) { return (a->tics > b->tics) - (a->tics < b->tics); }

TEST(ClangChecks, TypedComparatorsAreCalledThroughTheirOwnType) {
  std::vector<Lap> laps;
  for (int i = 0; i < 40; ++i) laps.push_back({(i * 7919) % 97, i});
  heap_sort(laps.data(), laps.size(), by_tics);
  EXPECT_TRUE(std::is_sorted(laps.begin(), laps.end(), [](const Lap& a, const Lap& b) { return a.tics < b.tics; }));
}

TEST(ClangChecks, PredictionLooksBackARowWithoutWrapping) {
  for (int channels : {3, 4}) {
    std::vector<uint8_t> pixels(size_t(4) * 3 * channels);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = uint8_t(k * 29);
    std::string bytes;
    ASSERT_TRUE(encode_j_image(4, 3, channels, pixels.data(), &bytes));
    Picture p;
    char reason[picture_reason_bytes];
    ASSERT_TRUE(read_picture_bytes(bytes.data(), bytes.size(), &p, nullptr, reason)) << reason;
    EXPECT_EQ(std::vector<uint8_t>(p.pixels, p.pixels + pixels.size()), pixels);
    free_picture(p);
  }
}

}  // namespace
