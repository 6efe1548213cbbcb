/*
 * Orders, groups and draws flat textured billboards. sort_billboards keeps the visible boards
 * whose key along the `back` direction is below the eye's key and radix-sorts their indices by
 * that key into `order`, filling `keys` to match. group_billboards may then pull a later board
 * with the same texture forward when nothing between them overlaps it on screen, so fewer binds
 * are needed. draw_billboards walks `order` and draws upright quads facing the camera's right
 * direction, starting a new batch at each texture change.
 */
#include "graphics/billboards.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "track/billboard.h"

int sort_billboards(Billboard* boards, int count, int runtime_slots, const float back[3], const float eye[3],
                    int* order, uint32_t* keys, int* scratch) {
  // Boards whose key is not below the eye's key are dropped; runtime slots, the first
  // runtime_slots entries, are shifted along by their width (aspect * size) first. order and
  // scratch each need room for count indices.
  uint32_t eye_key = billboard_key(back[0] * eye[0] + back[1] * eye[1] + back[2] * eye[2]);
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    Billboard& b = boards[k];
    if (!b.texture || b.colour[3] == 0) continue;
    float along = back[0] * b.x + back[1] * b.y + back[2] * b.z;
    if (k < runtime_slots) along += b.aspect * b.size;
    b.sort_key = billboard_key(along);
    if (b.sort_key >= eye_key) continue;
    order[kept++] = k;
  }
  // Least significant byte first; each pass is stable.
  int* from = order;
  int* to = scratch;
  for (int shift = 0; shift < 32; shift += 8) {
    int counts[257] = {};
    // counts is offset by one so that after the prefix sum counts[d] is where digit d starts; each
    // pass keeps the earlier order of equal digits.
    for (int k = 0; k < kept; ++k) ++counts[((boards[from[k]].sort_key >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (int k = 0; k < kept; ++k) to[counts[(boards[from[k]].sort_key >> shift) & 0xFF]++] = from[k];
    int* swap = from;
    from = to;
    to = swap;
  }
  // Four passes end where they began.
  for (int k = 0; k < kept; ++k) keys[k] = boards[order[k]].sort_key;
  return kept;
}

namespace {

// The left and right screen edges (x over depth) of a billboard.
void screen_span(const Billboard& b, const float eye[3], const float right[3], const float forward[3], float* left,
                 float* right_edge) {
  // Measured at the board's vertical middle; depth is clamped to 0.001 so boards at or behind the
  // eye cannot divide by zero or flip sides, and only the horizontal part of `right` is used.
  float d[3] = {b.x - eye[0], b.y + b.size * 0.5f - eye[1], b.z - eye[2]};
  float depth = d[0] * forward[0] + d[1] * forward[1] + d[2] * forward[2];
  if (depth < 1e-3f) depth = 1e-3f;
  float across = d[0] * right[0] + d[2] * right[2];
  float half = b.aspect * b.size * 0.5f;
  *left = (across - half) / depth;
  *right_edge = (across + half) / depth;
}

}  // namespace

void group_billboards(const Billboard* boards, int* order, int count, int lookahead, const float eye[3],
                      const float right[3], const float forward[3]) {
  // Only the first board with the same texture within lookahead places ahead is considered. With
  // textures A B A and lookahead 2, the second A moves before B when its span overlaps none of the
  // boards in between.
  if (lookahead <= 1) return;
  for (int i = 0; i + 1 < count; ++i) {
    unsigned texture = boards[order[i]].texture;
    if (boards[order[i + 1]].texture == texture) continue;
    for (int j = i + 2; j < count && j <= i + lookahead; ++j) {
      if (boards[order[j]].texture != texture) continue;
      float l0, r0;
      screen_span(boards[order[j]], eye, right, forward, &l0, &r0);
      bool blocked = false;
      for (int k = i + 1; k < j && !blocked; ++k) {
        float l1, r1;
        screen_span(boards[order[k]], eye, right, forward, &l1, &r1);
        blocked = l0 < r1 && l1 < r0;
      }
      if (!blocked) {
        int moved = order[j];
        memmove(order + i + 2, order + i + 1, sizeof(int) * size_t(j - i - 1));
        order[i + 1] = moved;
      }
      break;
    }
  }
}

int draw_billboards(const Billboard* boards, const int* order, int count, const float right[3]) {
  if (count == 0) return 0;
  // Right is flattened to the ground plane and normalised so quads stay upright; a zero length
  // leaves it as it is.
  float r[2] = {right[0], right[2]};
  float length = sqrtf(r[0] * r[0] + r[1] * r[1]);
  if (length > 0) r[0] /= length, r[1] /= length;
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  int binds = 0;
  unsigned bound = 0;
  bool open = false;
  for (int k = 0; k < count; ++k) {
    const Billboard& b = boards[order[k]];
    // A texture cannot be bound between glBegin and glEnd, so each texture change closes the
    // batch; the returned count is the number of binds.
    if (b.texture != bound || !open) {
      if (open) glEnd();
      glBindTexture(GL_TEXTURE_2D, b.texture);
      bound = b.texture;
      ++binds;
      glBegin(GL_QUADS);
      open = true;
    }
    float w = b.aspect * b.size * 0.5f;
    glColor4ub(b.colour[0], b.colour[1], b.colour[2], b.colour[3]);
    // The quad rises from b.y to b.y + size and is aspect * size wide, with texture row 1 at its
    // foot.
    glTexCoord2f(0, 1);
    glVertex3f(b.x - r[0] * w, b.y, b.z - r[1] * w);
    glTexCoord2f(1, 1);
    glVertex3f(b.x + r[0] * w, b.y, b.z + r[1] * w);
    glTexCoord2f(1, 0);
    glVertex3f(b.x + r[0] * w, b.y + b.size, b.z + r[1] * w);
    glTexCoord2f(0, 0);
    glVertex3f(b.x - r[0] * w, b.y + b.size, b.z - r[1] * w);
  }
  if (open) glEnd();
  glPopAttrib();
  return binds;
}
