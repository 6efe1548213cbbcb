// Capability probing and the shader programs.
#include <gtest/gtest.h>

#include <string>

#include "gl_window.h"
#include "graphics/gl_caps.h"
#include "graphics/gl_functions.h"
#include "graphics/shaders.h"

TEST(GlCaps, ExtensionsMatchWholeWordsOnly) {
  // Each near-miss name has extra characters after a real extension name, so only the two exact
  // words in the list may set flags.
  const char* list = "GL_EXT_framebuffer_object_fake GL_ARB_multitexture GL_ARB_vertex_shader_x GL_SGIS_generate_mipmap";
  GlCaps caps = {};
  extension_flags(caps, list);
  EXPECT_FALSE(caps.has_framebuffer_object);
  EXPECT_TRUE(caps.has_multitexture);
  EXPECT_FALSE(caps.has_vertex_shader);
  EXPECT_TRUE(caps.has_generate_mipmap);
  // A match must also start on a word boundary, so a name with a prefix fails.
  EXPECT_FALSE(has_extension("XGL_ARB_multitexture", "GL_ARB_multitexture"));
  // A later whole occurrence still counts after a partial one.
  EXPECT_TRUE(has_extension("GL_ARB_fragment_shader_x GL_ARB_fragment_shader", "GL_ARB_fragment_shader"));
  EXPECT_FALSE(has_extension("NULL", "GL_ARB_multitexture"));
  EXPECT_FALSE(has_extension("", ""));
}

TEST(GlCaps, VersionAndShaderDecision) {
  int major, minor;
  parse_gl_version("4.5 (Compatibility Profile) Mesa 22.3.6", &major, &minor);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 5);
  // A version string that starts with no number parses to 0.0.
  parse_gl_version("NULL", &major, &minor);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 0);

  GlCaps caps = {};
  extension_flags(caps, "GL_ARB_multitexture GL_ARB_vertex_shader GL_ARB_fragment_shader");
  caps.texture_units = 2;  // two units never run shaders
  EXPECT_FALSE(shaders_allowed(caps, true));
  caps.texture_units = 4;
  // With four units and both shader extensions, shaders are allowed only when the second argument
  // is true; clearing the fragment shader flag forbids them again.
  EXPECT_TRUE(shaders_allowed(caps, true));
  EXPECT_FALSE(shaders_allowed(caps, false));
  caps.has_fragment_shader = false;
  EXPECT_FALSE(shaders_allowed(caps, true));

  // Choices 0 to 4 map to upload, copy, direct, copy and direct; only choices 3 and 4 ask for
  // shaders.
  const int methods[] = {terrain_method_upload, terrain_method_copy, terrain_method_direct, terrain_method_copy,
                         terrain_method_direct};
  for (int choice = 0; choice < 5; ++choice) {
    EXPECT_EQ(terrain_method_for_choice(choice), methods[choice]) << choice;
    EXPECT_EQ(terrain_choice_uses_shaders(choice), choice >= 3) << choice;
  }
}

TEST(GlCaps, ProgramSwitchesAreCountedAndOutOfRangeIgnored) {
  ShaderPrograms programs = {};
  // Slots 8 and -1 fall outside the program table, so neither changes current nor counts as a
  // switch; using slot 0 while it is already current is not a switch either.
  use_program(programs, 8);
  use_program(programs, -1);
  EXPECT_EQ(programs.current, 0);
  EXPECT_EQ(programs.switches, 0);
  use_program(programs, 0);
  EXPECT_EQ(programs.switches, 0);
}

TEST(GlShaders, AllSevenProgramsBuildOnTheDriver) {
  REQUIRE_GL();
  ASSERT_TRUE(g_gl_caps.has_vertex_shader && g_gl_caps.has_fragment_shader) << g_gl_caps.extensions;
  EXPECT_TRUE(g_gl_caps.has_multitexture);
  EXPECT_GT(g_gl_caps.texture_units, 3);
  ShaderPrograms programs = {};
  ASSERT_TRUE(build_programs(programs));
  // Every slot from 1 upward must hold a linked program after the build.
  for (int slot = 1; slot < program_slot_count; ++slot) EXPECT_NE(programs.slots[slot].program, 0u) << slot;
  EXPECT_EQ(programs.current, 0);

  use_program(programs, program_lit);
  // Using the same program a second time is not a switch, so the count stays at 1.
  use_program(programs, program_lit);
  EXPECT_EQ(programs.switches, 1);
  // Count 0 sets only nbones: the bone arrays keep what they held.
  float centres[6] = {1, 2, 3, 4, 5, 6}, moves[6] = {}, turns[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1,
                                                                      1, 0, 0, 0, 1, 0, 0, 0, 1};
  set_bones(programs, 2, centres, moves, turns);
  float zero[6] = {};
  set_bones(programs, 0, zero, zero, zero);
  const ShaderProgram& lit = programs.slots[program_lit];
  GLint nbones = -1;
  GLfloat centre[3] = {};
  // Both uniforms are read back from the driver to see what the second set_bones call left in the
  // program.
  g_gl.GetUniformivARB(lit.program, lit.nbones, &nbones);
  g_gl.GetUniformfvARB(lit.program, g_gl.GetUniformLocationARB(lit.program, "bone_c[1]"), centre);
  EXPECT_EQ(nbones, 0);
  EXPECT_EQ(centre[0], 4.0f);

  delete_programs(programs);
  EXPECT_EQ(programs.slots[program_terrain].program, 0u);
}

TEST(GlShaders, ACompileErrorInOneProgramLeavesNone) {
  REQUIRE_GL();
  ASSERT_NE(g_gl.CreateShaderObjectARB, nullptr);
  ProgramSource sources[7];
  for (int i = 0; i < 7; ++i) sources[i] = stock_program_sources()[i];
  // With its missing semicolon, this fragment shader fails to compile.
  sources[5].fragment = "#define MAX_BONE 32\nvoid main() { gl_FragColor = vec4(1.0) }\n";  // sixth program
  ShaderPrograms programs = {};
  EXPECT_FALSE(build_programs_from(programs, sources));
  // A failure in any program leaves every slot without a program or a shader object, so no
  // half-built set remains.
  for (int slot = 0; slot < program_slot_count; ++slot) {
    EXPECT_EQ(programs.slots[slot].program, 0u) << slot;
    EXPECT_EQ(programs.slots[slot].vertex, 0u) << slot;
  }
  EXPECT_EQ(programs.current, 0);
}
