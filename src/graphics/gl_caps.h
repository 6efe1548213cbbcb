// OpenGL capabilities.
#pragma once

// Probes the context and logs GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS.
void init_gl_capabilities();
