// One window with a GL context for the drawing tests of this program (created
// on first use, kept until exit), probed like the program does at start-up.
#pragma once
#include <cstdint>
#include <vector>

struct Window;

// Null when no display is available; the tests then skip.
Window* gl_test_window();

#define REQUIRE_GL()                                              \
  do {                                                            \
    if (!gl_test_window()) GTEST_SKIP() << "no display for GL";   \
  } while (0)

// The back buffer's pixels (RGB, rows top to bottom) of the given size.
std::vector<uint8_t> read_back(int width, int height);

// Mean and spread of one channel over a pixel rectangle.
struct RegionStats {
  double mean[3];
  double deviation[3];
};
RegionStats region_stats(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1);
