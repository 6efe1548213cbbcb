/*
 * Probes the current GL context and records what it offers in g_gl_caps, with the extension entry
 * points in g_gl. probe_gl clears both, reads the four driver strings and turns the extension list
 * into flags. A flag stays set only when every entry point of its family loads.
 * init_gl_capabilities then builds the shader programs and derives shaders_active and
 * terrain_shaders from those flags and the settings. The string helpers and the choice mappings
 * make no GL calls.
 */
#include "graphics/gl_caps.h"

#include <cstdio>
#include <cstring>

#include "data/settings.h"
#include "graphics/gl_functions.h"
#include "graphics/shaders.h"
#include "platform/gl_proc.h"
#include "platform/log.h"

GlCaps g_gl_caps;
GlFunctions g_gl;

bool has_extension(const char* extensions, const char* name) {
  // A null list, a null name or an empty name counts as absent.
  if (!extensions || !name || !*name) return false;
  size_t length = strlen(name);
  // strstr also finds prefixes and suffixes of longer names, so each hit is kept only when it is
  // bounded by a blank or an end of the list. Searching for "GL_ARB_multitexture" skips a hit
  // inside "GL_ARB_multitexture_x" and goes on to a later whole-word entry.
  for (const char* p = extensions; (p = strstr(p, name)) != nullptr; p += length) {
    bool starts = p == extensions || p[-1] == ' ';
    bool ends = p[length] == 0 || p[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

void parse_gl_version(const char* version, int* major, int* minor) {
  *major = *minor = 0;
  // sscanf may already have stored a major before failing, so both are reset. "2.1 Mesa" gives
  // 2.1; the "NULL" placeholder gives 0.0.
  if (!version || sscanf(version, "%d.%d", major, minor) != 2) *major = *minor = 0;
}

void extension_flags(GlCaps& caps, const char* extensions) {
  caps.has_generate_mipmap = has_extension(extensions, "GL_SGIS_generate_mipmap");
  caps.has_framebuffer_object = has_extension(extensions, "GL_EXT_framebuffer_object");
  caps.has_multitexture = has_extension(extensions, "GL_ARB_multitexture");
  caps.has_fragment_shader = has_extension(extensions, "GL_ARB_fragment_shader");
  caps.has_vertex_shader = has_extension(extensions, "GL_ARB_vertex_shader");
}

bool shaders_allowed(const GlCaps& caps, bool use_shader_setting) {
  return use_shader_setting && caps.has_multitexture && caps.texture_units > 3 && caps.has_fragment_shader &&
         caps.has_vertex_shader;
}

int terrain_method_for_choice(int choice) {
  switch (choice) {
    // Copy and Direct choices map to the same mode with or without shaders. 0 and any out-of-range
    // value fall back to the software upload.
    case 1: case 3: return terrain_method_copy;
    case 2: case 4: return terrain_method_direct;
    default: return terrain_method_upload;
  }
}

bool terrain_choice_uses_shaders(int choice) { return choice == 3 || choice == 4; }

static const char* gl_text(GLenum name) {
  const GLubyte* text = glGetString(name);
  // A placeholder is used in place of a null string, so every caller can log and parse it without
  // null checks.
  return text ? reinterpret_cast<const char*>(text) : "NULL";
}

// Fetches every entry point of one family; false (all cleared) when any is
// missing, so a half-exported extension counts as absent.
#define ZQ_FETCH(name, type) ok = (g_gl.name = reinterpret_cast<type>(gl_proc_address("gl" #name))) && ok;
#define ZQ_CLEAR(name, type) g_gl.name = nullptr;

static bool fetch_multitexture() {
  bool ok = true;
  // Because ok sits to the right of &&, every entry point is still fetched after one fails; the
  // clear step then wipes the whole family.
  GL_MULTITEXTURE_FUNCTIONS(ZQ_FETCH)
  if (!ok) { GL_MULTITEXTURE_FUNCTIONS(ZQ_CLEAR) }
  return ok;
}

static bool fetch_framebuffer() {
  bool ok = true;
  GL_FRAMEBUFFER_FUNCTIONS(ZQ_FETCH)
  if (!ok) { GL_FRAMEBUFFER_FUNCTIONS(ZQ_CLEAR) }
  return ok;
}

static bool fetch_shader_objects() {
  bool ok = true;
  GL_SHADER_OBJECT_FUNCTIONS(ZQ_FETCH)
  GL_VERTEX_ATTRIB_FUNCTIONS(ZQ_FETCH)
  if (!ok) {
    GL_SHADER_OBJECT_FUNCTIONS(ZQ_CLEAR)
    GL_VERTEX_ATTRIB_FUNCTIONS(ZQ_CLEAR)
  }
  return ok;
}

#undef ZQ_FETCH
#undef ZQ_CLEAR

void probe_gl(GlCaps& caps) {
  // Both structures are cleared first, so flags and pointers from an earlier probe never survive a
  // reprobe.
  memset(&caps, 0, sizeof caps);
  memset(&g_gl, 0, sizeof g_gl);
  caps.probed = true;
  caps.vendor = gl_text(GL_VENDOR);
  caps.renderer = gl_text(GL_RENDERER);
  caps.version = gl_text(GL_VERSION);
  caps.extensions = gl_text(GL_EXTENSIONS);
  log_printf("GL_VENDOR: %s\n", caps.vendor);
  log_printf("GL_RENDERER: %s\n", caps.renderer);
  log_printf("GL_VERSION: %s\n", caps.version);
  log_printf("GL_EXTENSIONS: %s\n", caps.extensions);
  parse_gl_version(caps.version, &caps.version_major, &caps.version_minor);
  // can_compress depends only on the version number, not on an extension.
  caps.can_compress = caps.version_major > 1;

  extension_flags(caps, caps.extensions);
  if (caps.has_multitexture && !fetch_multitexture()) caps.has_multitexture = false;
  if (caps.has_framebuffer_object && !fetch_framebuffer()) caps.has_framebuffer_object = false;
  if ((caps.has_vertex_shader || caps.has_fragment_shader) && !fetch_shader_objects())
    caps.has_vertex_shader = caps.has_fragment_shader = false;
  // texture_units stays 0 without multitexture, and shaders_allowed then refuses programs.
  if (caps.has_multitexture) {
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    caps.texture_units = units;
    log_printf("%d texture units\n", caps.texture_units);
  }
}

void init_gl_capabilities() {
  probe_gl(g_gl_caps);
  bool built = false;
  // Programs are built only when both shader extensions survived the fetch. shaders_active also
  // needs the build to succeed and the setting to be chosen.
  if (g_gl_caps.has_vertex_shader && g_gl_caps.has_fragment_shader) built = build_programs(g_programs);
  g_gl_caps.shaders_active = built && shaders_allowed(g_gl_caps, g_settings.use_shader.chosen == 1);
  g_gl_caps.terrain_shaders =
      g_gl_caps.shaders_active && terrain_choice_uses_shaders(g_settings.render_texture.chosen);
}
