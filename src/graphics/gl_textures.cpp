/*
 * Uploads prepared pictures to GL textures, replaces their levels and deletes them. The source
 * buffer holds the whole mip chain packed level after level, and mip_level_offset gives each
 * level's start in it. gl_upload_picture sets wrapping, filtering and border colour from the flags
 * and the picture, optionally asks for a compressed format, and reports the bytes the levels took.
 * Pending GL errors are drained first, so the later error checks see only this upload.
 */
#include "graphics/gl_textures.h"

#include <GL/gl.h>

#include "data/pixels.h"
#include "graphics/gl_caps.h"

// Enums newer than OpenGL 1.1, defined here so the old headers do not matter.
constexpr GLenum clamp_to_edge = 0x812F;
constexpr GLenum compressed_rgb = 0x84ED;
constexpr GLenum compressed_rgba = 0x84EE;
constexpr GLenum compressed_image_size = 0x86A0;

static GLenum pixel_format(int channels) {
  switch (channels) {
    case 1: return GL_LUMINANCE;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    default: return GL_RGBA;
  }
}

unsigned gl_upload_picture(const uint8_t* pixels, int width, int height, int channels, int flags, int64_t* bytes) {
  if (bytes) *bytes = 0;
  // Rejects bad sizes and channel counts before any GL object is created, leaving *bytes at 0.
  if (!pixels || !picture_size_ok(width, height) || channels < 1 || channels > 4) return 0;
  // Clears errors left by earlier calls so that the edge-clamp probe and the out-of-memory check
  // see only errors raised here.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool repeat_s = flags & texture_repeat_horizontal, repeat_t = flags & texture_repeat_vertical;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
  // GL_CLAMP is set first, so a driver that rejects the newer edge-clamp enum keeps it. The error
  // that rejection raises marks the driver as old just below.
  if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp_to_edge);
  if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp_to_edge);
  // Drivers without edge clamping are old enough to want the cheapest filter.
  bool old_driver = glGetError() != GL_NO_ERROR;
  bool single = flags & texture_single_level;
  GLint minify = old_driver ? (single ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                            : (single ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  Picture view = {const_cast<uint8_t*>(pixels), width, height, channels, 1};
  float border[4];
  // The border colour comes from the picture itself, which matters where GL_CLAMP samples the
  // border.
  border_colour(view, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

  bool compress = (flags & texture_compress) && g_gl_caps.can_compress && (channels == 3 || channels == 4);
  // Without compression the channel count itself is passed as the internal format, as OpenGL 1.1
  // accepts 1 to 4.
  GLint internal = compress ? GLint(channels == 3 ? compressed_rgb : compressed_rgba) : channels;
  GLenum format = pixel_format(channels);
  int levels = single ? 1 : mip_level_count(width, height);
  int64_t total = 0;
  for (int k = 0; k < levels; ++k) {
    int w, h;
    mip_level_size(width, height, k, &w, &h);
    glTexImage2D(GL_TEXTURE_2D, k, internal, w, h, 0, format, GL_UNSIGNED_BYTE,
                 pixels + mip_level_offset(width, height, channels, k));
    // The uncompressed size is counted as w x h x channels; for compressed levels the driver's
    // reported size replaces it.
    GLint size = w * h * channels;
    if (compress) glGetTexLevelParameteriv(GL_TEXTURE_2D, k, compressed_image_size, &size);
    total += size;
  }
  // Out-of-memory is checked once, after all levels; on it the texture is deleted and 0 is
  // returned with *bytes still 0.
  if (glGetError() == GL_OUT_OF_MEMORY) {
    glDeleteTextures(1, &id);
    return 0;
  }
  if (bytes) *bytes = total;
  return id;
}

// Needs the same size and channel count as the upload, since every level of the packed chain is
// rewritten in place. The texture stays bound afterwards.
void gl_replace_picture(unsigned id, const uint8_t* pixels, int width, int height, int channels) {
  if (!id || !pixels) return;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLenum format = pixel_format(channels);
  int levels = mip_level_count(width, height);
  for (int k = 0; k < levels; ++k) {
    int w, h;
    mip_level_size(width, height, k, &w, &h);
    glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, w, h, format, GL_UNSIGNED_BYTE,
                    pixels + mip_level_offset(width, height, channels, k));
  }
}

void gl_delete_texture(unsigned id) {
  GLuint name = id;
  // Id 0 is ignored.
  if (name) glDeleteTextures(1, &name);
}
