// Track objects: the readers of "billboards", "statues", "flaggers" and
// "decals" with their clamps and messages, the writers, statue orientation
// and buckets, and the start gate, lap board and flagger pictures.
#include "track/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "data/stream.h"
#include "track/terrain.h"
#include "track/track_media.h"

namespace {

// Messages shown since the last clear.
std::vector<std::string> messages() {
  // Reads the global message buffer up to its write position, in order.
  std::vector<std::string> out;
  for (int k = 0; k < g_messages.write_position; ++k) out.push_back(g_messages.lines[k]);
  return out;
}

// Texture ids by name, so the tests can see which picture a board shows.
std::vector<std::string> g_names;
// Hands out 1-based ids as indices into g_names, so id 0 still means "no texture". Any name
// containing "missing" returns 0, which acts as a failed load.
unsigned fake_texture(const char* name) {
  if (strstr(name, "missing")) return 0;
  g_names.push_back(name);
  return unsigned(g_names.size());
}
// Stands in for the renderer's decal loader. -1 for a "missing" name acts as a failed load, and 1
// for anything else acts as success.
int fake_decal(Terrain&, const char* name, float, float, float, float, float) {
  return strstr(name, "missing") ? -1 : 1;
}
std::string texture_name(unsigned id) { return id ? g_names[id - 1] : "none"; }

// The media hooks are global. SetUp saves them and installs only the fake texture loader, and
// TearDown puts the saved hooks back so later tests see them unchanged.
struct Objects : testing::Test {
  TrackMedia saved;
  void SetUp() override {
    saved = g_track_media;
    g_track_media = {};
    g_track_media.load_texture = fake_texture;
    // Clearing the names restarts the ids at 1 for every test.
    g_names.clear();
    create_track_objects();
    clear_messages(g_messages);
  }
  void TearDown() override {
    free_track_objects();
    release_terrain(g_terrain);
    g_track_media = saved;
    clear_messages(g_messages);
  }
};

template <typename Write>
std::string written(Write write) {
  char* buffer = nullptr;
  size_t length = 0;
  // open_memstream grows a malloc'd buffer as writes arrive and updates buffer and length only
  // when the stream is flushed or closed. The bytes are therefore read after close_data, and the
  // buffer is freed here.
  FILE* file = open_memstream(&buffer, &length);
  Stream* s = stream_from_file(file, 0, stream_no_limit);
  write(s);
  close_data(s);
  std::string bytes(buffer, length);
  free(buffer);
  return bytes;
}

// A plane rising 0.5 ft per foot toward +x.
void sloped_ground() {
  // Heights are set straight in the array, row j and column i. A statue at x = 10 then stands at y
  // 5, as the orientation test expects.
  ASSERT_TRUE(allocate_terrain(g_terrain, 4, 2, 0, 40));
  int q = g_terrain.grid_size;
  for (int j = 0; j < q; ++j)
    for (int i = 0; i < q; ++i) g_terrain.heights[size_t(j) * size_t(q) + size_t(i)] = 0.5f * float(i) * 2;
}

}  // namespace

