// The track's "lighting" and "cameras" files: values, clamps, messages and
// the writers' round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "track/lighting.h"
#include "track/terrain.h"

namespace {

// Collects every message a reader reports, in order. sink() hands the reader a callback plus this
// object's address as its context, so a Caught must stay at the same address for as long as the
// parse it was given to is running.
struct Caught {
  std::vector<std::string> lines;
  ReaderMessages sink() {
    // The lambda captures nothing, so it can serve as a plain callback; it gets back to this
    // Caught only through the context pointer.
    return {[](const char* text, void* context) { static_cast<Caught*>(context)->lines.push_back(text); }, this};
  }
  // Joins the lines with no separator, since each message the readers give already ends in its own
  // newline.
  std::string all() const {
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
  }
};

// Parses a lighting text in one step. Defaults are filled first, so any field the text does not
// name keeps its default value. complete holds the parser's result, which is false when reading
// stopped early.
struct Lighting {
  TrackLighting l = {};
  Caught caught;
  bool complete = true;
  explicit Lighting(const std::string& text) {
    lighting_defaults(l);
    complete = parse_lighting(l, text.data(), text.size(), caught.sink());
  }
  // The flare list is the only part the parser allocates, so it is the only part freed here.
  ~Lighting() { vector_free(l.flares); }
};

// Compares three components with a tolerance, because normalised vectors seldom come out exact in
// float.
void expect_vector(const float* v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v[0], x, 1e-5f) << what;
  EXPECT_NEAR(v[1], y, 1e-5f) << what;
  EXPECT_NEAR(v[2], z, 1e-5f) << what;
}

// 1/√3 is each component of the unit vector along (1, 1, 1). The tests expect the default sun to
// point in that direction.
const float third = 0.57735026f;

}  // namespace

TEST(LightingFile, FogAloneKeepsTheDefaultSunAndSky) {
  // A file holding only fog must leave the sun, the sky names and the message list as the defaults
  // set them.
  Lighting r("fog [ 0.5 0.5 0.5 ] 0.002\n");
  EXPECT_TRUE(r.complete);
  expect_vector(r.l.sun, third, third, third, "sun");
  expect_vector(r.l.fog_colour, 0.5f, 0.5f, 0.5f, "fog colour");
  EXPECT_FLOAT_EQ(r.l.fog_density, 0.002f);
  for (int face = 0; face < sky_face_count; ++face) EXPECT_STREQ(r.l.sky_names[face], "");
  EXPECT_TRUE(r.caught.lines.empty());
}

// Each line alone: what it sets, and the message it gives.
TEST(LightingFile, ValuesClampsAndMessages) {
  // Each case gives the expected sun, planes and fog density after that one line, plus the exact
  // text of all messages, where "" means none.
  struct Case {
    const char* text;
    float sun[3];
    float near_plane, far_plane;
    float fog_density;
    const char* message;
  };
  const float d = third;
  // The worked values below are all checked against the defaults near 0.25, far 5000 and fog
  // density 0. [0 3 4] has length 5, so it normalises to (0, 0.6, 0.8). A near plane of 0 is
  // raised to 1/1024, and 3 is lowered to 0.875. A far plane of 1e9 is capped at 1048576, and 0.1
  // is raised to meet the near plane at 0.25. A fog line without a density, or with a negative
  // one, leaves the density at 0.
  const Case cases[] = {
      {"sun_vector [ 0 3 4 ]\n", {0, 0.6f, 0.8f}, 0.25f, 5000, 0, ""},
      {"sun_vector\t[0 2 0]  \r\n", {0, 1, 0}, 0.25f, 5000, 0, ""},
      // No direction would normalise to NaN: the default stays.
      {"sun_vector [ 0 0 0 ]\n", {d, d, d}, 0.25f, 5000, 0, "lighting warning: sun_vector has no direction\n"},
      {"sun_vector [ 1 2 ]\n", {d, d, d}, 0.25f, 5000, 0, "lighting warning: bad sun_vector\n"},
      {"near_plane 0\n", {d, d, d}, 1.0f / 1024, 5000, 0, ""},
      {"near_plane 3\n", {d, d, d}, 0.875f, 5000, 0, ""},
      {"far_plane 1e9\n", {d, d, d}, 0.25f, 1048576, 0, ""},
      {"far_plane 0.1\n", {d, d, d}, 0.25f, 0.25f, 0, ""},
      {"near_plane x\n", {d, d, d}, 0.25f, 5000, 0, "lighting warning: bad near_plane\n"},
      // Negative density would thicken the air toward the eye: no fog.
      {"fog [ 1 1 1 ] -0.5\n", {d, d, d}, 0.25f, 5000, 0, "lighting warning: negative fog density\n"},
      {"fog [ 1 1 1 ]\n", {d, d, d}, 0.25f, 5000, 0, "lighting warning: bad fog\n"},
      {"fog [ 1 1 1 ] 0.01\n", {d, d, d}, 0.25f, 5000, 0.01f, ""},
      {"\n\n   \n", {d, d, d}, 0.25f, 5000, 0, ""},
  };
  // Each case builds a fresh Lighting, so no value carries over from the case before it.
  for (const Case& c : cases) {
    Lighting r(c.text);
    EXPECT_TRUE(r.complete) << c.text;
    expect_vector(r.l.sun, c.sun[0], c.sun[1], c.sun[2], c.text);
    EXPECT_FLOAT_EQ(r.l.near_plane, c.near_plane) << c.text;
    EXPECT_FLOAT_EQ(r.l.far_plane, c.far_plane) << c.text;
    EXPECT_FLOAT_EQ(r.l.fog_density, c.fog_density) << c.text;
    EXPECT_EQ(r.caught.all(), c.message) << c.text;
  }
}

