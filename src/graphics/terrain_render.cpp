/*
 * Builds and draws textured ground for a heightfield terrain, with a texture for each patch
 * composed from surface tiles, decals and lighting. Near the eye, each ring level keeps a 4 x 4
 * window of textures that slides with the camera, and coarse block textures cover the whole field.
 * Composition runs on the CPU (upload method: sample images, blend, then glTexSubImage2D) or on
 * the GPU, drawn either into the back buffer and copied (copy method) or into a framebuffer object
 * (direct method); the GPU methods also keep low-detail base textures of shading or packed
 * normals. Edits stamp textures with the current frame number, and update_terrain_textures
 * recomposes the longest-stamped one each frame. The expected order is
 * choose_terrain_texture_method or build_terrain_lod (which create the state), then
 * create_terrain_textures, then per frame set_terrain_camera, update_terrain_textures and
 * draw_terrain.
 */
#include "graphics/terrain_render.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/loading.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/pixels.h"
#include "data/settings.h"
#include "graphics/gl_caps.h"
#include "graphics/gl_functions.h"
#include "graphics/gl_textures.h"
#include "graphics/shaders.h"
#include "graphics/textures.h"
#include "platform/log.h"
#include "track/lighting.h"
#include "track/surfaces.h"
#include "track/terrain.h"

namespace {

// Base k owns samples [384k, 384k + 384). With the 64-sample border on both sides that makes 384 +
// 2 * 64 = 512, the size of base_largest.
constexpr int base_core = 384;    // samples each base texture owns
constexpr int base_border = 64;   // samples of border on each side
constexpr int base_largest = 512;

// Expects lo <= hi. With lo > hi the result is hi for any v above hi and lo otherwise.
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Rounds toward minus infinity for positive b, unlike plain integer division: floor_div(-1, 4) =
// -((1 + 3) / 4) = -1 and floor_div(-5, 4) = -2.
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Null until render_state has run or after release_terrain_render, and every public entry point
// checks for that.
TerrainRenderState* state_of(const Terrain& t) { return t.render; }

// Samples a texture of ring level t covers per side (blocks: t = 6).
inline int texture_samples(int t) { return 2 << t; }

// Ring levels run from first_ring up to terrain_ring_levels - 1. Finer levels are skipped
// entirely, and first_ring == terrain_ring_levels turns every ring off.
bool ring_in_use(const TerrainRenderState& r, int t) { return t >= r.first_ring && t < terrain_ring_levels; }

// --- Placeholders -----------------------------------------------------------

unsigned create_ground_texture(const TerrainRenderState& r, int t, bool black) {
  // Makes a square placeholder of texture_size texels, either black or a checker from
  // placeholder_texel, so the GL texture and its mip levels exist before any composition writes
  // into them. Returns 0 if the picture or the upload fails.
  int size = r.texture_size;
  Picture p = {};
  if (!allocate_picture(p, size, size, 3)) return 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint8_t v = black ? 0 : placeholder_texel(t, x, y);
      uint8_t* px = p.pixels + (size_t(y) * size_t(size) + size_t(x)) * 3;
      px[0] = px[1] = px[2] = v;
    }
  // The mip chain is built even when r.mipmaps is off, but the upload flag then keeps only level
  // 0.
  build_mips(p, false);
  unsigned id = upload_texture(p.pixels, size, size, 3, r.mipmaps ? 0 : texture_single_level);
  free_picture(p);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, r.mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The copy method writes only level 0 (glCopyTexSubImage2D), so automatic generation keeps the
  // lower levels in step with each copy.
  if (r.mipmaps && r.method == terrain_method_copy)
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
  return id;
}

// A 1 x 1 texture of one colour (missing normal and specular pictures).
unsigned solid_texture(uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t texel[3] = {r, g, b};
  return upload_texture(texel, 1, 1, 3, texture_single_level);
}

// --- Windows ----------------------------------------------------------------

// The ring texture covering a node, or none.
RingTexture* ring_texture_at(TerrainRenderState& r, int t, int column, int row) {
  // The window is 4 x 4 textures stored row by row. With origin (10, 20), column 12 and row 21
  // give c = 2 and w = 1, so slot 6.
  int c = column - r.origin[t][0], w = row - r.origin[t][1];
  if (c < 0 || c > 3 || w < 0 || w > 3) return nullptr;
  return &r.rings[t][w * 4 + c];
}

// --- Composition ------------------------------------------------------------

struct Region {
  // Ring levels use their own index. Blocks use terrain_block_level.
  int t;          // ring level, or 6 for a block
  int column, row;  // texture index at that level
  // In tile cells. A cell spans two height samples, so sample and world coordinates are twice
  // these values (times spacing for world).
  int first_cell_x, first_cell_z, cells;  // tile cells covered
};

// A level-t texture covers 1 << t cells. For t = 3, column 5 and row 2, that gives 8 cells
// starting at cell (40, 16).
Region region_of(int t, int column, int row) {
  int cells = 1 << t;
  return {t, column, row, column * cells, row * cells, cells};
}

// Recomputes the terrain's per-sample data from the global sun direction, sun colour and ambient.
// Callers run it before reading t.shading or the packed normals.
void refresh_samples(Terrain& t) {
  refresh_terrain_samples(t, g_lighting.sun, g_lighting.sun_colour, g_lighting.ambient);
}

// Returns -1 without a tilemap or surfaces. Out-of-range cells clamp to the map edge, and ids past
// the last surface map to the last one.
int surface_index(const Terrain& t, int u, int v) {
  if (!t.tilemap || t.surface_count <= 0) return -1;
  int side = 1 << t.level;
  u = clampi(u, 0, side - 1);
  v = clampi(v, 0, side - 1);
  int s = t.tilemap[u + v * side];
  return s < t.surface_count ? s : t.surface_count - 1;
}

// Decals overlapping a world rectangle, each once.
void overlapping_decals(TerrainRenderState& r, const Terrain& t, float x0, float z0, float x1, float z1,
                        Vector<int>& out) {
  // Reset first because the caller passes the same static vector on every call.
  out.count = 0;
  // Decals are filed in an 8 x 8 grid over the terrain extent. Points outside fall into the edge
  // buckets through the clamps.
  float cell = t.extent / 8;
  int bx0 = clampi(int(floorf(x0 / cell)), 0, 7), bx1 = clampi(int(floorf(x1 / cell)), 0, 7);
  int bz0 = clampi(int(floorf(z0 / cell)), 0, 7), bz1 = clampi(int(floorf(z1 / cell)), 0, 7);
  for (int bz = bz0; bz <= bz1; ++bz)
    for (int bx = bx0; bx <= bx1; ++bx) {
      const Vector<int>& bucket = r.decal_buckets[bz * 8 + bx];
      for (int k = 0; k < bucket.count; ++k) {
        int index = bucket.data[k];
        const TerrainDecal& d = r.decals.data[index];
        // Half the diagonal of the size by size * aspect rectangle, so the circle it bounds holds
        // the decal at any angle. For size 4 and aspect 0.75: 0.5 * 4 * 1.25 = 2.5.
        float reach = 0.5f * d.size * sqrtf(1 + d.aspect * d.aspect);
        if (d.x + reach < x0 || d.x - reach > x1 || d.z + reach < z0 || d.z - reach > z1) continue;
        bool seen = false;
        // A decal spanning several buckets sits in each of them, so a linear scan of the output
        // keeps it from being returned twice.
        for (int m = 0; m < out.count && !seen; ++m) seen = out.data[m] == index;
        if (!seen) vector_append(out, index);
      }
    }
}

