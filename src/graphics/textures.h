// Textures shared by name: every picture file is loaded once, prepared
// (data/pixels.h), uploaded (graphics/gl_textures.h) and kept in a table
// with the track generation that last asked for it, so a track change can
// delete what the new track no longer uses. Also the ".seq" animations with
// their composition canvases, "LINK" aliases, and CPU copies of pictures for
// the software terrain method and decals.
//
// Names go through the data search ("@" prefix). A leading "!" asks for full
// detail; "-hrepeat.", "-vrepeat." and "-repeat." in a name choose wrapping.
#pragma once
#include <cstdint>

#include "base/vector.h"
#include "data/pixels.h"
#include "graphics/gl_textures.h"

struct TextureEntry {
  unsigned id;     // GL texture name
  int generation;  // 0: made before the first track, never purged
  int64_t bytes;   // texture memory its upload took
  char* info;      // directive text, or none
  char* name;      // as requested, after alias replacement, without "!"
};

struct TextureAlias {
  char* name;
  char* target;
};

struct Animation {
  unsigned id;
  int order_length, frame_count, tics_per_step;
  bool loop, stopped;
  int shown;  // frame on the texture now
  int64_t start_tic;
  int* order;
  Picture* frames;  // prepared, with mip chains
  Picture canvas;   // composition canvas; no pixels until canvas_clear
};

struct CpuImage {
  char* name;
  Picture picture;  // with its mip chain
  int generation;
};

// The GL operations the tables use; tests put their own in.
struct TextureBackend {
  unsigned (*upload)(const uint8_t* pixels, int width, int height, int channels, int flags, int64_t* bytes);
  void (*replace)(unsigned id, const uint8_t* pixels, int width, int height, int channels);
  void (*remove)(unsigned id);
};

struct TextureTables {
  Vector<TextureEntry> textures;
  Vector<TextureAlias> aliases;
  Vector<Animation> animations;
  Vector<CpuImage> images;
  int generation;         // incremented at every track reload
  int64_t texture_bytes;  // texture memory of the current track (and of generated textures)
  TextureBackend backend;
};

extern TextureTables g_textures;

// The texture id for a name, loading it on first use; 0 on failure.
unsigned load_texture(const char* name);
// CPU pixels (level 0, its mip chain behind it) for a name; none on failure.
const uint8_t* load_image(const char* name, int* width, int* height, int* channels);

// The name or directive text of a loaded texture; none when unknown.
const char* texture_name(unsigned id);
const char* texture_info(unsigned id);
const char* image_name(const uint8_t* pixels);

// Uploads a prepared buffer with its mip chain (texture flags of
// gl_textures.h) and counts its memory; for generated textures.
unsigned upload_texture(const uint8_t* pixels, int width, int height, int channels, int flags);
void delete_uploaded_texture(unsigned id);

// A track reload starts: the generation advances and the memory count restarts.
void begin_texture_generation();
// all = false: deletes textures, images and animations the current track did
// not ask for; all = true: deletes everything and frees the tables.
void purge_textures(bool all);

// Once per drawn frame: shows each running animation's frame for the tic.
void animate_textures(int64_t tic);
void start_animation(unsigned id, int64_t tic);
void stop_animation(unsigned id);
// The composition canvas of an animation (script host).
void canvas_clear(unsigned id);
void canvas_paste(unsigned id, int frame, double x, double y, double source_x, double source_y, double width,
                  double height);
void canvas_upload(unsigned id);

// Picture choices: ("none", "default") first, then each indexed ".png" whose
// file name starts with the prefix (not "_norm.png" or "_spec.png"), as
// ("@" + path, the name between the prefix and ".png"). Strings are interned.
struct TextureVariants {
  Vector<const char*> paths;  // paths[0] is none
  Vector<const char*> names;
};
void list_texture_variants(const char* prefix, TextureVariants* variants);
void free_texture_variants(TextureVariants* variants);