TEST_F(Objects, BillboardRecordsClampsAndMessages) {
  struct Case {
    const char* text;
    int records;
    std::vector<std::string> warnings;
    float x, size, aspect;
    uint8_t red;
  };
  // A position of -1e999 parses as an infinity and is clamped to -1e6 with a warning; 1e30 is
  // clamped to 1e6. A negative size becomes 0, and an aspect of 1e9 becomes 1000. A record that is
  // missing a field gives no record and no message. A trailing partial "[1 2" is ignored without a
  // message.
  const Case cases[] = {
      {"[1 2 3] 4 0.5 tree.png", 1, {}, 1, 4, 0.5f, 255},
      {"[1 2 3] 4 0.5 #ff0000#tree.png", 1, {}, 1, 4, 0.5f, 255},
      {"[-1e999 2 3] 4 0.5 tree.png", 1, {"billboards warning: bad position\n"}, -1e6f, 4, 0.5f, 255},
      {"[1e30 2 3] 4 0.5 tree.png", 1, {"billboards warning: bad position\n"}, 1e6f, 4, 0.5f, 255},
      {"[1 2 3] -4 0.5 tree.png", 1, {"billboards warning: bad size\n"}, 1, 0, 0.5f, 255},
      {"[1 2 3] 4 1e9 tree.png", 1, {"billboards warning: bad size\n"}, 1, 4, 1000, 255},
      {"[1 2 3] 4 tree.png", 0, {}, 0, 0, 0, 0},
      {"[1 2 3] 4 0.5 a.png [1 2", 1, {}, 1, 4, 0.5f, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Resets the objects, so the record under test always lands in slot 0.
    create_track_objects();
    clear_messages(g_messages);
    EXPECT_EQ(read_billboards_bytes(c.text, strlen(c.text)), c.records);
    EXPECT_EQ(messages(), c.warnings);
    if (c.records == 0) continue;
    const Billboard& b = billboard_slots()[0];
    EXPECT_FLOAT_EQ(b.x, c.x);
    EXPECT_FLOAT_EQ(b.size, c.size);
    EXPECT_FLOAT_EQ(b.aspect, c.aspect);
    EXPECT_FLOAT_EQ(b.y, 2);  // no ground: the offset alone
    EXPECT_EQ(b.colour[0], c.red);
  }
}

TEST_F(Objects, ColourPrefixTintsAndIsWrittenBackOnlyWhenNotWhite) {
  // The runtime slots come before every slot read from a file, so the first billboard from the
  // file sits at index runtime_billboard_slots.
  create_runtime_billboards();
  ASSERT_EQ(billboard_count(), runtime_billboard_slots);
  EXPECT_EQ(billboard_slots()[0].texture, 0u);
  EXPECT_EQ(billboard_slots()[1999].size, 1);
  const std::string text = "[1.000000 2.000000 3.000000] 4.000000 0.500000 #ff0000#@t/tree.png\n"
                           "[5.000000 0.000000 6.000000] 7.000000 1.000000 @t/bush.png\n";
  ASSERT_EQ(read_billboards_bytes(text.data(), text.size()), 2);
  // "#ff0000#" sets the tint to (255, 0, 0) with alpha 255. The name stored for the texture has
  // the prefix removed.
  const Billboard& red = billboard_slots()[runtime_billboard_slots];
  EXPECT_EQ(red.colour[0], 255);
  EXPECT_EQ(red.colour[1], 0);
  EXPECT_EQ(red.colour[2], 0);
  EXPECT_EQ(red.colour[3], 255);
  EXPECT_EQ(texture_name(red.texture), "@t/tree.png");
  // Runtime slots are never written.
  EXPECT_EQ(written(write_billboards), text);
}

TEST_F(Objects, StatueRecordsWritersAndAbsentNames) {
  // Of the four records, the third has an infinite x, which is clamped to 1e6 with one warning.
  // The fourth stops after "x" and is dropped.
  const std::string text = "[1 0 2] 0.5 @m.jm @t.png @s.shp\n[3 1 4] -7 @m.jm null null\n[1e999 0 0] 2 a b c\n"
                           "[5 5 5] x";
  ASSERT_EQ(read_statues_bytes(text.data(), text.size()), 3);
  EXPECT_EQ(messages(), std::vector<std::string>{"statues warning: bad position\n"});
  ASSERT_EQ(statue_count(), 3);
  // "null" reads as no texture at all, not as a file called null.
  EXPECT_EQ(statue_texture(1), nullptr);
  // An absent name is written as "null", never through "%s" with nothing.
  std::string out = written(write_statues);
  EXPECT_EQ(out,
            "[1.000000 0.000000 2.000000] 0.500000 @m.jm @t.png @s.shp\n"
            "[3.000000 1.000000 4.000000] -7.000000 @m.jm null null\n"
            "[1000000.000000 0.000000 0.000000] 2.000000 a b c\n");
  // Saved and read again it writes the same bytes; statues not from the
  // file (the start gate's pieces) are left out.
  add_statue(9, 0, 9, 0, "@gate.jm", "@gate.ppm", "@gate.shp");
  // Clears the objects before reading again, so the three statues from the written text are the
  // only ones counted.
  create_track_objects();
  ASSERT_EQ(read_statues_bytes(out.data(), out.size()), 3);
  EXPECT_EQ(written(write_statues), out);
}

TEST_F(Objects, TurnValuesGiveOrientationAndFacing) {
  sloped_ground();
  // 5: unrotated, facing distance 2^5, collides unrotated.
  int a = add_statue(10, 0, 10, 5, nullptr, nullptr, nullptr);
  const Statue& s5 = *statue_at(a);
  EXPECT_FLOAT_EQ(s5.facing_distance, 32);
  EXPECT_FLOAT_EQ(s5.orientation[0][0], 1);
  EXPECT_FLOAT_EQ(s5.orientation[1][1], 1);
  double position[3], rotation[12];
  // rotation is written as rows of four, so the diagonal sits at indices 0, 5 and 10.
  statue_pose(s5, position, rotation);
  EXPECT_EQ(rotation[0], 1);
  EXPECT_EQ(rotation[5], 1);
  EXPECT_EQ(rotation[10], 1);
  // -7: upright, turned by -7 radians.
  const Statue& s7 = *statue_at(add_statue(10, 0, 10, -7, nullptr, nullptr, nullptr));
  EXPECT_FLOAT_EQ(s7.facing_distance, 0);
  EXPECT_NEAR(s7.orientation[1][1], 1, 1e-6);
  EXPECT_NEAR(s7.orientation[0][0], cosf(-7), 1e-6);
  EXPECT_NEAR(s7.orientation[0][2], -sinf(-7), 1e-6);
  // 1: leans with the ground (rising toward +x), rows orthonormal.
  const Statue& s1 = *statue_at(add_statue(10, 0, 10, 1, nullptr, nullptr, nullptr));
  // The ground rises toward +x, so the up row tips back toward -x.
  EXPECT_LT(s1.orientation[1][0], -0.3f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float d = 0;
      for (int k = 0; k < 3; ++k) d += s1.orientation[r][k] * s1.orientation[c][k];
      EXPECT_NEAR(d, r == c ? 1 : 0, 1e-5) << r << c;
    }
  EXPECT_FLOAT_EQ(s1.y, 5);
  // A huge turn value has its facing distance capped instead of overflowing.
  EXPECT_FLOAT_EQ(statue_at(add_statue(0, 0, 0, 1e30f, nullptr, nullptr, nullptr))->facing_distance, exp2f(30));
}

TEST(StatueOrientation, RowsThatAreNotOrthogonalAreMadeSo) {
  struct Case {
    float rows[3][3];
  };
  // The rows cover skewed input, a first row pointing along up, all zeros and a NaN. Each must
  // still come out orthonormal, right-handed and with an up row whose y is positive.
  const Case cases[] = {
      {{{1, 0.5f, 0}, {0, 2, 0}, {7, 7, 7}}},
      {{{0, 1, 0}, {0, 1, 0}, {0, 0, 0}}},        // x along up
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},        // nothing at all
      {{{NAN, 0, 0}, {0.2f, 1, 0.1f}, {0, 0, 1}}},  // not a number
  };
  for (const Case& c : cases) {
    float m[3][3];
    memcpy(m, c.rows, sizeof m);
    orthonormalise_rows(m);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        float d = 0;
        for (int i = 0; i < 3; ++i) d += m[r][i] * m[k][i];
        EXPECT_NEAR(d, r == k ? 1 : 0, 1e-5);
      }
    // Right-handed: z = x cross up.
    EXPECT_NEAR(m[2][1], m[0][2] * m[1][0] - m[0][0] * m[1][2], 1e-5);
    EXPECT_GT(m[1][1], 0);
  }
}

