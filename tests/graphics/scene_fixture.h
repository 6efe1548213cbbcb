// A small world drawn in the test window: rolling ground of three surfaces
// (generated pictures), the stock sky, and a camera over it; the terrain is
// set up the way the terrain load does for a chosen texture method.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "graphics/frame.h"
#include "stock_data.h"

struct Terrain;

struct SceneFixture : StockData {
  FrameView view{};
  void SetUp() override;
  void TearDown() override;

  // Builds the ground for a "Terrain Rendering Method" choice (0 ... 4) and
  // the dynamic-lighting switch. False when the method could not be set up.
  bool build(int render_method, bool dynamic_lighting);
  void release();
  // Draws a frame through the camera (twice, so textures are composed) and
  // reads it back at the window size.
  std::vector<uint8_t> draw(const Camera& camera);
  // A camera beyond a corner of the ground looking across it.
  Camera overview() const;
};

// Mean absolute difference per channel of two pictures.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Writes a picture as PPM when ZQ_TEST_PICTURES names a directory (for looking at it).
void keep_picture(const char* name, const std::vector<uint8_t>& rgb, int width, int height);
