/*
 * Compiles and links seven GLSL programs through the ARB shader-object entry points in g_gl and
 * stores their handles in a table whose slot 0 stands for the fixed-function pipeline (program
 * handle 0). A build first deletes any earlier programs, then builds slots 1 to 7 in order, then
 * binds the sampler units; the first failure deletes everything again. use_program tracks the
 * current slot so that asking for it again costs no GL call. set_env_matrix and set_bones upload
 * uniforms to programs they bind or find current, because ARB uniform calls act on the bound
 * program.
 */
#include "graphics/shaders.h"

#include <cstring>
#include <vector>

#include "graphics/gl_functions.h"
#include "platform/log.h"

ShaderPrograms g_programs;

// Logs an object's info log when it has one.
static void log_info(GLhandleARB object, const char* what, const char* name) {
  GLint length = 0;
  g_gl.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // The reported length counts the terminating zero, so a length of 1 or less means the log is
  // empty.
  if (length <= 1) return;
  // The extra zeroed byte keeps the text terminated even if the driver writes less than it
  // reported.
  std::vector<char> text(size_t(length) + 1, 0);
  GLsizei written = 0;
  g_gl.GetInfoLogARB(object, length, &written, text.data());
  if (text[0]) log_printf("%s for %s:\n%s\n", what, name, text.data());
}

static bool compiled(GLhandleARB shader, const char* what, const char* name) {
  g_gl.CompileShaderARB(shader);
  // The log is written before the status is read, so warnings also appear for shaders that
  // compile.
  log_info(shader, what, name);
  GLint status = 0;
  g_gl.GetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
  return status != 0;
}

static bool build_one(ShaderProgram& slot, const ProgramSource& source) {
  slot.vertex = g_gl.CreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  slot.fragment = g_gl.CreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  // Returning early leaves any handles already created in the slot; the caller's delete_programs
  // releases them.
  if (!slot.vertex || !slot.fragment) return false;
  const GLcharARB* vertex_text = source.vertex;
  const GLcharARB* fragment_text = source.fragment;
  // A null length array makes GL read each source as a zero-terminated string.
  g_gl.ShaderSourceARB(slot.vertex, 1, &vertex_text, nullptr);
  g_gl.ShaderSourceARB(slot.fragment, 1, &fragment_text, nullptr);
  if (!compiled(slot.vertex, "vertex shader status", source.name)) return false;
  if (!compiled(slot.fragment, "fragment shader status", source.name)) return false;
  slot.program = g_gl.CreateProgramObjectARB();
  if (!slot.program) return false;
  g_gl.AttachObjectARB(slot.program, slot.vertex);
  g_gl.AttachObjectARB(slot.program, slot.fragment);
  g_gl.LinkProgramARB(slot.program);
  log_info(slot.program, "link status", source.name);
  GLint status = 0;
  g_gl.GetObjectParameterivARB(slot.program, GL_OBJECT_LINK_STATUS_ARB, &status);
  return status != 0;
}

static void reset_slot(ShaderProgram& slot) {
  memset(&slot, 0, sizeof slot);
  // The memset clears looked_up and the locations start at -1, so after a rebuild set_bones
  // queries the uniforms again.
  slot.nbones = slot.bone_c = slot.bone_t = slot.bone_r = -1;
}

static void set_sampler(ShaderProgram& slot, const char* name, int unit) {
  GLint location = g_gl.GetUniformLocationARB(slot.program, name);
  // A location of -1 (the uniform is absent or the linker removed it) is skipped. The value goes
  // to the currently bound program, which is why the caller binds it first.
  if (location >= 0) g_gl.Uniform1iARB(location, unit);
}

bool build_programs_from(ShaderPrograms& programs, const ProgramSource sources[7]) {
  delete_programs(programs);
  // Without the shader entry points the table stays reset and only slot 0 is usable.
  if (!g_gl.CreateShaderObjectARB) return false;
  for (int slot = 1; slot < program_slot_count; ++slot) {
    // sources[0] feeds slot 1, so the seven sources line up with slots 1 to 7.
    if (!build_one(programs.slots[slot], sources[slot - 1])) {
      delete_programs(programs);
      return false;
    }
  }
  const struct {
    int slot;
    const char* name;
    int unit;
  } samplers[] = {
      {program_norm_lit, "nmap", 1},        {program_norm_env, "nmap", 1}, {program_norm_spec_lit, "nmap", 1},
      {program_terrain, "nmap", 1},         {program_norm_spec_lit, "smap", 2}, {program_terrain, "smap", 2},
      {program_terrain_normals, "base", 1},
  };
  // Samplers not listed keep the 0 that linking gives every uniform, which is texture unit 0.
  for (const auto& s : samplers) {
    g_gl.UseProgramObjectARB(programs.slots[s.slot].program);
    set_sampler(programs.slots[s.slot], s.name, s.unit);
  }
  g_gl.UseProgramObjectARB(0);
  // GL now has no program bound, so the cache must say slot 0, or the next use_program(0) would be
  // skipped.
  programs.current = 0;
  return true;
}

