// What the driver offers: the GL strings, the extension flags every drawing
// module consults, the entry points of the extensions, and the decisions
// derived from them once at start-up (shader programs, terrain method).
#pragma once

struct GlCaps {
  bool probed;  // probe_gl ran on a live context; without one nothing is drawn
  // The driver's strings ("NULL" when it returns none); valid while the
  // context lives.
  const char* vendor;
  const char* renderer;
  const char* version;
  const char* extensions;
  int version_major, version_minor;

  bool has_generate_mipmap;     // GL_SGIS_generate_mipmap
  bool has_framebuffer_object;  // GL_EXT_framebuffer_object with its entry points
  bool has_multitexture;        // GL_ARB_multitexture with its entry points
  bool has_fragment_shader;     // GL_ARB_fragment_shader
  bool has_vertex_shader;       // GL_ARB_vertex_shader (and the shader objects)
  int texture_units;            // only with multitexture
  bool can_compress;            // version major > 1

  bool shaders_active;   // all seven programs built and allowed
  bool terrain_shaders;  // shaders_active and a "Shaders/..." terrain method
};

extern GlCaps g_gl_caps;

// Whether name occurs in the blank-separated list as a whole word.
bool has_extension(const char* extensions, const char* name);
// "%d.%d" from the version text; 0.0 when it does not read.
void parse_gl_version(const char* version, int* major, int* minor);

// The extension flags of an extension string (no entry points involved).
void extension_flags(GlCaps& caps, const char* extensions);

// Whether the driver and the "Use Shader Programs" setting allow programs:
// multitexture with more than 3 units and both shader extensions.
bool shaders_allowed(const GlCaps& caps, bool use_shader_setting);

// Terrain texture generation modes.
enum TerrainMethod { terrain_method_upload = 1, terrain_method_copy = 2, terrain_method_direct = 3 };

// The "Terrain Rendering Method" choice (0 Software, 1 Hardware/Copy,
// 2 Hardware/Direct, 3 Shaders/Copy, 4 Shaders/Direct) as a generation mode.
int terrain_method_for_choice(int choice);
bool terrain_choice_uses_shaders(int choice);

// Reads the strings and extension flags of the current context, fetches the
// entry points of every extension present and logs the four strings.
void probe_gl(GlCaps& caps);

// Start-up: probe_gl, then the shader programs when allowed, and the flags
// derived from the settings. Later setting changes apply at the next start.
void init_gl_capabilities();
