// The statue and billboard passes: statues that face the eye, and the stock
// track's objects seen from the start straight at rider height.
#include "graphics/statues.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/frame.h"
#include "scene_fixture.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

const int W = 320, H = 240;

// Mean absolute difference per channel inside a rectangle.
double region_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int y0,
                         int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c);
        sum += fabs(double(a[at]) - double(b[at]));
      }
  return sum / (double(x1 - x0) * double(y1 - y0) * 3);
}

// The race's pose of a gate piece raised by a fraction: tilted about its own x axis.
void raise_piece(const StartingGatePiece& p, float fraction) {
  Statue* s = statue_at(p.statue);
  if (!s) return;
  rest_on_ground(g_terrain, *s);
  float a = fraction * 0.5890486f, c = cosf(a), sn = sinf(a);
  for (int k = 0; k < 3; ++k) {
    float up = c * s->orientation[1][k] - sn * s->orientation[2][k];
    float z = sn * s->orientation[1][k] + c * s->orientation[2][k];
    s->orientation[1][k] = up, s->orientation[2][k] = z;
  }
}

}  // namespace

TEST(Statues, FacingTheEye) {
  struct Case {
    float facing, distance, scale, bias;
    bool turns;
  };
  const Case cases[] = {
      {32, 40, 1, 0, true}, {32, 30, 1, 0, false}, {32, 20, 2, 0, true}, {32, 40, 1, 10, true}, {32, 20, 1, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(statue_faces_eye(c.facing, c.distance, c.scale, c.bias), c.turns) << c.distance;

  // The model's +z turns horizontally toward the eye; x stays level.
  float rows[3][3];
  const float statue[3] = {10, 0, 10}, eye[3] = {10 + 3, 50, 10 + 4};
  ASSERT_TRUE(face_eye_rows(statue, eye, rows));
  EXPECT_NEAR(rows[2][0], 0.6f, 1e-6);
  EXPECT_NEAR(rows[2][2], 0.8f, 1e-6);
  EXPECT_EQ(rows[2][1], 0);
  EXPECT_EQ(rows[0][1], 0);
  EXPECT_NEAR(rows[0][0] * rows[2][0] + rows[0][2] * rows[2][2], 0, 1e-6);
  const float above[3] = {10, 80, 10};
  EXPECT_FALSE(face_eye_rows(statue, above, rows));
}

// The stock track seen from behind the start gate at rider height: the
// objects beside the track and the gate across it make a difference to the
// picture, left, right and in the middle; the bars stand up before the drop
// and lie flat after it.
TEST_F(SceneFixture, StockTrackObjectsBesideTheStartStraight) {
  ASSERT_TRUE(scan_tracks());
  snprintf(g_track.dir, sizeof g_track.dir, "rabbithill");
  ASSERT_TRUE(load_track());
  ASSERT_GT(g_timing.piece_count, 0);
  ASSERT_GT(statue_count(), g_timing.piece_count);
  ASSERT_GT(billboard_count(), runtime_billboard_slots + 100);
  const StartingGatePiece& middle = g_timing.pieces[g_timing.piece_count / 2];
  // 12 ft behind the gate, looking along the riders' heading.
  float back[2] = {sinf(middle.heading), cosf(middle.heading)};
  float centre[2] = {(g_timing.pieces[0].x + g_timing.pieces[g_timing.piece_count - 1].x) / 2,
                     (g_timing.pieces[0].z + g_timing.pieces[g_timing.piece_count - 1].z) / 2};
  float eye[3] = {centre[0] + back[0] * 12, 0, centre[1] + back[1] * 12};
  eye[1] = terrain_height(g_terrain, eye[0], eye[2]) + 4.5f;
  float target[3] = {centre[0] - back[0] * 40, 0, centre[1] - back[1] * 40};
  target[1] = terrain_height(g_terrain, target[0], target[2]) + 1;
  Camera camera = {};
  camera.fov = 90;
  look_at(camera, eye, target);

  for (int k = 0; k < g_timing.piece_count; ++k) raise_piece(g_timing.pieces[k], 1);
  std::vector<uint8_t> up = draw(camera);
  keep_picture("start-straight-gate-up", up, W, H);
  for (int k = 0; k < g_timing.piece_count; ++k) raise_piece(g_timing.pieces[k], 0);
  std::vector<uint8_t> down = draw(camera);
  keep_picture("start-straight-gate-down", down, W, H);
  int saved_statues = g_objects.statues.count, saved_billboards = g_objects.billboards.count;
  g_objects.statues.count = 0;
  g_objects.billboards.count = 0;
  std::vector<uint8_t> bare = draw(camera);
  g_objects.statues.count = saved_statues;
  g_objects.billboards.count = saved_billboards;
  keep_picture("start-straight-bare", bare, W, H);
  free_track();
  free_track_list();

  // Dressing on both sides above the ground line, the gate low in the middle.
  EXPECT_GT(region_difference(down, bare, W, 0, H / 4, W / 3, H * 2 / 3), 4);
  EXPECT_GT(region_difference(down, bare, W, W * 2 / 3, H / 4, W, H * 2 / 3), 4);
  EXPECT_GT(region_difference(up, down, W, W / 4, H / 2, W * 3 / 4, H), 2);
}