// Bilinear sample of an 8-bit picture level at texel coordinates (repeating
// edges clamped); fills rgba (alpha 255 for RGB).
void sample_bilinear(const uint8_t* pixels, int w, int h, int channels, float x, float y, float rgba[4]) {
  // Moves texel centres onto integers. x = 1.5 becomes 1.0, so x0 = 1 and fx = 0, which reads
  // texel 1 exactly.
  x -= 0.5f;
  y -= 0.5f;
  int x0 = int(floorf(x)), y0 = int(floorf(y));
  float fx = x - float(x0), fy = y - float(y0);
  int xa = clampi(x0, 0, w - 1), xb = clampi(x0 + 1, 0, w - 1);
  int ya = clampi(y0, 0, h - 1), yb = clampi(y0 + 1, 0, h - 1);
  const uint8_t* p00 = pixels + (size_t(ya) * size_t(w) + size_t(xa)) * size_t(channels);
  const uint8_t* p10 = pixels + (size_t(ya) * size_t(w) + size_t(xb)) * size_t(channels);
  const uint8_t* p01 = pixels + (size_t(yb) * size_t(w) + size_t(xa)) * size_t(channels);
  const uint8_t* p11 = pixels + (size_t(yb) * size_t(w) + size_t(xb)) * size_t(channels);
  for (int c = 0; c < 4; ++c) {
    // Every channel past `channels` reads 255. An RGB picture therefore comes out fully opaque.
    if (c >= channels) {
      rgba[c] = 255;
      continue;
    }
    float top = float(p00[c]) + (float(p10[c]) - float(p00[c])) * fx;
    float bottom = float(p01[c]) + (float(p11[c]) - float(p01[c])) * fx;
    rgba[c] = top + (bottom - top) * fy;
  }
}

// A CPU picture with its mip chain, sampled at the level matching a footprint
// of `footprint` texels of level 0.
struct CpuPicture {
  // Level 0 followed by its mip chain; mip_level_offset locates each level.
  const uint8_t* pixels;
  int width, height, channels;
};

void sample_picture(const CpuPicture& p, float s, float t, float footprint, float rgba[4]) {
  int level = 0;
  int levels = mip_level_count(p.width, p.height);
  // Halves the footprint per level until it drops below 2 texels or the chain ends. A footprint of
  // 5 goes 2.5, then 1.25, which selects level 2.
  while (footprint >= 2 && level + 1 < levels) {
    footprint /= 2;
    ++level;
  }
  int w, h;
  mip_level_size(p.width, p.height, level, &w, &h);
  const uint8_t* base = p.pixels + mip_level_offset(p.width, p.height, p.channels, level);
  sample_bilinear(base, w, h, p.channels, s * float(w), t * float(h), rgba);
}

// Three passes over one picture (tiles, then decals, then shading), then every level is uploaded
// into texture id. If the allocation fails, the texture keeps its old content.
void cpu_compose(Terrain& t, TerrainRenderState& r, const Region& g, unsigned id) {
  int size = r.texture_size;
  Picture out = {};
  if (!allocate_picture(out, size, size, 3)) return;
  refresh_samples(t);
  // For example, 8 cells on a 256-texel texture gives 1/32 of a cell per texel.
  float cells_per_texel = float(g.cells) / float(size);
  int q = t.grid_size;
  for (int y = 0; y < size; ++y) {
    float cz = float(g.first_cell_z) + (float(y) + 0.5f) * cells_per_texel;
    int v = int(floorf(cz));
    float fz = cz - float(v);
    for (int x = 0; x < size; ++x) {
      float cx = float(g.first_cell_x) + (float(x) + 0.5f) * cells_per_texel;
      int u = int(floorf(cx));
      float fx = cx - float(u);
      // Mid grey stands in where the cell has no surface or the surface has no CPU image.
      float rgba[4] = {128, 128, 128, 255};
      int s = surface_index(t, u, v);
      if (s >= 0 && t.surfaces[s].image) {
        const SurfaceType& surface = t.surfaces[s];
        int channels = r.surface_channels ? r.surface_channels[s] : 3;
        CpuPicture picture = {surface.image, surface.image_width, surface.image_height, channels};
        // Only the inner 0.875 of each tile image is used (0.0625 to 0.9375), matching the texture
        // coordinates in gpu_compose_layer. For 1/32 cell per texel and a 256-wide image, the
        // footprint is 7, which selects level 2.
        float footprint = cells_per_texel * 0.875f * float(surface.image_width);
        sample_picture(picture, 0.0625f + 0.875f * fx, 0.0625f + 0.875f * fz, footprint, rgba);
      }
      uint8_t* px = out.pixels + (size_t(y) * size_t(size) + size_t(x)) * 3;
      for (int c = 0; c < 3; ++c) px[c] = uint8_t(fminf(fmaxf(rgba[c], 0), 255));
    }
  }
  // Decals, alpha blended over the tiles.
  float spacing = t.spacing;
  // Cell c starts at sample 2c, which sits at world 2c * spacing.
  float world_x0 = float(2 * g.first_cell_x) * spacing, world_z0 = float(2 * g.first_cell_z) * spacing;
  float world_size = float(2 * g.cells) * spacing, texel = world_size / float(size);
  // Static, so its storage is reused from call to call; overlapping_decals clears its count first.
  static Vector<int> found;
  overlapping_decals(r, t, world_x0, world_z0, world_x0 + world_size, world_z0 + world_size, found);
  for (int k = 0; k < found.count; ++k) {
    const TerrainDecal& d = r.decals.data[found.data[k]];
    if (!d.image) continue;
    float height = d.size * d.aspect;
    float reach = 0.5f * sqrtf(d.size * d.size + height * height);
    // Texel bounds of the decal's covering square, clamped to [0, size]; the upper bounds are
    // exclusive.
    int x0 = clampi(int(floorf((d.x - reach - world_x0) / texel)), 0, size);
    int x1 = clampi(int(ceilf((d.x + reach - world_x0) / texel)), 0, size);
    int y0 = clampi(int(floorf((d.z - reach - world_z0) / texel)), 0, size);
    int y1 = clampi(int(ceilf((d.z + reach - world_z0) / texel)), 0, size);
    CpuPicture picture = {d.image, d.image_width, d.image_height, d.image_channels};
    float footprint = texel / d.size * float(d.image_width);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        float dx = world_x0 + (float(x) + 0.5f) * texel - d.x, dz = world_z0 + (float(y) + 0.5f) * texel - d.z;
        // Inverse of the rotation in draw_decal_quad. u runs across the decal's width (size), w
        // across its height (size * aspect), and both are 0.5 at its centre.
        float u = (dx * d.cosine + dz * d.sine) / d.size + 0.5f;
        float w = (-dx * d.sine + dz * d.cosine) / height + 0.5f;
        if (u < 0 || u >= 1 || w < 0 || w >= 1) continue;
        float rgba[4];
        sample_picture(picture, u, w, footprint, rgba);
        // Decals without alpha read 255 here and simply replace the tile colour.
        float a = rgba[3] / 255;
        uint8_t* px = out.pixels + (size_t(y) * size_t(size) + size_t(x)) * 3;
        for (int c = 0; c < 3; ++c) px[c] = uint8_t(float(px[c]) + (rgba[c] - float(px[c])) * a);
      }
    ++r.stats.composed;
  }
  // Counts both tiles and decals, so the per-frame statistic reflects the work done.
  r.stats.composed += g.cells * g.cells;
  // Twice the shading, interpolated between samples.
  float samples_per_texel = 2 * cells_per_texel;
  for (int y = 0; y < size; ++y) {
    float sz = float(2 * g.first_cell_z) + (float(y) + 0.5f) * samples_per_texel;
    // Clamped to q - 2 so that the j + 1 and i + 1 neighbours stay inside the grid. fz is clamped
    // to match at the edges.
    int j = clampi(int(floorf(sz)), 0, q - 2);
    float fz = fminf(fmaxf(sz - float(j), 0), 1);
    for (int x = 0; x < size; ++x) {
      float sx = float(2 * g.first_cell_x) + (float(x) + 0.5f) * samples_per_texel;
      int i = clampi(int(floorf(sx)), 0, q - 2);
      float fx = fminf(fmaxf(sx - float(i), 0), 1);
      const uint8_t* s00 = t.shading + (size_t(j) * size_t(q) + size_t(i)) * 3;
      const uint8_t* s10 = s00 + 3;
      const uint8_t* s01 = s00 + size_t(q) * 3;
      const uint8_t* s11 = s01 + 3;
      uint8_t* px = out.pixels + (size_t(y) * size_t(size) + size_t(x)) * 3;
      for (int c = 0; c < 3; ++c) {
        float top = float(s00[c]) + (float(s10[c]) - float(s00[c])) * fx;
        float bottom = float(s01[c]) + (float(s11[c]) - float(s01[c])) * fx;
        // Scaled so that a shading value of 128 is about 1.0 (128 * 2 / 255) and 255 doubles the
        // colour. The + 0.5 rounds, and the cap keeps the result within a byte.
        float shade = (top + (bottom - top) * fz) * (2.0f / 255);
        px[c] = uint8_t(fminf(float(px[c]) * shade + 0.5f, 255));
      }
    }
  }
  glBindTexture(GL_TEXTURE_2D, id);
  // Writes every level that create_ground_texture allocated; without mipmaps only level 0 exists.
  int levels = r.mipmaps ? mip_level_count(size, size) : 1;
  if (levels > 1) build_mips(out, false);
  for (int level = 0; level < levels; ++level) {
    int w, h;
    mip_level_size(size, size, level, &w, &h);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, picture_level(out, level));
  }
  free_picture(out);
}