TEST(StatueBuckets, CellsClampEvenForHugeAndMissingCoordinates) {
  struct Case {
    float c, r, extent;
    int first, last;
  };
  // Centre, radius and extent go to a first and last bucket. Every expected index lies in 0 … 7:
  // huge or infinite centres go to an end, NaN goes to 0, a huge radius covers the whole span and
  // zero extent gives 0 … 0.
  const Case cases[] = {
      {512, 0, 1024, 4, 4},    {128, 0, 1024, 0, 0},     {895, 0, 1024, 7, 7},
      {512, 100, 1024, 2, 5},  {1e30f, 0, 1024, 7, 7},   {-1e30f, 5, 1024, 0, 0},
      {NAN, 0, 1024, 0, 0},    {512, 1e30f, 1024, 0, 7}, {512, 0, 0, 0, 0},
      {INFINITY, 1, 1024, 7, 7},
  };
  for (const Case& c : cases) {
    int first = -1, last = -1;
    statue_bucket_span(c.c, c.r, c.extent, &first, &last);
    EXPECT_EQ(first, c.first) << c.c << " " << c.r;
    EXPECT_EQ(last, c.last) << c.c << " " << c.r;
  }
}

TEST_F(Objects, FlaggersFileStartGateLapBoardAndFlaggers) {
  // Line one is the start gate with two positions, a drop time and five pictures. Line two is the
  // lap board with four pictures. The remaining lines are flaggers, each with four gate numbers
  // and a normal and an alert picture. Gate numbers are clamped to -1 … gate count − 1, so with 5
  // gates, 12 becomes 4.
  const std::string text =
      "[1 0 2] [3 0 4] 7 1 2 g0.png g1.png g2.png g3.png g4.png\n"
      "[5 0 6] 10 0.5 l0.png l1.png l2.png l3.png\n"
      "[7 0 8] 6 0.5 0 -1 -1 -1 f.png fa.png\n"
      "[9 0 9] 6 0.5 -1 -1 -1 -1 f.png fa.png\n"
      "[9 0 9] 6 0.5 -5 12 1 -1 f.png fa.png\n"
      "[9 0 9] 6 0.5 1 1 1 1 f.png\n";
  read_flaggers_bytes(text.data(), text.size(), 5);
  EXPECT_EQ(messages(), (std::vector<std::string>{"flaggers warning: gate -5 clamped to -1\n",
                                                  "flaggers warning: gate 12 clamped to 4\n"}));
  // Billboards are given out in file order: the gate takes 0, the lap board 1 and the flaggers 2
  // onward.
  ASSERT_EQ(g_objects.gate.billboard, 0);
  ASSERT_EQ(g_objects.lap_board.billboard, 1);
  // The last flagger lacks its alert picture: what was read stays.
  ASSERT_EQ(g_objects.flaggers.count, 3);
  EXPECT_EQ(g_objects.flaggers.data[2].gates[0], -1);
  EXPECT_EQ(g_objects.flaggers.data[2].gates[1], 4);

  // Gate 0 is the only gate down. The first flagger watches gate 0 and so shows its alert picture;
  // the second watches no gate.
  PropsState p = {};
  p.race_laps = 3;
  p.halfway_lap = 2;
  int down[1] = {0};
  p.down_gates = down;
  p.down_count = 1;
  update_props(p);
  EXPECT_EQ(texture_name(billboard_slots()[2].texture), "@fa.png");  // watches gate 0
  EXPECT_EQ(texture_name(billboard_slots()[3].texture), "@f.png");   // watches nothing: never alerts
  p.down_count = 0;
  update_props(p);
  EXPECT_EQ(texture_name(billboard_slots()[2].texture), "@f.png");
  // Drop time 2: halfway from "from" to "to" 2 s after a start at 10 s.
  p.start_tic = 1280;
  p.race_seconds = 12;
  update_props(p);
  EXPECT_FLOAT_EQ(billboard_slots()[0].x, 2);
  EXPECT_FLOAT_EQ(billboard_slots()[0].z, 3);
  EXPECT_EQ(texture_name(billboard_slots()[0].texture), "@g3.png");

  // Nothing after a start gate that does not parse.
  create_track_objects();
  // The gate line has one picture and no drop time, so it fails. The lap board line after it is
  // then not read, even though it is well formed.
  const std::string broken = "[1 0 2] [3 0 4] 7 1 g0.png\n[5 0 6] 10 0.5 l0.png l1.png l2.png l3.png\n";
  read_flaggers_bytes(broken.data(), broken.size(), 5);
  EXPECT_EQ(g_objects.gate.billboard, -1);
  EXPECT_EQ(g_objects.lap_board.billboard, -1);
}

