// The billboard pass: what lies in front of the eye, sorted far to near by a
// byte-wise radix sort, grouped by texture where that changes nothing on
// screen, and drawn as upright quads facing the eye.
#pragma once
#include <cstdint>

struct Billboard;

// The sort key of a point along the camera's backward axis.
inline uint32_t billboard_key(float along) {
  double k = double(along) * 1024.0 + 16777216.0;
  if (k < 0) k = 0;
  if (k > 4294967295.0) k = 4294967295.0;
  return uint32_t(k);
}

// Indices of the slots in use (texture set, alpha not 0) in front of the eye,
// far to near; writes each kept slot's key. Slots below runtime_slots (roost)
// measure from their top. Returns the count written to order.
int sort_billboards(Billboard* boards, int count, int runtime_slots, const float back[3], const float eye[3],
                    int* order, uint32_t* scratch_keys, int* scratch_order);

// Moves billboards that share the current one's texture up next to it, at
// most `lookahead` places ahead, unless one they would jump over overlaps
// them on screen (their left and right edges seen from the eye).
void group_billboards(const Billboard* boards, int* order, int count, int lookahead, const float eye[3],
                      const float right[3], const float forward[3]);

// Draws them in order (blending on, depth writes off); returns texture binds.
int draw_billboards(const Billboard* boards, const int* order, int count, const float right[3]);
