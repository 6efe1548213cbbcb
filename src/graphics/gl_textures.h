// The GL side of textures: uploading a prepared picture with its mip chain,
// replacing its levels, deleting it. Only OpenGL 1.1 calls and enums.
#pragma once
#include <cstdint>

// Upload flags.
constexpr int texture_repeat_horizontal = 1;
constexpr int texture_repeat_vertical = 2;
constexpr int texture_compress = 4;
constexpr int texture_single_level = 8;

// Creates a texture from pixels holding the whole mip chain (level 0 only
// with texture_single_level). `bytes` receives the memory the levels took
// (for compressed textures the size the driver reports). 0 on failure.
unsigned gl_upload_picture(const uint8_t* pixels, int width, int height, int channels, int flags, int64_t* bytes);
// Replaces every level of a texture made from a picture of the same size.
void gl_replace_picture(unsigned id, const uint8_t* pixels, int width, int height, int channels);
void gl_delete_texture(unsigned id);
