// Flat boxes and text in drawable pixels (y downward) for the menus.
#pragma once

void begin_menu_drawing(int width, int height);
void end_menu_drawing();
void fill_menu_box(float x0, float y0, float x1, float y1, const float rgba[4]);
void outline_menu_box(float x0, float y0, float x1, float y1, const float rgba[4]);
// Text whose first line's top is at y, size pixels per line.
void draw_menu_text(float x, float y, float size, const float rgba[4], const char* text);
