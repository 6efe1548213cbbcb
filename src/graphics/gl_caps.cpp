#include "graphics/gl_caps.h"

#include <GL/gl.h>

#include <cstdio>

#include "platform/log.h"

GlCapabilities g_gl_caps = {0, 0, false};

static const char* gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void init_gl_capabilities() {
  log_printf("GL_VENDOR: %s\n", gl_text(GL_VENDOR));
  log_printf("GL_RENDERER: %s\n", gl_text(GL_RENDERER));
  log_printf("GL_VERSION: %s\n", gl_text(GL_VERSION));
  log_printf("GL_EXTENSIONS: %s\n", gl_text(GL_EXTENSIONS));
  g_gl_caps = {0, 0, false};
  if (sscanf(gl_text(GL_VERSION), "%d.%d", &g_gl_caps.version_major, &g_gl_caps.version_minor) != 2)
    g_gl_caps.version_major = g_gl_caps.version_minor = 0;
  g_gl_caps.can_compress = g_gl_caps.version_major > 1;
}
