// OpenGL capabilities.
#pragma once

// What the driver offers, filled once after the context exists.
struct GlCapabilities {
  int version_major, version_minor;  // 0.0 when the driver gives no version
  bool can_compress;                 // compressed texture upload (version 2 and later)
};

extern GlCapabilities g_gl_caps;

// Probes the context and logs GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS.
void init_gl_capabilities();
