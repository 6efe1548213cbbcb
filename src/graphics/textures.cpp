/*
 * Loads picture files by name into GPU textures or CPU images and caches each in the global
 * tables, so a repeated request returns the same id or pixels. A request first strips "!", then
 * follows the alias table, then the cache, and only then opens the file, whose head word chooses
 * an animation, a LINK or a plain picture. Each cached entry carries the generation that last
 * asked for it: begin_texture_generation advances the generation, and purge_textures(false) then
 * drops older entries and any animation whose texture entry has gone. Every GL call goes through
 * g_textures.backend.
 */
#include "graphics/textures.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "base/intern.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/image_files.h"
#include "platform/log.h"

// The generation starts at 0, so anything loaded before the first begin_texture_generation keeps
// generation 0 and stale() never purges it.
TextureTables g_textures = {{}, {}, {}, {}, 0, 0, {gl_upload_picture, gl_replace_picture, gl_delete_texture}};

// Animation frames are cut down to this many texels, but never below the floor.
constexpr int64_t animation_frame_texels = 65536;
// This is the floor for animation frames in prepare_frame and for images in reduce_detail_to.
constexpr int64_t image_min_texels = 16384;
// Alias files may point at alias files; a loop or a long chain ends here.
constexpr int max_link_depth = 8;