TEST(StartGate, SlidesBetweenOneAndDropTimePlusOneSecondsAfterTheStart) {
  struct Case {
    double t;
    float drop;
    float travel;
    StartGatePicture picture;
  };
  // Travel is 0 until 1 s after the start, rises linearly over the drop time and then stays at 1.
  // For example, at 12 s with drop 2: (12 − 11) / 2 = 0.5. The picture moves through before,
  // shortly before and just before during the first second, then dropping and after.
  const Case cases[] = {
      {10.0, 2, 0, gate_before},          {10.2, 2, 0, gate_shortly_before}, {10.5, 2, 0, gate_just_before},
      {11.0, 2, 0, gate_dropping},        {12.0, 2, 0.5f, gate_dropping},    {13.0, 2, 1, gate_after},
      {20.0, 2, 1, gate_after},
      // No drop time: the gate steps instead of dividing 0 by 0.
      {10.9, 0, 0, gate_just_before},     {11.0, 0, 1, gate_after},          {11.0, -3, 1, gate_after},
      {11.0, NAN, 1, gate_after},
  };
  for (const Case& c : cases) {
    // A drop time that is zero, negative or NaN must give 0 or 1, never a NaN.
    float m = gate_travel(c.t, 10, c.drop);
    EXPECT_FALSE(std::isnan(m));
    EXPECT_FLOAT_EQ(m, c.travel) << c.t << " " << c.drop;
    EXPECT_EQ(gate_picture(c.t, 10, c.drop), c.picture) << c.t << " " << c.drop;
  }
}