// GPU composition into the back buffer (copy) or a framebuffer object (direct).
enum ComposeLayer { layer_colour, layer_normal, layer_specular };

// Chooses the base whose core holds the sample. Sample 800 gives 800 / 384 = 2, and anything past
// the last base clamps to it.
const BaseTexture* base_for(const TerrainRenderState& r, int sample_x, int sample_z) {
  int kx = clampi(sample_x / base_core, 0, r.bases_per_side - 1);
  int kz = clampi(sample_z / base_core, 0, r.bases_per_side - 1);
  return &r.bases[kz * r.bases_per_side + kx];
}

// Draws the decal in the clip square [-1, 1] that stands for the region's world square. When
// split, n doubles from 2 until each piece is at most 256 wide: size 1000 gives n = 4 with pieces
// 250 wide.
void draw_decal_quad(const TerrainDecal& d, float world_x0, float world_z0, float world_size, bool pieces) {
  float height = d.size * d.aspect;
  int n = 1;
  if (pieces && d.size > 256)
    while (n < 2 || d.size / float(n) > 256) n *= 2;
  auto corner = [&](float u, float w) {
    float lx = (u - 0.5f) * d.size, lz = (w - 0.5f) * height;
    float wx = d.x + lx * d.cosine - lz * d.sine, wz = d.z + lx * d.sine + lz * d.cosine;
    glTexCoord2f(u, w);
    glVertex3f(-1 + 2 * (wx - world_x0) / world_size, -1 + 2 * (wz - world_z0) / world_size, -1);
  };
  glBegin(GL_QUADS);
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < n; ++a) {
      float u0 = float(a) / float(n), u1 = float(a + 1) / float(n);
      float w0 = float(b) / float(n), w1 = float(b + 1) / float(n);
      corner(u0, w0);
      corner(u0, w1);
      corner(u1, w1);
      corner(u1, w0);
    }
  glEnd();
}

// Does nothing when the multitexture entry point is absent, which leaves unit 0 active.
void set_active_unit(int unit) {
  if (g_gl.ActiveTextureARB) g_gl.ActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}

// Renders one layer of the region at texture_size x texture_size pixels and moves it into texture
// id. Returns false only when the direct method's framebuffer is incomplete; in that case the
// framebuffer is unbound and nothing is drawn.
bool gpu_compose_layer(Terrain& t, TerrainRenderState& r, const Region& g, unsigned id, ComposeLayer layer) {
  int size = r.texture_size;
  if (r.method == terrain_method_direct) {
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, r.framebuffer);
    g_gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, id, 0);
    GLenum status = g_gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      show_messagef("Framebuffer error %x", unsigned(status));
      g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      return false;
    }
  }
  glViewport(0, 0, size, size);
  float spacing = t.spacing;
  float world_x0 = float(2 * g.first_cell_x) * spacing, world_z0 = float(2 * g.first_cell_z) * spacing;
  float world_size = float(2 * g.cells) * spacing;
  int sample_x0 = 2 * g.first_cell_x, sample_z0 = 2 * g.first_cell_z;
  // The base is chosen by the region's first sample, and the texture coordinates below are taken
  // relative to that base's first_x and first_z.
  const BaseTexture* base = r.bases ? base_for(r, sample_x0, sample_z0) : nullptr;

  // Texture matrix 1 maps the quad's [-1, 1] square onto the base texture.
  if (layer == layer_normal && base) {
    set_active_unit(1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, base->id);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // The + 0.5 lands on the centre of the region's first sample inside the base texture.
    float s0 = (float(sample_x0 - base->first_x) + 0.5f) / float(base->size);
    float t0 = (float(sample_z0 - base->first_z) + 0.5f) / float(base->size);
    float span = float(2 * g.cells) / float(base->size);
    // Coordinates p in [-1, 1] become s0 + span / 2 * (p + 1), so -1 maps to s0 and 1 maps to s0 +
    // span.
    glTranslatef(s0, t0, 0);
    glScalef(span / 2, span / 2, 1);
    glTranslatef(1, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    set_active_unit(0);
    use_program(program_terrain_normals);
  }

  glDisable(GL_BLEND);
  // GL_DECAL lets the tile's texels replace the fragment colour outright.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  // ~0u matches no texture, which forces a bind on the first cell. Runs of cells with the same
  // texture then share one glBegin, and glEnd comes before each rebind because textures cannot be
  // bound inside glBegin/glEnd.
  unsigned bound = ~0u;
  bool open = false;
  // Cells fill the clip square: 8 cells gives steps of 0.25 from -1.
  float step = 2.0f / float(g.cells);
  for (int v = 0; v < g.cells; ++v)
    for (int u = 0; u < g.cells; ++u) {
      int s = surface_index(t, g.first_cell_x + u, g.first_cell_z + v);
      unsigned texture = 0;
      if (s >= 0) {
        texture = layer == layer_colour   ? t.surfaces[s].texture
                  : layer == layer_normal ? r.surface_normals[s]
                                          : r.surface_speculars[s];
      }
      if (texture != bound) {
        if (open) glEnd();
        glBindTexture(GL_TEXTURE_2D, texture);
        bound = texture;
        glBegin(GL_QUADS);
        open = true;
      }
      float x0 = -1 + step * float(u), z0 = -1 + step * float(v);
      glTexCoord2f(0.0625f, 0.0625f);
      glVertex3f(x0, z0, -1);
      glTexCoord2f(0.0625f, 0.9375f);
      glVertex3f(x0, z0 + step, -1);
      glTexCoord2f(0.9375f, 0.9375f);
      glVertex3f(x0 + step, z0 + step, -1);
      glTexCoord2f(0.9375f, 0.0625f);
      glVertex3f(x0 + step, z0, -1);
    }
  if (open) glEnd();
  r.stats.composed += g.cells * g.cells;

  static Vector<int> found;
  overlapping_decals(r, t, world_x0, world_z0, world_x0 + world_size, world_z0 + world_size, found);
  if (found.count) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // MODULATE with white colour passes the decal's texel alpha on to the SRC_ALPHA blend.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int k = 0; k < found.count; ++k) {
      const TerrainDecal& d = r.decals.data[found.data[k]];
      unsigned texture = layer == layer_colour   ? d.texture
                         : layer == layer_normal ? d.normal_texture
                                                 : d.specular_texture;
      if (!texture) continue;
      glBindTexture(GL_TEXTURE_2D, texture);
      // Pieces are drawn only when the renderer-string workaround flag was set in
      // choose_terrain_texture_method.
      draw_decal_quad(d, world_x0, world_z0, world_size, r.radeon_x1270);
      ++r.stats.composed;
    }
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  }

  // Undoes the unit-1 setup from the normal layer so that later layers and drawing start from the
  // fixed program and an identity texture matrix.
  if (layer == layer_normal) {
    use_program(program_fixed);
    set_active_unit(1);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
    set_active_unit(0);
  }

  // Without shader terrain the shading is burnt in: twice the base texture.
  if (layer == layer_colour && !r.shaders && base) {
    glEnable(GL_BLEND);
    // src * dst + dst * src gives twice the product. Base texels of 128 leave the tile colour
    // about unchanged, and lower shading darkens it.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, base->id);
    float s0 = (float(sample_x0 - base->first_x) + 0.5f) / float(base->size);
    float t0 = (float(sample_z0 - base->first_z) + 0.5f) / float(base->size);
    float span = float(2 * g.cells) / float(base->size);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(s0, t0 + span);
    glVertex3f(-1, 1, -1);
    glTexCoord2f(s0 + span, t0 + span);
    glVertex3f(1, 1, -1);
    glTexCoord2f(s0 + span, t0);
    glVertex3f(1, -1, -1);
    glEnd();
    glDisable(GL_BLEND);
  }

  glBindTexture(GL_TEXTURE_2D, id);
  // The copy method reads the lower-left size x size pixels of the current buffer into level 0,
  // and automatic mipmap generation updates the rest. The direct method generates the mips itself,
  // then unbinds the framebuffer so later drawing reaches the window again.
  if (r.method == terrain_method_copy) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
  } else {
    if (r.mipmaps) g_gl.GenerateMipmapEXT(GL_TEXTURE_2D);
    g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }
  return true;
}

