/*
 * Draws flat boxes, outlines and text for the menus in pixel coordinates with y measured down from
 * the top, over a GL orthographic projection whose y runs up. begin_menu_drawing must come first:
 * it stores the drawable height that every other call uses to flip y, and it sets blending and the
 * fixed program. end_menu_drawing turns depth testing and culling back on.
 */
#include "graphics/menu_drawing.h"

#include <GL/gl.h>

#include "graphics/shaders.h"
#include "graphics/text.h"

// Height from the last begin_menu_drawing call; it is zero before the first call.
static float g_height;

void begin_menu_drawing(int width, int height) {
  g_height = float(height);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  use_program(program_fixed);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void end_menu_drawing() {
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
}

void fill_menu_box(float x0, float y0, float x1, float y1, const float c[4]) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(c[0], c[1], c[2], c[3]);
  glBegin(GL_QUADS);
  glVertex2f(x0, g_height - y1);
  glVertex2f(x1, g_height - y1);
  glVertex2f(x1, g_height - y0);
  glVertex2f(x0, g_height - y0);
  glEnd();
}

void outline_menu_box(float x0, float y0, float x1, float y1, const float c[4]) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(c[0], c[1], c[2], c[3]);
  glBegin(GL_LINE_LOOP);
  // The half-pixel inset puts the lines on pixel centres, so a one-pixel outline falls inside the
  // box's edges.
  glVertex2f(x0 + 0.5f, g_height - y1 + 0.5f);
  glVertex2f(x1 - 0.5f, g_height - y1 + 0.5f);
  glVertex2f(x1 - 0.5f, g_height - y0 - 0.5f);
  glVertex2f(x0 + 0.5f, g_height - y0 - 0.5f);
  glEnd();
}

void draw_menu_text(float x, float y, float size, const float c[4], const char* text) {
  glPushMatrix();
  // The origin is set one line below y (y flipped), and scaling by size makes the unit-high text
  // line size pixels tall with its top at y.
  glTranslatef(x, g_height - y - size, 0);
  glScalef(size, size, 1);
  draw_text(c[0], c[1], c[2], c[3], text, text_given_colour | text_no_escapes);
  glPopMatrix();
}
