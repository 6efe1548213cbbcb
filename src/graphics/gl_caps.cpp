#include "graphics/gl_caps.h"

#include <GL/gl.h>

#include "platform/log.h"

static const char* gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void init_gl_capabilities() {
  log_printf("GL_VENDOR: %s\n", gl_text(GL_VENDOR));
  log_printf("GL_RENDERER: %s\n", gl_text(GL_RENDERER));
  log_printf("GL_VERSION: %s\n", gl_text(GL_VERSION));
  log_printf("GL_EXTENSIONS: %s\n", gl_text(GL_EXTENSIONS));
}