// The unknown key ends the parse. The ambient line before it is kept, while global_ambient keeps
// its default of 0.2 because the line that would set it is never reached.
TEST(LightingFile, AnUnknownIdentifierStopsTheRestButKeepsWhatCameBefore) {
  Lighting r("ambient [ 0.1 0.2 0.3 ]\nsunny [ 1 1 1 ]\nglobal_ambient [ 0.9 0.9 0.9 ]\n");
  EXPECT_FALSE(r.complete);
  expect_vector(r.l.ambient, 0.1f, 0.2f, 0.3f, "ambient");
  expect_vector(r.l.global_ambient, 0.2f, 0.2f, 0.2f, "global ambient");
  EXPECT_EQ(r.caught.all(), "Error reading lighting: Unknown identifier 'sunny'\n");
}

// Elements gather until the next flare_vector or flare_point line, which takes them into a new
// flare. The final element has no flare line after it, so it never becomes part of a flare.
TEST(LightingFile, FlareElementsBelongToTheNextFlareLineAndStopAtEight) {
  Lighting r(
      "flare_element [ 0 1 ] [ 1 0.9 0.8 ] 0.1 flare-a.png\n"
      "flare_element [ 0.5 -0.5 ] [ 0.2 0.3 0.4 ] 0.05 flare-b.png\n"
      "flare_vector [ 0 1 0 ]\n"
      "flare_element [ 0 2 ] [ 1 1 1 ] 0.2 flare-c.png\n");
  ASSERT_EQ(r.l.flares.count, 1);
  const LensFlare& f = r.l.flares.data[0];
  EXPECT_TRUE(f.direction);
  EXPECT_EQ(f.element_count, 2);
  EXPECT_FLOAT_EQ(f.elements[1].offset, 0.5f);
  EXPECT_FLOAT_EQ(f.elements[1].half_size, 0.05f);
  EXPECT_STREQ(f.elements[1].texture_name, "flare-b.png");

  // Nine elements before one flare line. The flare keeps only max_flare_elements of them, and the
  // message list shows that the ones past the limit are dropped without a warning. Only the
  // element with a two-value colour is reported.
  std::string nine;
  for (int k = 0; k < 9; ++k) nine += "flare_element [ 0 1 ] [ 1 1 1 ] 0.1 e.png\n";
  Lighting many(nine + "flare_element [ 0 1 ] [ 1 1 ] 0.1 short.png\nflare_point [ 10 20 30 ]\n");
  ASSERT_EQ(many.l.flares.count, 1);
  // flare_point rather than flare_vector marks the flare as having a position and no direction.
  EXPECT_FALSE(many.l.flares.data[0].direction);
  EXPECT_EQ(many.l.flares.data[0].element_count, max_flare_elements);
  EXPECT_EQ(many.caught.all(), "lighting warning: bad flare_element\n");
}

TEST(LightingFile, RepeatedFlaresStopAtTheLimit) {
  std::string text;
  // Each flare_vector line starts a flare with no elements. Five more lines than the limit must
  // leave exactly max_flares flares and give a warning that names the limit.
  for (int k = 0; k < max_flares + 5; ++k) text += "flare_vector [ 0 1 0 ]\n";
  Lighting r(text);
  EXPECT_EQ(r.l.flares.count, max_flares);
  EXPECT_NE(r.caught.all().find("more than 64 flares"), std::string::npos);
}

