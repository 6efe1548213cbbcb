#include "graphics/frame.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

void init_gl_state(bool flat_shading) {
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (flat_shading) glShadeModel(GL_FLAT);
}

void draw_view(ViewMode, int width, int height) {
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void finish_frame() { glFinish(); }

void read_frame_rgb(int width, int height, uint8_t* pixels) {
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  // GL's rows run bottom to top.
  size_t row = size_t(width) * 3;
  std::vector<uint8_t> swap(row);
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = pixels + row * size_t(y);
    uint8_t* b = pixels + row * size_t(height - 1 - y);
    memcpy(swap.data(), a, row);
    memcpy(a, b, row);
    memcpy(b, swap.data(), row);
  }
}
