// Drawing the loading screen and the busy indicator (GL quads in the plane
// one unit in front of the camera).
#pragma once
#include <cstdint>

// Black screen, the title picture as a 2:1 quad, the version text.
void draw_loading_screen(int width, int height, unsigned title_texture, const char* text);
// Grey screen with a shaded fan and a row of 32 squares showing the counter's
// bits; `seconds` is the time since the first draw, `time` the clock.
void draw_busy_indicator(int width, int height, uint32_t counter, double time, double seconds);

// The title picture drawn behind the loading messages (0: none).
void set_loading_title_texture(unsigned texture);
// The loading screen over the title picture set above.
void draw_loading_progress(int width, int height, const char* text);