TEST(LightingFile, WhatTheWriterWritesReadsBackTheSame) {
  // The text covers the sun, the ambients, the sky, the environment map, a flare, fog, dynamic
  // lighting and both planes, so every writer branch is used.
  Lighting r(
      "sun_vector [ 0.6 0.7 0.4 ]\nsun_color [ 1 0.96 0.88 ]\nambient [ 0.5 0.5 0.56 ]\n"
      "global_ambient [ 0.3 0.3 0.35 ]\nsky_n @rabbithill/sky-n.png\nsky_env @env.png\n"
      "flare_element [ 0 1 ] [ 1 0.9 0.8 ] 0.1 flare.png\nflare_point [ 1 2 3 ]\n"
      "fog [ 0.7 0.75 0.8 ] 0.0015\ndynamic_lighting 1\nnear_plane 0.5\nfar_plane 3000\n");
  ASSERT_TRUE(r.complete);
  // The writer's text must read back with no messages and must write again to the same bytes, so
  // writing a lighting is a fixed point.
  std::string text = lighting_text(r.l);
  Lighting back(text);
  EXPECT_TRUE(back.complete) << text;
  EXPECT_TRUE(back.caught.lines.empty()) << back.caught.all();
  EXPECT_EQ(lighting_text(back.l), text);
  expect_vector(back.l.sun, r.l.sun[0], r.l.sun[1], r.l.sun[2], "sun");
  EXPECT_STREQ(back.l.sky_names[sky_north], "@rabbithill/sky-n.png");
  EXPECT_STREQ(back.l.sky_env_name, "@env.png");
  EXPECT_TRUE(back.l.dynamic_lighting);
  EXPECT_FLOAT_EQ(back.l.fog_density, 0.0015f);
  ASSERT_EQ(back.l.flares.count, 1);
  EXPECT_FLOAT_EQ(back.l.flares.data[0].point[2], 3);
}

namespace {

// Camera tests run on a small sloping terrain, so heights taken relative to the ground and
// positions clamped to the edges give known numbers.
struct Cameras : ::testing::Test {
  Terrain t = {};
  TrackCameras c = {};
  Caught caught;
  void SetUp() override {
    // 64 ft square, the ground rising 0.5 ft per foot of x.
    ASSERT_TRUE(allocate_terrain(t, 5, 1, 0, 64));
    // Height 0.5·i at column i. The expected positions depend on this: ground 5 at x = 10, ground
    // 32 at the far edge x = 64.
    for (int j = 0; j < t.grid_size; ++j)
      for (int i = 0; i < t.grid_size; ++i) set_height(t, i, j, 0.5f * float(i));
    // Starts the camera list and the gate table in their cleared state before each test.
    clear_cameras(c);
  }
  void TearDown() override {
    clear_cameras(c);
    release_terrain(t);
  }
  // Every parse goes through the same terrain and the same message collector, so tests can read
  // both straight after the call.
  void parse(const std::string& text) { parse_cameras(c, text.data(), text.size(), &t, caught.sink()); }
  const TrackCamera& camera(int k) { return c.list.data[k]; }
};

}  // namespace

TEST_F(Cameras, GatesSelectTheNextCameraAndFovAppliesToOneCamera) {
  // The gate line and fov line apply only to the next addcamera. The second camera therefore gets
  // the default fov 90 and no auto size. On "gate 7 300 8", 300 is out of range and ends the list
  // before 8, and 7 has no camera after it.
  parse("gate 3 5\nfov 45\nautofovsize -12\naddcamera 10 4 20\naddcamera 30 2 40\ngate 7 300 8\n");
  ASSERT_EQ(c.list.count, 2);
  EXPECT_EQ(c.gate_camera[3], 0);
  EXPECT_EQ(c.gate_camera[5], 0);
  EXPECT_EQ(c.gate_camera[4], -1);
  // A number outside 0 ... 255 ends the list; a gate after the last camera has none.
  EXPECT_EQ(c.gate_camera[7], -1);
  EXPECT_EQ(c.gate_camera[8], -1);
  EXPECT_FLOAT_EQ(camera(0).fov, 45);
  // A negative autofovsize is stored as its absolute value: -12 becomes 12.
  EXPECT_FLOAT_EQ(camera(0).auto_size, 12);
  EXPECT_FLOAT_EQ(camera(1).fov, 90);
  EXPECT_FLOAT_EQ(camera(1).auto_size, 0);
  // Heights are above the ground.
  EXPECT_NEAR(camera(0).position[1], 5 + 4, 1e-4);
  // Camera 1 stands at x = 30, where the ground is 15, so 15 + 2.
  EXPECT_NEAR(camera(1).position[1], 15 + 2, 1e-4);
  EXPECT_EQ(camera(0).yaw, 0);
  EXPECT_EQ(camera(0).pitch_rate, 0);
  EXPECT_TRUE(caught.lines.empty());
}

