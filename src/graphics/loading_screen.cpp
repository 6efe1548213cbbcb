#include "graphics/loading_screen.h"

#include <GL/gl.h>

#include <cmath>

#include "base/start_options.h"
#include "graphics/text.h"

namespace {

unsigned g_title_texture = 0;

// Projection where the plane one unit in front of the camera spans
// -aspect ... aspect across and -1 ... 1 up: h, the half-height, is 1.
float set_plane_projection(int width, int height) {
  float aspect = height > 0 ? float(width) / float(height) : 1.0f;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-aspect, aspect, -1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  return aspect;
}

void quad(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

}  // namespace

void draw_loading_screen(int width, int height, unsigned title_texture, const char* text) {
  float aspect = set_plane_projection(width, height);
  // The black background is a clear rather than a quad: nothing is drawn
  // until there is a picture to draw.
  float clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  if (title_texture) {
    // 2:1, covering the screen: full width on wide windows, else full height.
    float half_w = aspect > 2 ? aspect : 2.0f;
    float half_h = half_w / 2;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, title_texture);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-half_w, -half_h);
    glTexCoord2f(1, 1);
    glVertex2f(half_w, -half_h);
    glTexCoord2f(1, 0);
    glVertex2f(half_w, half_h);
    glTexCoord2f(0, 0);
    glVertex2f(-half_w, half_h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
  }
  if (text && *text) {
    // The message in white, centred low on the screen.
    const float scale = 1.0f / 12;
    glPushMatrix();
    glTranslatef(0, -0.6f, 0);
    glScalef(scale, scale, 1);
    draw_centred_text(-aspect / scale, aspect / scale, 1, 1, 1, 1, text, true);
    glPopMatrix();
  }
  // The version text at the lower right corner.
  const float small = 1.0f / 16;
  glPushMatrix();
  glTranslatef(aspect - small * 0.5f, -1 + small * 0.5f, 0);
  glScalef(small, small, 1);
  glTranslatef(-text_width(program_version), 0, 0);
  draw_text(0.75f, 0.75f, 0.75f, 1, program_version, text_given_colour);
  glPopMatrix();
}

void draw_busy_indicator(int width, int height, uint32_t counter, double time, double seconds) {
  float aspect = set_plane_projection(width, height);
  const float h = 1.0f;
  glColor3f(0.25f, 0.25f, 0.25f);
  quad(-aspect, -h, aspect, h);

  glBegin(GL_TRIANGLE_FAN);
  glColor3f(0.5f, 0.5f, 0.5f);
  glVertex2f(0, 0);
  glColor3f(0.25f, 0.25f, 0.25f);
  for (int k = 0; k <= 16; ++k) {
    double a = k * 2 * M_PI / 16;
    glVertex2f(float(2 * h * cos(a)), float(2 * h * sin(a)));
  }
  glEnd();

  float f = float((seconds - 0.25) / 0.25);
  f = f < 0 ? 0 : (f > 1 ? 1 : f);
  int phase = int((time / 2 - floor(time / 2)) * 64);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int i = 0; i < 32; ++i) {
    float x = h - float(i) * h / 16;
    float s = ((phase + i) & 32) ? 0.0234375f : 0.017578125f;
    float grey = (counter >> i) & 1 ? 0.875f : 0.75f;
    glColor4f(0, 0, 0, 0.1f * f);
    quad(x - s * h, -s * h, x + s * h, s * h);
    float inner = 0.75f * s * h;
    glColor4f(grey, grey, grey, f);
    quad(x - inner, -inner, x + inner, inner);
  }
  glDisable(GL_BLEND);
}

void set_loading_title_texture(unsigned texture) { g_title_texture = texture; }

void draw_loading_progress(int width, int height, const char* text) {
  draw_loading_screen(width, height, g_title_texture, text);
}
