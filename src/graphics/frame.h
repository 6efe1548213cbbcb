// Drawing one frame of the current view.
#pragma once
#include <cstdint>

#include "core/main_loop.h"

// The GL state set once after the context exists: clear colour, culling,
// byte-aligned pixel transfers, flat shading with --fugly.
void init_gl_state(bool flat_shading);
void draw_view(ViewMode view, int width, int height);
void finish_frame();
// Reads the frame as 8-bit RGB, rows from top to bottom.
void read_frame_rgb(int width, int height, uint8_t* pixels);
