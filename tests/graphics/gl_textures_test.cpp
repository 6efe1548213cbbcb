// Uploads into a real GL context (Xvfb and Mesa under the test runner).
#include "graphics/gl_textures.h"

#include <GL/gl.h>

#include "data/image_files.h"
#include "gl_window.h"
#include "graphics/gl_caps.h"
#include "graphics/textures.h"
#include "graphics_fixture.h"
#include "platform/window.h"

namespace {

// On the program's one shared window: a window of its own would leave no
// current context for the tests after it once destroyed.
struct GlTextures : DataDirectories {
  // The data directories are set up before the skip check, so TearDown has them to restore even
  // when the test skips.
  void SetUp() override {
    DataDirectories::SetUp();
    if (!gl_test_window()) GTEST_SKIP() << "no GL context";
  }
  void TearDown() override {
    purge_textures(true);
    DataDirectories::TearDown();
  }
  // Both helpers read from whatever texture is bound to GL_TEXTURE_2D, so every check comes after
  // a glBindTexture.
  GLint parameter(GLenum name) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
  }
  GLint level_parameter(int level, GLenum name) {
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &v);
    return v;
  }
};

TEST_F(GlTextures, UploadSetsLevelsWrapFilterAndBorder) {
  // 8 x 4 RGB: a white frame round a dark inside.
  Picture p;
  ASSERT_TRUE(allocate_picture(p, 8, 4, 3));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      memset(p.pixels + (y * 8 + x) * 3, x == 0 || y == 0 || x == 7 || y == 3 ? 255 : 20, 3);
  // build_mips fills the smaller levels in the same buffer, and the upload then reads the whole
  // chain from it.
  build_mips(p, false);
  int64_t bytes = 0;
  unsigned id = gl_upload_picture(p.pixels, 8, 4, 3, texture_repeat_horizontal, &bytes);
  ASSERT_NE(id, 0u);
  // The byte count reported must equal mip_chain_bytes for this size, covering the four levels the
  // loop below checks.
  EXPECT_EQ(bytes, int64_t(mip_chain_bytes(8, 4, 3)));
  glBindTexture(GL_TEXTURE_2D, id);
  int sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(level_parameter(k, GL_TEXTURE_WIDTH), sizes[k][0]) << k;
    EXPECT_EQ(level_parameter(k, GL_TEXTURE_HEIGHT), sizes[k][1]) << k;
  }
  EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), 0x812F);  // clamped to the edge
  EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  float border[4];
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_FLOAT_EQ(border[0], 1);
  EXPECT_FLOAT_EQ(border[3], 0);
  std::vector<uint8_t> level1(4 * 2 * 3);
  // Pack alignment 1 keeps small rows, such as the three bytes of the 1x1 level read later, free
  // of padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
  EXPECT_EQ(level1, std::vector<uint8_t>(picture_level(p, 1), picture_level(p, 1) + level1.size()));

  // Replacing the levels changes what the texture holds.
  memset(p.pixels, 77, mip_chain_bytes(8, 4, 3));
  gl_replace_picture(id, p.pixels, 8, 4, 3);
  glGetTexImage(GL_TEXTURE_2D, 3, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
  // Level 3 holding the new value shows the replacement reached past level 0.
  EXPECT_EQ(level1[0], 77);

  // A single level: plain linear filtering; compression asked for still uploads.
  unsigned single = gl_upload_picture(p.pixels, 8, 4, 3, texture_single_level | texture_compress, &bytes);
  ASSERT_NE(single, 0u);
  EXPECT_GT(bytes, 0);
  glBindTexture(GL_TEXTURE_2D, single);
  // With a single level, the minifying filter uses no mipmaps.
  EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  gl_delete_texture(id);
  gl_delete_texture(single);
  EXPECT_FALSE(glIsTexture(id));
  free_picture(p);
}

TEST_F(GlTextures, AnimationsAndTablesOnTheRealBackend) {
  std::string frames;
  for (uint8_t v : {40, 90}) {
    // Each frame is written as an image file and read back as raw bytes, then appended after the
    // sequence header.
    std::string path = root + "/f.j7";
    std::vector<uint8_t> pixels(4 * 4 * 4, v);
    write_j_image_file(path.c_str(), 4, 4, 4, pixels.data());
    frames += read_text_file(path);
  }
  put("a.seq", "ANIM1 2 2 1 1\n0 1\n" + frames);
  unsigned id = load_texture("@a.seq");
  ASSERT_NE(id, 0u);
  // After one animation step the texture holds the second frame, whose bytes are all 90.
  animate_textures(1);
  uint8_t texel[4 * 4 * 4];
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  EXPECT_EQ(texel[0], 90);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  begin_texture_generation();
  // Once its generation is set to 1 and a new generation begins, purge_textures(false) deletes the
  // texture and its animation with it.
  g_textures.textures.data[0].generation = 1;
  begin_texture_generation();
  purge_textures(false);
  EXPECT_FALSE(glIsTexture(id));
  EXPECT_EQ(g_textures.animations.count, 0);
  // The global generation counter is reset so later tests start from 0.
  g_textures.generation = 0;
}

}  // namespace