void gpu_compose(Terrain& t, TerrainRenderState& r, const Region& g, unsigned id, unsigned normal_id,
                 unsigned specular_id) {
  // All GL state and both matrices are saved and restored around composition so that the caller's
  // frame setup is untouched.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // At depth 1 this frustum spans [-1, 1] in x and y, so the quads drawn at z = -1 exactly fill
  // the viewport.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_TEXTURE_2D);
  // The normal and specular layers are composed only with shaders, and only after the colour layer
  // reached its texture.
  if (gpu_compose_layer(t, r, g, id, layer_colour) && r.shaders) {
    gpu_compose_layer(t, r, g, normal_id, layer_normal);
    gpu_compose_layer(t, r, g, specular_id, layer_specular);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void compose(Terrain& t, TerrainRenderState& r, const Region& g, unsigned id, unsigned normal_id,
             unsigned specular_id) {
  // A zero id means the texture was never created, so there is nothing to compose into.
  if (!id) return;
  if (r.method == terrain_method_upload) {
    cpu_compose(t, r, g, id);
  } else {
    gpu_compose(t, r, g, id, normal_id, specular_id);
  }
}

void compose_ring(Terrain& t, TerrainRenderState& r, int level, RingTexture& tex) {
  compose(t, r, region_of(level, tex.column, tex.row), tex.id, tex.normal_id, tex.specular_id);
  // Ready with no stamp. A later stamp_textures or mark_all_terrain_dirty call marks it again.
  tex.ready = true;
  tex.dirty = 0;
}

void compose_block(Terrain& t, TerrainRenderState& r, int index) {
  BlockTexture& b = r.blocks[index];
  // Blocks are stored row by row: index k sits at column k % side and row k / side.
  compose(t, r, region_of(terrain_block_level, index % r.blocks_per_side, index / r.blocks_per_side), b.id,
          b.normal_id, b.specular_id);
  // State 0 means clean. Negative means never composed, and positive is the frame it was stamped.
  b.state = 0;
}

// Base texture content: shading, or packed normals with shader terrain.
void fill_base(const Terrain& t, const TerrainRenderState& r, const BaseTexture& base, uint8_t* out) {
  // With shaders the base holds packed normals when they exist, and the lighting is applied later.
  // Otherwise it holds the shading that gpu_compose_layer burns in.
  const uint8_t* source = r.shaders && t.packed_normals ? t.packed_normals : t.shading;
  int q = t.grid_size;
  for (int y = 0; y < base.size; ++y) {
    // Border texels past the grid edge repeat the edge sample. Base 0 starts at sample -64, so its
    // first 64 columns all copy sample 0.
    int j = clampi(base.first_z + y, 0, q - 1);
    for (int x = 0; x < base.size; ++x) {
      int i = clampi(base.first_x + x, 0, q - 1);
      memcpy(out + (size_t(y) * size_t(base.size) + size_t(x)) * 3, source + (size_t(j) * size_t(q) + size_t(i)) * 3,
             3);
    }
  }
}

void upload_base(const Terrain& t, const TerrainRenderState& r, const BaseTexture& base) {
  // A zero-filled scratch buffer freed on return. Only level 0 is rewritten, matching the
  // single-level upload in create_terrain_textures.
  std::string pixels(size_t(base.size) * size_t(base.size) * 3, '\0');
  fill_base(t, r, base, reinterpret_cast<uint8_t*>(pixels.data()));
  glBindTexture(GL_TEXTURE_2D, base.id);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, base.size, base.size, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
}

// Stamps every ring and block texture overlapping a rectangle of samples.
void stamp_textures(TerrainRenderState& r, int x0, int z0, int x1, int z1) {
  for (int t = 0; t < terrain_ring_levels; ++t) {
    // A stamp is written only on ready textures that are not stamped already, so each one keeps
    // its earliest stamp and the longest-waiting texture is served first.
    if (!ring_in_use(r, t)) continue;
    int samples = texture_samples(t);
    for (RingTexture& tex : r.rings[t]) {
      int tx0 = tex.column * samples, tz0 = tex.row * samples;
      // The edge tests are inclusive, so a texture whose border sample the rectangle touches is
      // stamped as well, since neighbours share that sample.
      if (tx0 > x1 || tx0 + samples < x0 || tz0 > z1 || tz0 + samples < z0) continue;
      if (tex.ready && tex.dirty == 0) tex.dirty = r.frame;
    }
  }
  int side = r.blocks_per_side;
  if (!r.blocks || side <= 0) return;
  // x0 - 1 also takes in the block to the left of the rectangle. A rectangle starting exactly on
  // the first sample of block 1 gives floor_div(B - 1, B) = 0, so block 0 is stamped too.
  int bx0 = clampi(floor_div(x0 - 1, terrain_block_samples), 0, side - 1);
  int bx1 = clampi(x1 / terrain_block_samples, 0, side - 1);
  int bz0 = clampi(floor_div(z0 - 1, terrain_block_samples), 0, side - 1);
  int bz1 = clampi(z1 / terrain_block_samples, 0, side - 1);
  for (int bz = bz0; bz <= bz1; ++bz)
    for (int bx = bx0; bx <= bx1; ++bx) {
      BlockTexture& b = r.blocks[bz * side + bx];
      // Only clean blocks are stamped. Never-composed blocks (negative) are already queued, and
      // stamped ones keep their older frame.
      if (b.state == 0) b.state = r.frame;
    }
}

void delete_texture_id(unsigned& id) {
  // Leaves id at 0, so a second call for the same slot does nothing.
  if (id) delete_uploaded_texture(id);
  id = 0;
}

std::string replace_extension(const char* name, const char* suffix) {
  std::string s = name;
  size_t slash = s.find_last_of('/'), dot = s.find_last_of('.');
  // A dot is removed only if it comes after the last slash: "a.b/c" keeps its name and becomes
  // "a.b/c" + suffix.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
  return s + suffix;
}

// The first of two names that loads, else 0 (quietly).
unsigned load_either(const char* name, const char* first, const char* second) {
  // The existence check drops a leading '@', while load_texture still gets the full name. The
  // first suffix is tried first.
  std::string a = replace_extension(name, first);
  unsigned id = file_exists(a[0] == '@' ? a.c_str() + 1 : a.c_str()) ? load_texture(a.c_str()) : 0;
  if (id) return id;
  std::string b = replace_extension(name, second);
  return file_exists(b[0] == '@' ? b.c_str() + 1 : b.c_str()) ? load_texture(b.c_str()) : 0;
}

// Adds the '@' prefix unless the name already has one, so names are passed on in a single form.
std::string data_name(const char* name) { return name[0] == '@' ? std::string(name) : std::string("@") + name; }

}  // namespace

// --- Exposed helpers ----------------------------------------------------------

int ring_origin(int eye_cell, int t, int level) {
  // Places the 4 x 4 window of level t, in texture indices, around the eye sample, kept inside the
  // field's 1 << (level - t) textures per side. With t = 2 (8 samples), eye 37 and level 10:
  // floor_div(33, 8) - 1 = 3, so textures 3 to 6 cover samples 24 to 55; last is 256 - 4 = 252.
  int size = texture_samples(t);
  int o = floor_div(eye_cell - (1 << t), size) - 1;
  int last = (1 << (level - t)) - 4;
  return clampi(o, 0, last < 0 ? 0 : last);
}

// The field has 1 << (level + 1) samples per side. Level 10 gives (2048 / 128 + 2) / 3 = 6 bases,
// and 6 * 384 = 2304 covers 2048.
int base_textures_per_side(int level) { return ((1 << (level + 1)) / 128 + 2) / 3; }

int base_texture_size(int level, int k) {
  int n = base_textures_per_side(level);
  if (k < n - 1) return base_largest;
  // Samples left for the last base, including the extra edge sample and both borders, rounded up
  // to a power of two no larger than 512. Level 10 with k = 5 gives 2049 - 1920 + 128 = 257, so
  // 512.
  int remaining = (1 << (level + 1)) + 1 - base_core * k + 2 * base_border;
  int size = 1;
  while (size < remaining && size < base_largest) size *= 2;
  return size;
}

uint8_t placeholder_texel(int t, int x, int y) {
  // Blocks get a plain black placeholder.
  if (t >= terrain_block_level) return 0;
  int square = 64 >> t;
  bool white = ((x / square) ^ (y / square)) & 1;
  // Checker squares of 64 >> t texels, with the bright squares dimming by level: t = 0 gives 255
  // and t = 3 gives (1530 - 765) / 6 = 127.
  return white ? uint8_t((1530 - 255 * t) / 6) : 0;
}

// --- Load and release ---------------------------------------------------------

// The terrain's render state, made on first use (the error pyramid is built
// before the texture method is chosen).
static TerrainRenderState& render_state(Terrain& t) {
  if (!t.render) {
    // Zero-filled, so every texture id, pointer and count starts at 0 and later code can test for
    // presence.
    t.render = static_cast<TerrainRenderState*>(allocate_zeroed(1, sizeof(TerrainRenderState)));
    if (!t.render) fatal_out_of_memory();
  }
  return *t.render;
}

// Chooses how textures are composed, falling back to upload whenever a GPU route is not available.
// The direct method needs the framebuffer-object extension and a framebuffer name. The copy method
// needs GL and a viewport at least as large as the texture. Any method other than direct is capped
// at 256 texels.
void choose_terrain_texture_method(Terrain& t, int render_method) {
  TerrainRenderState* r = &render_state(t);
  int method = terrain_method_for_choice(render_method);
  int size = g_options.ground_texture_size;
  size = size < 32 ? 32 : size > 1024 ? 1024 : size;
  bool gl = g_gl_caps.probed;
  if (method == terrain_method_direct && (!gl || !g_gl_caps.has_framebuffer_object || !g_gl.GenFramebuffersEXT))
    method = terrain_method_upload;
  if (method == terrain_method_direct) {
    g_gl.GenFramebuffersEXT(1, &r->framebuffer);
    if (!r->framebuffer) method = terrain_method_upload;
  }
  // The cap comes before the viewport check, so that check tests the final size.
  if (method != terrain_method_direct && size > 256) size = 256;
  if (method == terrain_method_copy && !gl) method = terrain_method_upload;
  if (method == terrain_method_copy) {
    // The back buffer must hold a whole texture.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] < size || viewport[3] < size) method = terrain_method_upload;
  }
  r->method = method;
  r->texture_size = size;
  bool can_mip = method == terrain_method_upload || (method == terrain_method_copy && g_gl_caps.has_generate_mipmap) ||
                 (method == terrain_method_direct && g_gl.GenerateMipmapEXT);
  // Mipmaps only when the setting is chosen and this method can rebuild them after each
  // composition.
  r->mipmaps = g_settings.ground_mipmaps.chosen == 1 && can_mip;
  r->shaders = g_gl_caps.terrain_shaders && g_lighting.dynamic_lighting && method != terrain_method_upload;
  int first = g_options.ground_texture_detail_level;
  // Clamped to 0 through terrain_ring_levels; the top value disables all rings.
  r->first_ring = first < 0 ? 0 : first > terrain_ring_levels ? terrain_ring_levels : first;
  // Frame numbers start at 1 so a stamp is always positive, and 0 stays free to mean clean.
  r->frame = 1;
  // Set when the GL renderer string contains the matched name; it makes draw_decal_quad split
  // large decals into pieces.
  r->radeon_x1270 = g_gl_caps.renderer && strstr(g_gl_caps.renderer, "ATI Radeon X1270");
  if (r->radeon_x1270) log_printf("Working around ATI Radeon X1270 bug\n");
  vector_init(r->decals);
  for (Vector<int>& bucket : r->decal_buckets) vector_init(bucket);
  const char* message = method == terrain_method_upload   ? "Terrain texture rendering with TexSubImage"
                        : method == terrain_method_copy   ? "Terrain texture rendering with CopyTexSubImage"
                        : method == terrain_method_direct ? "Terrain texture rendering with framebuffer objects"
                                                          : "Something went wrong setting up terrain texture rendering!";
  announce_progress(message);
}

bool terrain_uses_shaders(const Terrain& t) { return t.render && t.render->shaders; }

// Creates the terrain's level-of-detail structure with the user's detail factor as tolerance, then
// builds its error pyramid. If creation fails, the change mask and pyramid are left alone.
void build_terrain_lod(Terrain& t) {
  TerrainRenderState* r = &render_state(t);
  float tolerance = float(g_options.ground_detail_factor);
  if (!create_terrain_lod(r->lod, t, tolerance)) return;
  t.change_mask |= 1;
  build_error_pyramid(r->lod, t, -1);
}

// Needs the state from choose_terrain_texture_method, otherwise it returns false. Without a probed
// GL it creates nothing and returns true. Allocation failures are fatal, while a failed texture
// upload stops the loops and returns false after a message.
bool create_terrain_textures(Terrain& t) {
  TerrainRenderState* r = state_of(t);
  if (!r) return false;
  // Without a GL context (tools, tests of the simulation) the ground has no
  // textures and is never drawn.
  if (!g_gl_caps.probed) return true;
  bool ok = true;
  int n = t.level;
  // Only the GPU methods use base textures; the CPU path reads t.shading directly.
  if (r->method != terrain_method_upload) {
    announce_progress("Creating low detail textures");
    int per_side = base_textures_per_side(n);
    if (g_options.verbose)
      log_printf("%dx%d low detail textures needed for %dx%d field\n", per_side, per_side, t.grid_size, t.grid_size);
    r->bases_per_side = per_side;
    r->bases = static_cast<BaseTexture*>(allocate_zeroed(size_t(per_side * per_side), sizeof(BaseTexture)));
    if (!r->bases) fatal_out_of_memory();
    refresh_samples(t);
    for (int kz = 0; kz < per_side && ok; ++kz)
      for (int kx = 0; kx < per_side && ok; ++kx) {
        BaseTexture& b = r->bases[kz * per_side + kx];
        // Both directions share one size so the texture stays square.
        int size_x = base_texture_size(n, kx), size_z = base_texture_size(n, kz);
        b.size = size_x > size_z ? size_x : size_z;
        // The first base starts 64 samples before the field, and fill_base clamps those border
        // samples to the edge.
        b.first_x = base_core * kx - base_border;
        b.first_z = base_core * kz - base_border;
        std::string pixels(size_t(b.size) * size_t(b.size) * 3, '\0');
        fill_base(t, *r, b, reinterpret_cast<uint8_t*>(pixels.data()));
        b.id = upload_texture(reinterpret_cast<const uint8_t*>(pixels.data()), b.size, b.size, 3, texture_single_level);
        ok = b.id != 0;
        if (ok) {
          glBindTexture(GL_TEXTURE_2D, b.id);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
      }
    if (ok) progress_done("Creating low detail textures");
  }

  if (ok) {
    announce_progress("Creating LOD textures");
    // Surface pictures the method needs besides the GL textures.
    int count = t.surface_count;
    // At least one element each, so a terrain with no surfaces still gets non-null arrays.
    r->surface_normals = static_cast<unsigned*>(allocate_zeroed(size_t(count > 0 ? count : 1), sizeof(unsigned)));
    r->surface_speculars = static_cast<unsigned*>(allocate_zeroed(size_t(count > 0 ? count : 1), sizeof(unsigned)));
    r->surface_channels = static_cast<int*>(allocate_zeroed(size_t(count > 0 ? count : 1), sizeof(int)));
    if (!r->surface_normals || !r->surface_speculars || !r->surface_channels) fatal_out_of_memory();
    for (int s = 0; s < count; ++s) r->surface_channels[s] = 3;
    if (r->shaders) {
      // A flat normal and a black specular stand in for surfaces without their own pictures.
      // Without shaders both stay 0.
      r->flat_normal = solid_texture(128, 255, 128);
      r->no_specular = solid_texture(0, 0, 0);
    }
    for (int s = 0; s < count; ++s) {
      SurfaceType& surface = t.surfaces[s];
      r->surface_normals[s] = r->flat_normal;
      r->surface_speculars[s] = r->no_specular;
      // Surfaces without a texture path keep the defaults above.
      if (!surface.texture_path[0]) continue;
      std::string name = data_name(surface.texture_path);
      if (r->method == terrain_method_upload) {
        int w = 0, h = 0, channels = 0;
        // The CPU path samples these images in cpu_compose. A failed load leaves the image null,
        // and the cell stays grey.
        const uint8_t* image = load_image(name.c_str(), &w, &h, &channels);
        if (image) {
          surface.image = image;
          surface.image_width = w;
          surface.image_height = h;
          r->surface_channels[s] = channels;
        }
      }
      if (r->shaders) {
        r->surface_normals[s] = load_either(name.c_str(), "_norm.png", "_norm.ppm");
        r->surface_speculars[s] = load_either(name.c_str(), "_spec.png", "_spec.ppm");
        if (!r->surface_normals[s]) r->surface_normals[s] = r->flat_normal;
        if (!r->surface_speculars[s]) r->surface_speculars[s] = r->no_specular;
      }
    }
    for (int level = 0; level < terrain_ring_levels && ok; ++level) {
      if (!ring_in_use(*r, level)) continue;
      for (int k = 0; k < terrain_ring_textures && ok; ++k) {
        RingTexture& tex = r->rings[level][k];
        tex.id = create_ground_texture(*r, level, false);
        ok = tex.id != 0;
        if (ok && r->shaders) {
          tex.normal_id = create_ground_texture(*r, level, false);
          tex.specular_id = create_ground_texture(*r, level, true);
          ok = tex.normal_id && tex.specular_id;
        }
        // -1000 together with origin -1000 keeps the first move_window from matching any slot, so
        // every texture gets a real position there and starts not ready.
        tex.column = -1000;
        tex.row = -1000;
      }
      r->origin[level][0] = r->origin[level][1] = -1000;
    }
    // One block when the terrain level is at most terrain_block_level; otherwise the field is
    // split by powers of two, so 4 levels more gives 16 x 16 blocks.
    int blocks = 1 << (n > terrain_block_level ? n - terrain_block_level : 0);
    r->blocks_per_side = blocks;
    r->blocks = static_cast<BlockTexture*>(allocate_zeroed(size_t(blocks * blocks), sizeof(BlockTexture)));
    if (!r->blocks) fatal_out_of_memory();
    for (int k = 0; k < blocks * blocks && ok; ++k) {
      BlockTexture& b = r->blocks[k];
      b.id = create_ground_texture(*r, terrain_block_level, true);
      ok = b.id != 0;
      if (ok && r->shaders) {
        b.normal_id = create_ground_texture(*r, terrain_block_level, true);
        b.specular_id = create_ground_texture(*r, terrain_block_level, true);
        ok = b.normal_id && b.specular_id;
      }
      // Negative marks the block as never composed, so the first update_terrain_textures composes
      // every block.
      b.state = -1;
      busy_tick();
    }
    if (ok) progress_done("Creating LOD textures");
  }
  // Textures made before the failure stay in place until release_terrain_render removes them.
  if (!ok) show_message("Error creating low LOD textures");
  return ok;
}

// Deletes every texture and frees all arrays and the state itself. Afterwards t.render is null, so
// the other entry points return early until a new state is made.
void release_terrain_render(Terrain& t) {
  TerrainRenderState* r = state_of(t);
  if (!r) return;
  free_terrain_lod(r->lod);
  for (auto& level : r->rings)
    for (RingTexture& tex : level) {
      delete_texture_id(tex.id);
      delete_texture_id(tex.normal_id);
      delete_texture_id(tex.specular_id);
    }
  if (r->blocks) {
    for (int k = 0; k < r->blocks_per_side * r->blocks_per_side; ++k) {
      delete_texture_id(r->blocks[k].id);
      delete_texture_id(r->blocks[k].normal_id);
      delete_texture_id(r->blocks[k].specular_id);
    }
    release(r->blocks);
  }
  if (r->bases) {
    for (int k = 0; k < r->bases_per_side * r->bases_per_side; ++k) delete_texture_id(r->bases[k].id);
    release(r->bases);
  }
  delete_texture_id(r->flat_normal);
  delete_texture_id(r->no_specular);
  release(r->surface_normals);
  release(r->surface_speculars);
  release(r->surface_channels);
  vector_free(r->decals);
  for (Vector<int>& bucket : r->decal_buckets) vector_free(bucket);
  if (r->framebuffer && g_gl.DeleteFramebuffersEXT) g_gl.DeleteFramebuffersEXT(1, &r->framebuffer);
  release(r);
  t.render = nullptr;
}

// --- Decals ---------------------------------------------------------------------

static void bucket_decal(Terrain& t, TerrainRenderState& r, int index) {
  // Files the decal in every bucket its covering square touches, using the same reach as
  // overlapping_decals so that later lookups find it.
  const TerrainDecal& d = r.decals.data[index];
  float reach = 0.5f * d.size * sqrtf(1 + d.aspect * d.aspect);
  float cell = t.extent / 8;
  int bx0 = clampi(int(floorf((d.x - reach) / cell)), 0, 7), bx1 = clampi(int(floorf((d.x + reach) / cell)), 0, 7);
  int bz0 = clampi(int(floorf((d.z - reach) / cell)), 0, 7), bz1 = clampi(int(floorf((d.z + reach) / cell)), 0, 7);
  for (int bz = bz0; bz <= bz1; ++bz)
    for (int bx = bx0; bx <= bx1; ++bx) vector_append(r.decal_buckets[bz * 8 + bx], index);
}

static void rebucket_decals(Terrain& t, TerrainRenderState& r) {
  // Rebuilt from scratch, since removing a decal can change the indices the buckets hold.
  for (Vector<int>& bucket : r.decal_buckets) bucket.count = 0;
  for (int k = 0; k < r.decals.count; ++k) bucket_decal(t, r, k);
}

int add_terrain_decal(Terrain& t, const char* texture_name, float x, float z, float angle, float size,
                      float aspect) {
  // Returns the decal's index in r->decals, or -1 when there is no state, any argument is
  // non-finite, the size or aspect is not positive, or its picture is missing.
  TerrainRenderState* r = state_of(t);
  if (!r || !texture_name || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle) ||
      !std::isfinite(size) || !std::isfinite(aspect) || size <= 0 || aspect <= 0)
    return -1;
  TerrainDecal d = {};
  std::string name = data_name(texture_name);
  d.texture = load_texture(name.c_str());
  // The upload method needs a CPU image; the GPU methods need the GL texture.
  if (r->method == terrain_method_upload) {
    int channels = 0;
    d.image = load_image(name.c_str(), &d.image_width, &d.image_height, &channels);
    d.image_channels = channels;
    if (!d.image) return -1;
  } else if (!d.texture) {
    return -1;
  }
  if (r->shaders) {
    d.normal_texture = load_either(name.c_str(), "_tnorm.png", "_tnorm.ppm");
    d.specular_texture = load_either(name.c_str(), "_tspec.png", "_tspec.ppm");
  }
  d.x = x;
  d.z = z;
  d.angle = angle;
  d.size = size;
  d.aspect = aspect;
  d.sine = sinf(angle);
  d.cosine = cosf(angle);
  if (!vector_append(r->decals, d)) return -1;
  int index = r->decals.count - 1;
  bucket_decal(t, *r, index);
  float reach = 0.5f * size * sqrtf(1 + aspect * aspect);
  // The covering square converted to sample indices, rounded outward. x = 100, reach 2.5 and
  // spacing 2 give samples 48 to 52.
  int x0 = int(floorf((x - reach) / t.spacing)), x1 = int(ceilf((x + reach) / t.spacing));
  int z0 = int(floorf((z - reach) / t.spacing)), z1 = int(ceilf((z + reach) / t.spacing));
  stamp_textures(*r, x0, z0, x1, z1);
  return index;
}

void remove_terrain_decal(Terrain& t, int index) {
  TerrainRenderState* r = state_of(t);
  if (!r || index < 0 || index >= r->decals.count) return;
  // Copied before removal, because removing the decal changes r->decals.
  const TerrainDecal d = r->decals.data[index];
  vector_remove(r->decals, index);
  rebucket_decals(t, *r);
  float reach = 0.5f * d.size * sqrtf(1 + d.aspect * d.aspect);
  stamp_textures(*r, int(floorf((d.x - reach) / t.spacing)), int(floorf((d.z - reach) / t.spacing)),
                 int(ceilf((d.x + reach) / t.spacing)), int(ceilf((d.z + reach) / t.spacing)));
}

// --- Background work and dirt ------------------------------------------------------

bool terrain_build_error_pyramid(Terrain& t, int64_t budget) {
  TerrainRenderState* r = state_of(t);
  // With no state there is nothing to build, which counts as finished.
  return !r || build_error_pyramid(r->lod, t, budget);
}

// Walks bases round-robin from base_cursor, visiting each at most once per call and re-uploading
// at most count dirty ones (0 means all of them). The samples are refreshed once, before the first
// upload. Each refreshed base then stamps the ring and block textures over its core so they
// recompose with the new data.
void refresh_base_textures(Terrain& t, int count) {
  TerrainRenderState* r = state_of(t);
  if (!r || !r->bases) return;
  int total = r->bases_per_side * r->bases_per_side;
  bool refreshed = false;
  for (int visited = 0, done = 0; visited < total && (count == 0 || done < count); ++visited) {
    int k = r->base_cursor;
    r->base_cursor = (r->base_cursor + 1) % total;
    BaseTexture& b = r->bases[k];
    if (!b.dirty) continue;
    if (!refreshed) refresh_samples(t);
    refreshed = true;
    upload_base(t, *r, b);
    b.dirty = false;
    ++done;
    stamp_textures(*r, b.first_x + base_border, b.first_z + base_border, b.first_x + base_border + base_core,
                   b.first_z + base_border + base_core);
  }
}

// Clamps the sample rectangle to the grid and ignores it if it ends up empty.
void mark_terrain_dirty(Terrain& t, int x0, int z0, int x1, int z1) {
  TerrainRenderState* r = state_of(t);
  if (!r) return;
  int last = t.grid_size - 1;
  x0 = clampi(x0, 0, last), x1 = clampi(x1, 0, last);
  z0 = clampi(z0, 0, last), z1 = clampi(z1, 0, last);
  if (x1 < x0 || z1 < z0) return;
  // CPU composition reads the samples itself, so stamping the textures is enough. The GPU methods
  // first need the base textures re-uploaded by refresh_base_textures.
  if (r->method == terrain_method_upload || !r->bases) {
    stamp_textures(*r, x0, z0, x1, z1);
    return;
  }
  for (int k = 0; k < r->bases_per_side * r->bases_per_side; ++k) {
    BaseTexture& b = r->bases[k];
    // The base's full extent counts, border included, with exclusive upper ends.
    if (b.first_x > x1 || b.first_x + b.size <= x0 || b.first_z > z1 || b.first_z + b.size <= z0) continue;
    b.dirty = true;
  }
}

void mark_all_terrain_dirty(Terrain& t) {
  TerrainRenderState* r = state_of(t);
  if (!r) return;
  for (int level = 0; level < terrain_ring_levels; ++level)
    for (RingTexture& tex : r->rings[level])
      if (tex.ready && !tex.dirty) tex.dirty = r->frame;
  for (int k = 0; k < r->blocks_per_side * r->blocks_per_side; ++k)
    if (r->blocks[k].state == 0) r->blocks[k].state = r->frame;
}

void terrain_background_work(Terrain& t, int64_t pass, int reshade_delay) {
  if (!t.render) return;
  // Advances the error pyramid by a fixed budget on every pass.
  terrain_build_error_pyramid(t, 8000);
  int r = reshade_delay < 0 ? 0 : reshade_delay > 20 ? 20 : reshade_delay;
  // At most one base is refreshed every 2^r passes, with r clamped to 0..20. A delay of 3 gives
  // interval 7, so passes 0, 8, 16 and so on.
  int64_t interval = (int64_t(1) << r) - 1;
  if ((pass & interval) == 0) refresh_base_textures(t, 1);
}

// --- Per frame ---------------------------------------------------------------------------

void set_terrain_camera(Terrain& t, const float eye[3], const float forward[3]) {
  TerrainRenderState* r = state_of(t);
  if (!r) return;
  for (int k = 0; k < 3; ++k) {
    r->eye[k] = eye[k];
    r->forward[k] = forward[k];
  }
  // Converted to sample indices and clamped to ±1e8 so the int conversion stays in range for
  // far-off eyes.
  float cx = floorf(eye[0] / t.spacing), cz = floorf(eye[2] / t.spacing);
  r->eye_cell[0] = int(fminf(fmaxf(cx, -1e8f), 1e8f));
  r->eye_cell[1] = int(fminf(fmaxf(cz, -1e8f), 1e8f));
  // One bit per axis: x, y and z facing positive set 1, 2 and 4.
  r->octant = (forward[0] >= 0 ? 1 : 0) | (forward[1] >= 0 ? 2 : 0) | (forward[2] >= 0 ? 4 : 0);
}

static void move_window(TerrainRenderState& r, int level, int n) {
  // Returns at once when the window has not moved.
  int ox = ring_origin(r.eye_cell[0], level, n), oz = ring_origin(r.eye_cell[1], level, n);
  if (ox == r.origin[level][0] && oz == r.origin[level][1]) return;
  RingTexture old[terrain_ring_textures];
  memcpy(old, r.rings[level], sizeof old);
  bool taken[terrain_ring_textures] = {};
  bool filled[terrain_ring_textures] = {};
  // Textures still inside keep their content.
  for (int k = 0; k < terrain_ring_textures; ++k) {
    // Textures still inside the new window move to their new slot with content and ready flag
    // kept.
    int c = old[k].column - ox, w = old[k].row - oz;
    if (c < 0 || c > 3 || w < 0 || w > 3) continue;
    r.rings[level][w * 4 + c] = old[k];
    taken[k] = filled[w * 4 + c] = true;
  }
  // Slots coming into view recycle those that left.
  int next = 0;
  for (int slot = 0; slot < terrain_ring_textures; ++slot) {
    if (filled[slot]) continue;
    while (taken[next]) ++next;
    RingTexture tex = old[next];
    taken[next] = true;
    tex.column = ox + slot % 4;
    tex.row = oz + slot / 4;
    tex.ready = false;
    tex.dirty = 0;
    r.rings[level][slot] = tex;
  }
  r.origin[level][0] = ox;
  r.origin[level][1] = oz;
}

void update_terrain_textures(Terrain& t) {
  TerrainRenderState* r = state_of(t);
  if (!r || !r->blocks) return;
  // Advances the frame that new stamps record.
  ++r->frame;
  r->stats.composed = 0;
  int blocks = r->blocks_per_side * r->blocks_per_side;
  // Blocks not yet composed are done all at once, so the first call composes every block.
  for (int k = 0; k < blocks; ++k)
    if (r->blocks[k].state < 0) compose_block(t, *r, k);

  for (int level = 0; level < terrain_ring_levels; ++level)
    if (ring_in_use(*r, level)) move_window(*r, level, t.level);

  // At most one new texture per level, coarsest first, nearest the eye first.
  for (int level = terrain_ring_levels - 1; level >= r->first_ring; --level) {
    RingTexture* best = nullptr;
    float best_distance = 0;
    float samples = float(texture_samples(level));
    for (RingTexture& tex : r->rings[level]) {
      if (tex.ready) continue;
      float dx = (float(tex.column) + 0.5f) * samples - float(r->eye_cell[0]);
      float dz = (float(tex.row) + 0.5f) * samples - float(r->eye_cell[1]);
      float distance = dx * dx + dz * dz;
      if (!best || distance < best_distance) best = &tex, best_distance = distance;
    }
    if (best) compose_ring(t, *r, level, *best);
  }

  // Then the texture dirty for longest.
  int oldest = 0;
  RingTexture* ring = nullptr;
  int ring_level = 0, block = -1;
  int dirty_bases = 0;
  // Then composes the single ready texture with the oldest stamp across all levels and blocks. On
  // a tie the ring texture wins, since a block must be strictly older to replace it.
  for (int level = r->first_ring; level < terrain_ring_levels; ++level)
    for (RingTexture& tex : r->rings[level])
      if (tex.ready && tex.dirty > 0 && (oldest == 0 || tex.dirty < oldest)) {
        oldest = tex.dirty;
        ring = &tex;
        ring_level = level;
      }
  for (int k = 0; k < blocks; ++k)
    if (r->blocks[k].state > 0 && (oldest == 0 || r->blocks[k].state < oldest)) {
      oldest = r->blocks[k].state;
      block = k;
      ring = nullptr;
    }
  if (block >= 0) {
    compose_block(t, *r, block);
  } else if (ring) {
    compose_ring(t, *r, ring_level, *ring);
  }
  // How many frames the oldest stamped texture has waited, or 0 when nothing is stamped.
  r->stats.oldest_dirty_age = oldest ? r->frame - oldest : 0;
  if (r->bases)
    for (int k = 0; k < r->bases_per_side * r->bases_per_side; ++k) dirty_bases += r->bases[k].dirty;
  r->stats.dirty_bases = dirty_bases;
}

// --- Drawing ---------------------------------------------------------------------------------

namespace {

// A multiple of 3, so a flush never splits a triangle.
constexpr int batch_vertices = 3 * 2048;

// Collects the triangles emitted by the mesh into vertex arrays. The batch is flushed when full,
// before a texture change and at the end of draw_terrain.
struct GroundBatch {
  const Terrain* terrain;
  TerrainRenderState* state;
  // False selects immediate mode; triangles are then drawn as they arrive and count stays 0.
  bool arrays;
  float positions[batch_vertices][3];
  float coords[batch_vertices][2];
  int count;
  // The texture of the fan being drawn.
  TerrainFan fan;
  bool have_fan;
  // The bound colour texture; ~0u means none yet.
  unsigned bound;
  // Texture coordinates are computed as (sample - origin) / samples.
  int origin_x, origin_z, samples;  // texture origin and size in samples
};

void flush(GroundBatch& b) {
  if (b.count == 0) return;
  if (b.arrays) {
    glDrawArrays(GL_TRIANGLES, 0, b.count);
  }
  b.count = 0;
}

void bind_ground(GroundBatch& b, unsigned id, unsigned normal_id, unsigned specular_id) {
  // Only the colour id is compared, since the normal and specular ids always come from the same
  // ring or block entry.
  if (id == b.bound) return;
  // Queued triangles belong to the old texture, so they are drawn before the switch.
  flush(b);
  if (b.state->shaders) {
    set_active_unit(1);
    glBindTexture(GL_TEXTURE_2D, normal_id);
    set_active_unit(2);
    glBindTexture(GL_TEXTURE_2D, specular_id);
    set_active_unit(0);
  }
  glBindTexture(GL_TEXTURE_2D, id);
  b.bound = id;
}

// Chooses the fan's texture: the finest ready ring texture holding the node,
// else its block.
void choose_texture(GroundBatch& b, const TerrainFan& fan) {
  TerrainRenderState& r = *b.state;
  int n = b.terrain->level;
  // A fan at depth d spans 2^(n + 1 - d) samples. For n = 10 and d = 6 that is 32, and a level-t
  // texture spans 2^(t + 1), so the search starts at level 4.
  int s = 1 << (n + 1 - fan.d);
  int x0 = fan.a * s, z0 = fan.b * s;
  int first = n - fan.d > r.first_ring ? n - fan.d : r.first_ring;
  // Walks from the finest usable level to coarser ones and takes the first ready texture in its
  // window that holds the fan's corner.
  for (int t = first; t < terrain_ring_levels; ++t) {
    int size = texture_samples(t);
    RingTexture* tex = ring_texture_at(r, t, x0 / size, z0 / size);
    if (tex && tex->ready) {
      bind_ground(b, tex->id, tex->normal_id, tex->specular_id);
      b.origin_x = (x0 / size) * size;
      b.origin_z = (z0 / size) * size;
      b.samples = size;
      return;
    }
  }
  // No ready ring texture, so the block holding the corner is used.
  int bx = clampi(x0 / terrain_block_samples, 0, r.blocks_per_side - 1);
  int bz = clampi(z0 / terrain_block_samples, 0, r.blocks_per_side - 1);
  const BlockTexture& block = r.blocks[bz * r.blocks_per_side + bx];
  bind_ground(b, block.id, block.normal_id, block.specular_id);
  b.origin_x = bx * terrain_block_samples;
  b.origin_z = bz * terrain_block_samples;
  b.samples = terrain_block_samples;
}

void ground_triangle(const TerrainFan& fan, const int v[3][2], void* context) {
  auto& b = *static_cast<GroundBatch*>(context);
  // The texture is chosen once per fan, not per triangle.
  if (!b.have_fan || fan.d != b.fan.d || fan.a != b.fan.a || fan.b != b.fan.b) {
    choose_texture(b, fan);
    b.fan = fan;
    b.have_fan = true;
  }
  const Terrain& t = *b.terrain;
  float scale = 1.0f / float(b.samples);
  if (!b.arrays) glBegin(GL_TRIANGLES);
  for (int k = 0; k < 3; ++k) {
    int i = v[k][0], j = v[k][1];
    float x = float(i) * t.spacing, y = t.heights[size_t(j) * size_t(t.grid_size) + size_t(i)],
          z = float(j) * t.spacing;
    // For example, with origin 64 and 32 samples, sample 80 maps to 0.5.
    float s = float(i - b.origin_x) * scale, w = float(j - b.origin_z) * scale;
    if (b.arrays) {
      float* p = b.positions[b.count];
      p[0] = x, p[1] = y, p[2] = z;
      b.coords[b.count][0] = s;
      b.coords[b.count][1] = w;
      ++b.count;
    } else {
      glTexCoord2f(s, w);
      glVertex3f(x, y, z);
    }
  }
  if (!b.arrays) glEnd();
  b.state->stats.vertices += 3;
  // Flushes when the next triangle would no longer fit.
  if (b.arrays && b.count + 3 > batch_vertices) flush(b);
}

}  // namespace

void draw_terrain(Terrain& t) {
  TerrainRenderState* r = state_of(t);
  // Nothing is drawn without a refined mesh, block textures or heights.
  if (!r || !r->lod.split || !r->blocks || !t.heights) return;
  r->stats.vertices = 0;
  refine_terrain(r->lod, r->eye_cell[0], r->eye_cell[1], r->eye[0], r->eye[2], t.spacing);

  // Static, which keeps its large arrays off the stack and keeps the vertex pointers below valid
  // for the whole draw.
  static GroundBatch batch;
  batch.terrain = &t;
  batch.state = r;
  batch.arrays = !g_options.no_vertex_arrays;
  batch.count = 0;
  batch.have_fan = false;
  batch.bound = ~0u;

  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  // With shaders, units 1 and 2 carry the normal and specular textures that bind_ground binds.
  if (r->shaders) {
    // The sun and ambient come through the light; the material passes them on.
    const float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    for (int unit = 1; unit <= 2; ++unit) {
      set_active_unit(unit);
      glEnable(GL_TEXTURE_2D);
    }
    set_active_unit(0);
    use_program(program_terrain);
  } else {
    glDisable(GL_LIGHTING);
    // Without shaders the texture already holds the lighting, so it replaces the fragment colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  }
  if (batch.arrays) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, batch.positions);
    glTexCoordPointer(2, GL_FLOAT, 0, batch.coords);
  }

  TerrainView view = {{r->eye[0], r->eye[1], r->eye[2]},
                      {r->forward[0], r->forward[1], r->forward[2]},
                      t.min_height,
                      t.max_height,
                      t.spacing,
                      true};
  TerrainMeshSink sink = {ground_triangle, &batch};
  // ground_triangle receives each triangle and fills the batch; the final flush draws what
  // remains.
  emit_terrain_mesh(r->lod, view, sink);
  flush(batch);

  if (r->shaders) {
    use_program(program_fixed);
    for (int unit = 2; unit >= 1; --unit) {
      set_active_unit(unit);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
    }
    set_active_unit(0);
  }
  glPopClientAttrib();
  glPopAttrib();
}