bool build_programs(ShaderPrograms& programs) { return build_programs_from(programs, stock_program_sources()); }

void use_program(ShaderPrograms& programs, int slot) {
  // Asking for the current slot returns before the counter, so switches counts only real changes.
  if (slot < 0 || slot >= program_slot_count || slot == programs.current) return;
  if (g_gl.UseProgramObjectARB) g_gl.UseProgramObjectARB(programs.slots[slot].program);
  programs.current = slot;
  ++programs.switches;
}

void use_program(int slot) { use_program(g_programs, slot); }

void set_env_matrix(ShaderPrograms& programs, const float m[9]) {
  if (!g_gl.UniformMatrix3fvARB) return;
  // GL reads columns; handing the row-major rotation untransposed gives its transpose.
  for (int slot : {int(program_env), int(program_norm_env)}) {
    if (!programs.slots[slot].program) continue;
    // use_program binds the program because the uniform call targets whichever program is current.
    use_program(programs, slot);
    GLint location = g_gl.GetUniformLocationARB(programs.slots[slot].program, "envmat");
    if (location >= 0) g_gl.UniformMatrix3fvARB(location, 1, GL_FALSE, m);
  }
  // Slot 0 is left bound, so a caller that was using a program must bind it again.
  use_program(programs, 0);
}

void set_bones(ShaderPrograms& programs, int count, const float* centres, const float* translations,
               const float* rotations) {
  int current = programs.current;
  // Only slots 1 to 7 carry bones; with slot 0 current, or without the uniform entry points,
  // nothing is sent.
  if (current < 1 || current >= program_slot_count || !g_gl.Uniform1iARB) return;
  ShaderProgram& slot = programs.slots[current];
  if (!slot.program) return;
  // Locations are looked up on the first call for each slot and then cached; a missing uniform
  // stays -1 and its upload is skipped.
  if (!slot.looked_up) {
    slot.nbones = g_gl.GetUniformLocationARB(slot.program, "nbones");
    slot.bone_c = g_gl.GetUniformLocationARB(slot.program, "bone_c");
    slot.bone_t = g_gl.GetUniformLocationARB(slot.program, "bone_t");
    slot.bone_r = g_gl.GetUniformLocationARB(slot.program, "bone_r");
    slot.looked_up = true;
  }
  if (count < 0) count = 0;
  // Example: a count of 40 is sent as 32, and only the first 32 entries of each array are read.
  if (count > max_program_bones) count = max_program_bones;
  if (slot.nbones >= 0) g_gl.Uniform1iARB(slot.nbones, count);
  // The count is sent even when it is 0, so the shader uses the plain transform; the arrays are
  // then never read and may be null.
  if (count == 0) return;
  if (slot.bone_c >= 0) g_gl.Uniform3fvARB(slot.bone_c, count, centres);
  if (slot.bone_t >= 0) g_gl.Uniform3fvARB(slot.bone_t, count, translations);
  // GL_TRUE transposes on upload because the rotations arrive row-major.
  if (slot.bone_r >= 0) g_gl.UniformMatrix3fvARB(slot.bone_r, count, GL_TRUE, rotations);
}

void delete_programs(ShaderPrograms& programs) {
  bool can_delete = g_gl.DeleteObjectARB != nullptr;
  // The program is unbound before deletion so that nothing current refers to it.
  if (can_delete && programs.current != 0) g_gl.UseProgramObjectARB(0);
  for (int i = 0; i < program_slot_count; ++i) {
    ShaderProgram& slot = programs.slots[i];
    if (can_delete) {
      if (slot.program && slot.vertex) g_gl.DetachObjectARB(slot.program, slot.vertex);
      if (slot.program && slot.fragment) g_gl.DetachObjectARB(slot.program, slot.fragment);
      if (slot.vertex) g_gl.DeleteObjectARB(slot.vertex);
      if (slot.fragment) g_gl.DeleteObjectARB(slot.fragment);
      if (slot.program) g_gl.DeleteObjectARB(slot.program);
    }
    // Without DeleteObjectARB the handles are only forgotten; either way the slot returns to its
    // reset state.
    reset_slot(slot);
  }
  programs.current = 0;
}