// Allocation goes through allocate_or_die, so the result is never null; its owner frees it with
// release.
static char* copy_text(const char* text) {
  size_t length = strlen(text);
  auto* copy = static_cast<char*>(allocate_or_die(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

// A null info means no directives. A directive counts wherever it appears as a substring.
static bool has(const char* info, const char* directive) { return info && strstr(info, directive); }

// "-repeat." is checked first and sets both axes. "-hrepeat." does not contain "-repeat.", because
// 'h' sits before "repeat". So "grass-hrepeat.png" gives only texture_repeat_horizontal.
static int wrap_flags(const char* name) {
  if (strstr(name, "-repeat.")) return texture_repeat_horizontal | texture_repeat_vertical;
  int flags = 0;
  if (strstr(name, "-hrepeat.")) flags |= texture_repeat_horizontal;
  if (strstr(name, "-vrepeat.")) flags |= texture_repeat_vertical;
  return flags;
}

// ---- Aliases ----

static const char* alias_target(const char* name) {
  // This is an exact, case-sensitive linear search. A null result means the name is not an alias.
  for (int i = 0; i < g_textures.aliases.count; ++i)
    if (!strcmp(g_textures.aliases.data[i].name, name)) return g_textures.aliases.data[i].target;
  return nullptr;
}

static void set_alias(const char* name, const char* target) {
  for (int i = 0; i < g_textures.aliases.count; ++i) {
    TextureAlias& a = g_textures.aliases.data[i];
    if (strcmp(a.name, name)) continue;
    char* copy = copy_text(target);  // the target may be the old text itself
    release(a.target);
    a.target = copy;
    return;
  }
  // A new alias owns copies of both strings. Only purge_textures(true) frees them.
  TextureAlias alias = {copy_text(name), copy_text(target)};
  if (!vector_append(g_textures.aliases, alias)) fatal_out_of_memory();
}

// "@" + the target of an alias file, keeping a leading "!" in front.
static std::string linked_name(const char* target) {
  // "!foo.png" becomes "!@foo.png", "@bar.png" stays "@bar.png", and "baz.png" becomes "@baz.png".
  bool full = target[0] == '!';
  const char* rest = target + full;
  return std::string(full ? "!" : "") + (rest[0] == '@' ? "" : "@") + rest;
}

// ---- Table lookups ----

template <typename T>
static T* find_named(Vector<T>& table, const char* name) {
  // The whole table is searched for an exact match before any case-insensitive match, so an exact
  // entry wins even when a differently cased one comes earlier. The returned pointer points into
  // the vector, and a later append can invalidate it.
  for (int i = 0; i < table.count; ++i)
    if (!strcmp(table.data[i].name, name)) return &table.data[i];
  for (int i = 0; i < table.count; ++i)
    if (!strcasecmp(table.data[i].name, name)) {
      show_messagef("Warning: case mismatch on '%.900s'", name);
      return &table.data[i];
    }
  return nullptr;
}

// Id 0 stops the loop at once, so it never matches an entry.
static TextureEntry* entry_for_id(unsigned id) {
  for (int i = 0; id && i < g_textures.textures.count; ++i)
    if (g_textures.textures.data[i].id == id) return &g_textures.textures.data[i];
  return nullptr;
}

static Animation* animation_for_id(unsigned id) {
  for (int i = 0; id && i < g_textures.animations.count; ++i)
    if (g_textures.animations.data[i].id == id) return &g_textures.animations.data[i];
  return nullptr;
}

// An entry last used by an older generation moves to the current one, and its bytes are added
// back, because begin_texture_generation reset texture_bytes. An entry already current is not
// counted twice, and generation 0 entries stay at 0.
static unsigned reuse(TextureEntry& entry) {
  if (entry.generation != 0 && entry.generation != g_textures.generation) {
    entry.generation = g_textures.generation;
    g_textures.texture_bytes += entry.bytes;
  }
  return entry.id;
}

// The entry takes ownership of info; the name is copied.
static void record_texture(unsigned id, int64_t bytes, char* info, const char* name) {
  TextureEntry entry = {id, g_textures.generation, bytes, info, copy_text(name)};
  if (!vector_append(g_textures.textures, entry)) fatal_out_of_memory();
}

// ---- Upload ----

unsigned upload_texture(const uint8_t* pixels, int width, int height, int channels, int flags) {
  // Bytes are counted only when the upload succeeds. The id is not recorded in the textures table,
  // so it is found by no name and never purged; its caller deletes it with
  // delete_uploaded_texture.
  int64_t bytes = 0;
  unsigned id = g_textures.backend.upload(pixels, width, height, channels, flags, &bytes);
  if (id) g_textures.texture_bytes += bytes;
  return id;
}

void delete_uploaded_texture(unsigned id) {
  if (id) g_textures.backend.remove(id);
}

// Power of two, detail and redundancy reduction of a picture that holds its
// mip chain. False when memory ran short.
static bool prepare_texture(Picture& picture, const char* name, bool full_detail, bool max_alpha) {
  int width = picture.width, height = picture.height;
  bool ok;
  // resample_to_power_of_two returns true only when it resized level 0. The mip chain is rebuilt
  // then, because the old chain no longer matches.
  if (resample_to_power_of_two(picture, &ok)) build_mips(picture, max_alpha);
  if (!ok) return false;
  // Only a leading "!" keeps the full detail; other textures are cut to the detail option.
  if (!full_detail) reduce_detail(picture, g_options.model_texture_detail_level);
  if (reduce_redundancy(picture) > 0)
    show_messagef("%.64s reduced to %dx%d (originally %dx%d)", name, picture.width, picture.height, width, height);
  return true;
}

// ---- Animations ----

static void free_animation(Animation& a) {
  // frames can be null. The frames, order and canvas were handed over from the sequence file, so
  // the animation frees them.
  for (int f = 0; a.frames && f < a.frame_count; ++f) free_picture(a.frames[f]);
  release(a.frames);
  release(a.order);
  free_picture(a.canvas);
}

static bool prepare_frame(Picture& frame) {
  bool ok;
  resample_to_power_of_two(frame, &ok);
  if (!ok || !make_mip_room(frame)) return false;
  build_mips(frame, false);
  // Example: a 512x512 frame has 262144 texels, which is over the 65536 limit. Its next level,
  // 256x256, has 65536, which is not under the 16384 floor, so the top level is dropped; 65536 no
  // longer exceeds the limit, so the loop stops.
  while (frame.levels > 1 && int64_t(frame.width) * frame.height > animation_frame_texels) {
    int w, h;
    mip_level_size(frame.width, frame.height, 1, &w, &h);
    if (int64_t(w) * h < image_min_texels) break;
    drop_top_level(frame);
  }
  return true;
}

static unsigned load_animation(Stream* stream, const char* name, int flags) {
  SequenceFile q;
  char reason[picture_reason_bytes];
  // read_sequence_body writes its failure text into reason.
  if (!read_sequence_body(stream, &q, reason)) {
    show_messagef("%s in '%.900s'", reason, name);
    return 0;
  }
  // If any frame fails, the whole sequence is freed and nothing is uploaded.
  for (int f = 0; f < q.frame_count; ++f)
    if (!prepare_frame(q.frames[f])) {
      show_messagef("Out of memory loading '%.900s'", name);
      free_sequence(q);
      return 0;
    }
  // The texture starts on the first frame of the play order, which is why shown starts as
  // order[0].
  const Picture& first = q.frames[q.order[0]];
  int64_t bytes = 0;
  // Frames are swapped in by sub-image updates, so they stay uncompressed.
  unsigned id = g_textures.backend.upload(first.pixels, first.width, first.height, first.channels,
                                          flags & ~texture_compress, &bytes);
  if (!id) {
    free_sequence(q);
    return 0;
  }
  g_textures.texture_bytes += bytes;
  // The animation takes ownership of q.order and q.frames. It starts unstopped with start_tic 0
  // and an empty canvas.
  Animation a = {id, q.order_length, q.frame_count, q.tics_per_step, q.loop, false, q.order[0], 0, q.order,
                 q.frames, Picture{}};
  if (!vector_append(g_textures.animations, a)) fatal_out_of_memory();
  // The texture entry makes the animation findable by name and purgeable by generation.
  // purge_textures removes the animation once this entry is gone.
  record_texture(id, bytes, nullptr, name);
  return id;
}

void animate_textures(int64_t tic) {
  for (int i = 0; i < g_textures.animations.count; ++i) {
    Animation& a = g_textures.animations.data[i];
    if (a.stopped) continue;
    // Tics before start_tic clamp to step 0.
    int64_t step = tic - a.start_tic;
    if (step < 0) step = 0;
    step /= a.tics_per_step;
    // Example: tics_per_step 5, order_length 4 and 23 tics elapsed give step 4. A looping
    // animation wraps to order[0]; a non-looping one holds the last entry, order[3].
    step = a.loop ? step % a.order_length : (step < a.order_length - 1 ? step : a.order_length - 1);
    int frame = a.order[step];
    // The texture is replaced only when the frame changes, so a steady animation costs no uploads.
    if (frame == a.shown) continue;
    const Picture& p = a.frames[frame];
    g_textures.backend.replace(a.id, p.pixels, p.width, p.height, p.channels);
    a.shown = frame;
  }
}

void start_animation(unsigned id, int64_t tic) {
  // An unknown or zero id is ignored.
  if (Animation* a = animation_for_id(id)) {
    a->stopped = false;
    a->start_tic = tic;
  }
}

void stop_animation(unsigned id) {
  if (Animation* a = animation_for_id(id)) a->stopped = true;
}

void canvas_clear(unsigned id) {
  Animation* a = animation_for_id(id);
  if (!a) return;
  const Picture& frame = a->frames[0];
  // The canvas is allocated on first use with frame 0's size and channels. The memset clears the
  // whole mip chain, not just level 0; if the allocation fails, nothing changes.
  if (!a->canvas.pixels && !allocate_picture(a->canvas, frame.width, frame.height, frame.channels)) return;
  memset(a->canvas.pixels, 0, mip_chain_bytes(frame.width, frame.height, frame.channels));
}

void canvas_paste(unsigned id, int frame, double x, double y, double source_x, double source_y, double width,
                  double height) {
  Animation* a = animation_for_id(id);
  // A frame index outside 0 ... frame_count - 1 is ignored.
  if (!a || frame < 0 || frame >= a->frame_count) return;
  if (!a->canvas.pixels) canvas_clear(id);
  paste_rectangle(a->canvas, a->frames[frame], x, y, source_x, source_y, width, height);
}

void canvas_upload(unsigned id) {
  Animation* a = animation_for_id(id);
  if (!a || !a->canvas.pixels) return;
  // The mips are rebuilt from level 0 on every upload, so the chain matches what was pasted. shown
  // is left alone, so a running animation replaces the canvas on its next frame change unless it
  // is stopped.
  build_mips(a->canvas, false);
  g_textures.backend.replace(a->id, a->canvas.pixels, a->canvas.width, a->canvas.height, a->canvas.channels);
}

// ---- Loading ----

static unsigned load_texture_linked(const char* requested, int depth);

static unsigned load_link(Stream* stream, const char* name, int depth) {
  char target[1024];
  // A false result means the link body held no target, which is reported as an empty LINK.
  if (!read_link_body(stream, target, sizeof target)) {
    show_messagef("Empty LINK in '%.900s'", name);
    return 0;
  }
  // With max_link_depth 8, the link read at depth 8 fails: at most eight links are followed from
  // the first request.
  if (depth >= max_link_depth) {
    show_messagef("Too many LINKs at '%.900s'", name);
    return 0;
  }
  // Until the target loads, the alias shows plain white.
  set_alias(name, "@colors/white.png");
  // The target is loaded one level deeper. A chain that leads back to this name meets the white
  // alias set just above instead of recursing further.
  unsigned id = load_texture_linked(linked_name(target).c_str(), depth + 1);
  // On success, the alias points at the recorded name of what loaded, so later requests go
  // straight to the cache; on failure it keeps pointing at white.
  if (id) set_alias(name, texture_name(id));
  return id;
}

static unsigned load_texture_linked(const char* requested, int depth) {
  if (!requested || !requested[0]) return 0;
  // The "!" is stripped before the cache lookup. A name requested with and without "!" therefore
  // shares one entry, whose detail is decided by whichever request loaded it first.
  bool full_detail = requested[0] == '!';
  const char* name = requested + (full_detail ? 1 : 0);
  std::string alias;
  // The target is copied into a local string so name does not point into the alias table, whose
  // targets set_alias releases.
  if (const char* target = alias_target(name)) name = (alias = target).c_str();
  if (TextureEntry* entry = find_named(g_textures.textures, name)) return reuse(*entry);

  Stream* stream = open_data(name, "rb");
  if (!stream) {
    // A missing file is reported only in verbose mode.
    if (g_options.verbose) show_messagef("Can't open texture \"%.900s\"", name);
    return 0;
  }
  PictureHead head;
  read_picture_head(stream, &head);
  // The wrap flags come from the resolved name, after alias replacement.
  int flags = wrap_flags(name);
  if (!strcmp(head.word, "ANIM1")) {
    unsigned id = load_animation(stream, name, flags);
    close_data(stream);
    return id;
  }
  if (!strcmp(head.word, "LINK")) {
    unsigned id = load_link(stream, name, depth);
    close_data(stream);
    return id;
  }
  Picture picture;
  char* info = nullptr;
  char reason[picture_reason_bytes];
  bool read = read_picture_stream(stream, &head, &picture, &info, reason);
  close_data(stream);
  if (!read) {
    show_messagef("%s in '%.900s'", reason, name);
    return 0;
  }
  // The directive text can be extended here before the directives are checked.
  append_info_companion(name, &info);

  if (has(info, "[compress]")) flags |= texture_compress;
  // The texture_compression option overrides the [compress] directive: 0 turns compression off and
  // 2 forces it on; any other value leaves the directive's choice.
  if (g_options.texture_compression == 0) flags &= ~texture_compress;
  if (g_options.texture_compression == 2) flags |= texture_compress;
  bool max_alpha = has(info, "[mip_max_alpha]");
  bool custom = false;
  // A grey picture is expanded. If that fails, the picture is freed, pixels become null, and the
  // load ends in the out-of-memory message below.
  if (picture.channels == 1 && !expand_grey(picture)) free_picture(picture);
  // A custom chain is split out of the picture itself. If the split fails, a warning is shown and
  // the code falls back to building mips.
  if (picture.pixels && has(info, "[mip_custom]")) {
    custom = split_custom_mips(picture, max_alpha);
    if (!custom) show_messagef("Warning: Invalid height for custom MIP map in '%.950s'", name);
  }
  // The size is kept from before resampling so the non-power-of-two warning reports the file's own
  // size.
  int width = picture.width, height = picture.height;
  bool ok = picture.pixels != nullptr;
  if (ok && !custom) {
    ok = make_mip_room(picture);
    if (ok) build_mips(picture, max_alpha);
  }
  ok = ok && prepare_texture(picture, name, full_detail, max_alpha);
  if (!ok) {
    show_messagef("Out of memory loading '%.900s'", name);
    free_picture(picture);
    release(info);
    return 0;
  }
  int64_t bytes = 0;
  // The CPU pixels are freed right after the upload, whether or not it worked.
  unsigned id = g_textures.backend.upload(picture.pixels, picture.width, picture.height, picture.channels, flags,
                                          &bytes);
  free_picture(picture);
  if (!is_power_of_two(width) || !is_power_of_two(height))
    show_messagef("Warning: Non power of 2 texture '%.950s'", name);
  if (!id) {
    release(info);
    return 0;
  }
  g_textures.texture_bytes += bytes;
  // The entry takes over info, to be freed when the entry is purged.
  record_texture(id, bytes, info, name);
  return id;
}

unsigned load_texture(const char* name) { return load_texture_linked(name, 0); }

// Each out-parameter is optional and may be null.
static const uint8_t* image_result(const CpuImage& image, int* width, int* height, int* channels) {
  if (width) *width = image.picture.width;
  if (height) *height = image.picture.height;
  if (channels) *channels = image.picture.channels;
  return image.picture.pixels;
}

// This follows the same alias, cache and LINK path as textures but uses the images table. A cache
// hit refreshes the generation without counting any bytes.
static const uint8_t* load_image_linked(const char* requested, int* width, int* height, int* channels, int depth) {
  if (!requested || !requested[0]) return nullptr;
  bool full_detail = requested[0] == '!';
  const char* name = requested + (full_detail ? 1 : 0);
  std::string alias;
  if (const char* target = alias_target(name)) name = (alias = target).c_str();
  if (CpuImage* image = find_named(g_textures.images, name)) {
    if (image->generation != 0) image->generation = g_textures.generation;
    return image_result(*image, width, height, channels);
  }
  Stream* stream = open_data(name, "rb");
  if (!stream) {
    if (g_options.verbose) show_messagef("Can't open image \"%.900s\"", name);
    return nullptr;
  }
  PictureHead head;
  read_picture_head(stream, &head);
  if (!strcmp(head.word, "LINK")) {
    char target[1024];
    const uint8_t* pixels = nullptr;
    if (depth >= max_link_depth) {
      show_messagef("Too many LINKs at '%.900s'", name);
    } else if (read_link_body(stream, target, sizeof target)) {
      set_alias(name, "@colors/white.png");
      pixels = load_image_linked(linked_name(target).c_str(), width, height, channels, depth + 1);
      // Like a texture link, the alias is pointed at the loaded image's name; on failure it stays
      // white.
      if (pixels) set_alias(name, image_name(pixels));
    }
    close_data(stream);
    return pixels;
  }
  if (!strcmp(head.word, "ANIM1")) {
    close_data(stream);
    show_messagef("Can't use an animation as an image: '%.900s'", name);
    return nullptr;
  }
  Picture picture;
  char* info = nullptr;
  char reason[picture_reason_bytes];
  bool read = read_picture_stream(stream, &head, &picture, &info, reason);
  close_data(stream);
  if (!read) {
    show_messagef("%s in '%.900s'", reason, name);
    return nullptr;
  }
  append_info_companion(name, &info);
  // info is needed only for [mip_max_alpha], so it is released at once.
  bool max_alpha = has(info, "[mip_max_alpha]");
  release(info);
  bool ok = picture.channels != 1 || expand_grey(picture);
  if (ok) resample_to_power_of_two(picture, &ok);
  ok = ok && make_mip_room(picture);
  if (!ok) {
    show_messagef("Out of memory loading '%.900s'", name);
    free_picture(picture);
    return nullptr;
  }
  build_mips(picture, max_alpha);
  // Unlike textures, images are cut down no further than image_min_texels.
  if (!full_detail) reduce_detail_to(picture, g_options.model_texture_detail_level, image_min_texels);
  // The table owns the picture. The returned level-0 pointer stays valid until this image is
  // purged.
  CpuImage image = {copy_text(name), picture, g_textures.generation};
  if (!vector_append(g_textures.images, image)) fatal_out_of_memory();
  return image_result(image, width, height, channels);
}

const uint8_t* load_image(const char* name, int* width, int* height, int* channels) {
  return load_image_linked(name, width, height, channels, 0);
}

const char* texture_name(unsigned id) {
  TextureEntry* entry = entry_for_id(id);
  return entry ? entry->name : nullptr;
}

const char* texture_info(unsigned id) {
  TextureEntry* entry = entry_for_id(id);
  return entry ? entry->info : nullptr;
}

const char* image_name(const uint8_t* pixels) {
  // The match is by pointer identity; only the exact level-0 pointer that load_image returned is
  // found.
  for (int i = 0; pixels && i < g_textures.images.count; ++i)
    if (g_textures.images.data[i].picture.pixels == pixels) return g_textures.images.data[i].name;
  return nullptr;
}

// ---- Generations and purging ----

void begin_texture_generation() {
  ++g_textures.generation;
  // The byte count restarts at zero; reuse and each new upload add back what the new track uses.
  g_textures.texture_bytes = 0;
}

// Generation 0 is never stale.
static bool stale(int generation) { return generation != 0 && generation != g_textures.generation; }

void purge_textures(bool all) {
  TextureTables& t = g_textures;
  bool verbose = g_options.verbose > 0;
  // The loop runs from the end so removing index i does not disturb the indices still to visit.
  for (int i = t.textures.count - 1; i >= 0; --i) {
    TextureEntry& e = t.textures.data[i];
    if (!all && !stale(e.generation)) continue;
    if (verbose) log_printf("deleting tid %d (%.900s)\n", int(e.id), e.name);
    t.backend.remove(e.id);
    release(e.info);
    release(e.name);
    vector_remove(t.textures, i);
  }
  for (int i = t.images.count - 1; i >= 0; --i) {
    CpuImage& image = t.images.data[i];
    if (!all && !stale(image.generation)) continue;
    if (verbose) log_printf("deleting image %.900s\n", image.name);
    free_picture(image.picture);
    release(image.name);
    vector_remove(t.images, i);
  }
  // Animations are purged after textures, so an animation whose stale texture entry was just
  // removed goes too.
  for (int i = t.animations.count - 1; i >= 0; --i) {
    Animation& a = t.animations.data[i];
    if (!all && entry_for_id(a.id)) continue;
    if (verbose) log_printf("deleting anim %d for tid %d\n", i, int(a.id));
    free_animation(a);
    vector_remove(t.animations, i);
  }
  // Aliases survive a partial purge; their names are resolved again on the next request.
  if (!all) return;
  for (int i = 0; i < t.aliases.count; ++i) {
    release(t.aliases.data[i].name);
    release(t.aliases.data[i].target);
  }
  vector_free(t.aliases);
  vector_free(t.textures);
  vector_free(t.images);
  vector_free(t.animations);
  t.texture_bytes = 0;
}

// ---- Picture choices ----

static bool ends_with(const char* text, const char* tail) {
  size_t a = strlen(text), b = strlen(tail);
  return a >= b && !strcmp(text + a - b, tail);
}

// The first choice is a null path shown as "default". The interned strings are never freed here;
// free_texture_variants frees only the vectors.
void list_texture_variants(const char* prefix, TextureVariants* variants) {
  vector_init(variants->paths);
  vector_init(variants->names);
  const char* none = nullptr;
  const char* default_name = intern("default");
  if (!vector_append(variants->paths, none) || !vector_append(variants->names, default_name)) fatal_out_of_memory();
  // A prefix with a directory matches whole paths, any other the file name.
  bool whole_path = strchr(prefix, '/') != nullptr;
  size_t prefix_length = strlen(prefix);
  const char* const* names = file_index();
  // file_index can return null, which leaves only the default choice.
  for (int i = 0; names && names[i]; ++i) {
    const char* path = names[i];
    const char* slash = strrchr(path, '/');
    const char* file = whole_path || !slash ? path : slash + 1;
    // The file name must hold the prefix plus ".png". Example: with prefix "bike_", the path
    // "models/bike_red.png" gives the choice "red" and the path "@models/bike_red.png".
    if (strlen(file) < prefix_length + 4 || strncmp(file, prefix, prefix_length) || !ends_with(file, ".png"))
      continue;
    if (ends_with(file, "_norm.png") || ends_with(file, "_spec.png")) continue;
    std::string choice(file + prefix_length, strlen(file) - prefix_length - 4);
    std::string at_name = "@";
    at_name += path;
    const char* at_path = intern(at_name.c_str());
    const char* shown = intern(choice.c_str());
    if (!vector_append(variants->paths, at_path) || !vector_append(variants->names, shown)) fatal_out_of_memory();
  }
}

void free_texture_variants(TextureVariants* variants) {
  vector_free(variants->paths);
  vector_free(variants->names);
}