TEST(LapBoard, PictureFromTheLeadersGates) {
  struct Case {
    int gates, first, normal, laps, halfway;
    LapBoardPicture picture;
  };
  // The arguments are the gates the leader has passed, the first-lap length and the normal lap
  // length (both in gates), the lap count and the halfway lap. As gates grow the picture moves
  // through normal, halfway, last and finished. A million laps must not overflow, and a zero lap
  // length gives normal.
  const Case cases[] = {
      {0, 4, 3, 5, 3, lap_normal},   {3, 4, 3, 5, 3, lap_normal},   {6, 4, 3, 5, 3, lap_normal},
      {9, 4, 3, 5, 3, lap_halfway},  {12, 4, 3, 5, 3, lap_last},    {15, 4, 3, 5, 3, lap_finished},
      {99, 4, 3, 5, 3, lap_finished}, {6, 4, 3, 3, 2, lap_last},    {6, 4, 3, 1000000, 1000000, lap_normal},
      // An untimed track shows the normal picture instead of dividing by 0.
      {9, 0, 0, 3, 2, lap_normal},   {9, 4, 0, 3, 2, lap_normal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lap_board_picture(c.gates, c.first, c.normal, c.laps, c.halfway), c.picture) << c.gates;
}

TEST_F(Objects, DecalsClampDropAndRoundTrip) {
  // Without a renderer, three records are kept: skid, missing and mark. The negative size and the
  // infinite position are dropped with one warning each, and the trailing "[1" is dropped without
  // a message.
  const std::string text =
      "[1 2] 0.5 3 1 @d/skid.png\n[1 2] 0 -3 1 @d/bad.png\n[1e999 2] 0 3 1 @d/bad.png\n[4 5] 0 2 2 @d/missing.png\n"
      "[6 7] 1 2 0.5 @d/mark.png\n[1";
  EXPECT_EQ(read_decals_bytes(text.data(), text.size(), g_terrain), 3);
  EXPECT_EQ(messages(), (std::vector<std::string>{"decals warning: bad size\n", "decals warning: bad position\n"}));
  // With a renderer a decal whose picture can't be loaded is dropped.
  create_track_objects();
  // Once a decal loader is installed, the "missing" decal fails to load and is dropped, which
  // leaves two.
  g_track_media.add_decal = fake_decal;
  EXPECT_EQ(read_decals_bytes(text.data(), text.size(), g_terrain), 2);
  std::string out = written(write_decals);
  EXPECT_EQ(out, "[1.000000 2.000000] 0.500000 3.000000 1.000000 @d/skid.png\n"
                 "[6.000000 7.000000] 1.000000 2.000000 0.500000 @d/mark.png\n");
  // The written text must read back to the same two decals and write the same bytes again.
  create_track_objects();
  EXPECT_EQ(read_decals_bytes(out.data(), out.size(), g_terrain), 2);
  EXPECT_EQ(written(write_decals), out);
}

TEST_F(Objects, BonePoseIsLimitedTo32Bones) {
  int k = add_statue(0, 0, 0, 0, nullptr, nullptr, nullptr);
  // Each array holds 33 bones' worth of values, enough for the refused case, so the count alone
  // decides the result.
  std::vector<float> c(33 * 3, 1), t(33 * 3, 2), r(33 * 9, 3);
  EXPECT_FALSE(set_statue_bones(k, 33, c.data(), t.data(), r.data()));
  EXPECT_FALSE(set_statue_bones(k, -1, c.data(), t.data(), r.data()));
  EXPECT_TRUE(set_statue_bones(k, 32, c.data(), t.data(), r.data()));
  EXPECT_EQ(statue_at(k)->bone_count, 32);
  // A count of 0 with no arrays is accepted and clears the bone pointer.
  EXPECT_TRUE(set_statue_bones(k, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(statue_at(k)->bones, nullptr);
}
