/*
 * Gives the drawing tests one GL window and a way to read and measure what they draw.
 * gl_test_window makes the window on its first call, probes capabilities and builds the shader
 * programs the way start-up does. read_back copies the back buffer as RGB. region_stats turns a
 * rectangle of those pixels into a mean and a standard deviation for each channel.
 */
#include "gl_window.h"

#include <cmath>

#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/shaders.h"
#include "platform/window.h"

Window* gl_test_window() {
  static bool tried = false;
  static Window* window = nullptr;
  // The result is cached whether it is null or not, so a failed attempt is never retried and every
  // later test skips at once.
  if (tried) return window;
  tried = true;
  window = create_gl_window("ZQ test", 320, 240, 32 | window_fixed_size, 0, 24, 0, 0);
  if (window) {
    probe_gl(g_gl_caps);
    // Shaders count as active only when every program built and the probed capabilities allow
    // them.
    g_gl_caps.shaders_active = build_programs(g_programs) && shaders_allowed(g_gl_caps, true);
    init_gl_state(false);
  }
  return window;
}

std::vector<uint8_t> read_back(int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
  read_frame_rgb(width, height, pixels.data());
  return pixels;
}

RegionStats region_stats(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1) {
  RegionStats s = {};
  double sum[3] = {}, square[3] = {};
  double n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) {
        double v = rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
        sum[c] += v;
        square[c] += v * v;
      }
  for (int c = 0; c < 3 && n > 0; ++c) {
    s.mean[c] = sum[c] / n;
    // The variance is computed as mean of squares minus squared mean, floored at 0 so rounding
    // cannot give sqrt a negative; an empty rectangle leaves every value 0.
    s.deviation[c] = std::sqrt(std::fmax(square[c] / n - s.mean[c] * s.mean[c], 0.0));
  }
  return s;
}