TEST_F(Cameras, ClampsAndMessages) {
  struct Case {
    const char* text;
    float x, y, z, fov;
    const char* message;
  };
  // fov 0 is raised to 10, 180 is lowered to 170, and -60 is taken as 60. Off-terrain x and z are
  // moved onto the nearest edge, 0 or 64, before the ground height is added. At x = 64 the ground
  // is 32, which gives y = 33. fov 0 in a case means no camera is expected at all.
  const Case cases[] = {
      {"fov 0\naddcamera 10 1 10\n", 10, 6, 10, 10, ""},
      {"fov 180\naddcamera 10 1 10\n", 10, 6, 10, 170, ""},
      {"fov -60\naddcamera 10 1 10\n", 10, 6, 10, 60, ""},
      // Beyond the edges the camera stands on the nearest edge.
      {"addcamera -50 1 90\n", 0, 1, 64, 90, ""},
      {"addcamera 1e30 1 -1e30\n", 64, 33, 0, 90, ""},
      {"fov wide\naddcamera 10 1 10\n", 10, 6, 10, 90, "cameras warning: bad fov\n"},
      {"addcamera 10 1\n", 0, 0, 0, 0, "cameras warning: bad addcamera\n"},
  };
  for (const Case& k : cases) {
    // The messages are cleared per case. The camera list is not, so each case's count of one also
    // relies on a new parse starting from an empty list.
    caught.lines.clear();
    parse(k.text);
    EXPECT_EQ(caught.all(), k.message) << k.text;
    if (k.fov == 0) {
      EXPECT_EQ(c.list.count, 0) << k.text;
      continue;
    }
    ASSERT_EQ(c.list.count, 1) << k.text;
    EXPECT_NEAR(camera(0).position[0], k.x, 1e-3) << k.text;
    EXPECT_NEAR(camera(0).position[1], k.y, 1e-3) << k.text;
    EXPECT_NEAR(camera(0).position[2], k.z, 1e-3) << k.text;
    EXPECT_FLOAT_EQ(camera(0).fov, k.fov) << k.text;
  }
}

TEST_F(Cameras, ALongFileStopsAtTheCameraLimitAndOtherLinesAreIgnored) {
  // A comment line and an unknown key are both passed over without a message. Only the camera
  // limit produces a warning.
  std::string text = "# a comment\nzoom 3\n";
  for (int k = 0; k < max_track_cameras + 3; ++k) text += "addcamera 1 1 1\n";
  parse(text);
  EXPECT_EQ(c.list.count, max_track_cameras);
  EXPECT_EQ(caught.all(), "cameras warning: more than 256 cameras\n");
}

TEST_F(Cameras, WhatTheWriterWritesReadsBackTheSame) {
  // Three cameras with different fov, auto size and gate settings, which tests that the writer's
  // output keeps each setting attached to its own camera.
  parse("gate 0 1\nfov 30\naddcamera 5 3 6\ngate 2\nautofovsize 8\naddcamera 40 10 50\naddcamera 60 1 2\n");
  ASSERT_EQ(c.list.count, 3);
  std::string text = cameras_text(c, &t);
  TrackCameras back = {};
  clear_cameras(back);
  // The text is read back into a separate list, so the comparison cannot see the original's state.
  parse_cameras(back, text.data(), text.size(), &t, caught.sink());
  ASSERT_EQ(back.list.count, 3) << text;
  for (int k = 0; k < 3; ++k) {
    // Positions are compared within 1e-4, not exactly, because they pass through text on the way
    // back.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(back.list.data[k].position[a], camera(k).position[a], 1e-4) << k;
    EXPECT_EQ(back.list.data[k].fov, camera(k).fov);
    EXPECT_EQ(back.list.data[k].auto_size, camera(k).auto_size);
  }
  for (int g = 0; g < gate_camera_entries; ++g) EXPECT_EQ(back.gate_camera[g], c.gate_camera[g]) << g;
  // Writing the list that was read back must give the identical text.
  EXPECT_EQ(cameras_text(back, &t), text);
  clear_cameras(back);
}
