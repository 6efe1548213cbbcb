// Billboard order: in front of the eye only, far to near, equal textures
// grouped only where no billboard in between overlaps on screen.
#include "graphics/billboards.h"

#include <gtest/gtest.h>

#include <vector>

#include "track/billboard.h"

namespace {

Billboard board(float x, float z, unsigned texture, float size = 2) {
  Billboard b = {};
  b.x = x;
  b.z = z;
  b.size = size;
  b.aspect = 1;
  b.texture = texture;
  b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
  return b;
}

// Eye at the origin looking along -z: backward axis +z, right +x.
const float eye[3] = {0, 0, 0}, back[3] = {0, 0, 1}, right[3] = {1, 0, 0}, forward[3] = {0, 0, -1};

std::vector<int> order_of(std::vector<Billboard>& boards, int lookahead, int runtime_slots = 0) {
  int n = int(boards.size());
  std::vector<int> order(boards.size()), scratch(boards.size());
  std::vector<uint32_t> keys(boards.size());
  int kept = sort_billboards(boards.data(), n, runtime_slots, back, eye, order.data(), keys.data(), scratch.data());
  order.resize(size_t(kept));
  group_billboards(boards.data(), order.data(), kept, lookahead, eye, right, forward);
  return order;
}

}  // namespace

TEST(Billboards, OnlyThoseInFrontFarToNear) {
  std::vector<Billboard> boards = {board(0, -5, 1), board(0, 5, 1), board(1, -50, 2), board(-1, -20, 3),
                                   board(0, -30, 0)};
  boards[3].colour[3] = 0;  // invisible
  boards.push_back(board(0, -300000, 4));  // far beyond a 16-bit key
  EXPECT_EQ(order_of(boards, 0), (std::vector<int>{5, 2, 0}));
  EXPECT_EQ(boards[2].sort_key, billboard_key(-50));
}

TEST(Billboards, RoostSlotsSortFromTheirTop) {
  // Runtime slots add aspect x size before the key: a big particle just in
  // front of a scenery billboard sorts behind it.
  std::vector<Billboard> boards = {board(0, -10, 1, 3), board(0, -11, 2)};
  EXPECT_EQ(order_of(boards, 0, 1), (std::vector<int>{1, 0}));
  EXPECT_EQ(order_of(boards, 0, 0), (std::vector<int>{1, 0}));
  boards[0].z = -12;
  EXPECT_EQ(order_of(boards, 0, 1), (std::vector<int>{1, 0}));  // -12 + 3 = -9: nearer
  EXPECT_EQ(order_of(boards, 0, 0), (std::vector<int>{0, 1}));
}

TEST(Billboards, GroupingNeverJumpsAnOverlappingBillboard) {
  // Far to near: A (texture 1), B (texture 2), C (texture 1).
  std::vector<Billboard> apart = {board(-20, -40, 1), board(20, -30, 2), board(-10, -20, 1)};
  EXPECT_EQ(order_of(apart, 4), (std::vector<int>{0, 2, 1}));  // C moves up past B
  EXPECT_EQ(order_of(apart, 1), (std::vector<int>{0, 1, 2}));  // lookahead 1: no grouping
  std::vector<Billboard> overlapping = {board(0, -40, 1), board(0.5f, -30, 2), board(0, -20, 1)};
  EXPECT_EQ(order_of(overlapping, 4), (std::vector<int>{0, 1, 2}));
  // Beyond the lookahead nothing moves.
  std::vector<Billboard> far = {board(-20, -50, 1), board(20, -40, 2), board(25, -35, 3), board(-10, -20, 1)};
  EXPECT_EQ(order_of(far, 2), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(order_of(far, 3), (std::vector<int>{0, 3, 1, 2}));
}
