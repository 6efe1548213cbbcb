// The seven GLSL programs (ARB shader objects) and the program table:
// skinned and normal-mapped models, environment reflections, and the per-pixel
// terrain lighting with its normal composition.
#pragma once
#include <cstdint>

constexpr int program_slot_count = 8;  // slot 0 is the fixed-function pipeline
constexpr int max_program_bones = 32;

enum ProgramSlot {
  program_fixed = 0,
  program_lit = 1,
  program_env = 2,
  program_norm_lit = 3,
  program_norm_env = 4,
  program_norm_spec_lit = 5,
  program_terrain_normals = 6,
  program_terrain = 7,
};

struct ShaderProgram {
  unsigned program, vertex, fragment;  // handles, 0 when none
  bool looked_up;                      // the bone uniforms below are cached
  int nbones, bone_c, bone_t, bone_r;  // uniform locations, -1 when absent
};

struct ShaderPrograms {
  ShaderProgram slots[program_slot_count];
  int current;
  int switches;  // slot changes, a render statistic
};

extern ShaderPrograms g_programs;

struct ProgramSource {
  const char* name;
  const char* vertex;
  const char* fragment;
};

// The sources of slots 1 to 7, in slot order.
const ProgramSource* stock_program_sources();

// Builds the seven programs from the given sources (slots 1 ... 7); logs every
// non-empty info log. Any failure deletes every program and returns false.
// On success sets the sampler units and makes slot 0 current.
bool build_programs_from(ShaderPrograms& programs, const ProgramSource sources[7]);
bool build_programs(ShaderPrograms& programs);

// Binds a slot (0 ... 7) unless it is current, counting the change. Other
// slots are ignored.
void use_program(ShaderPrograms& programs, int slot);
void use_program(int slot);

// Loads envmat = the transpose of the camera rotation m (row-major 3 x 3) into
// the two environment programs, then returns to slot 0.
void set_env_matrix(ShaderPrograms& programs, const float m[9]);

// The bone pose for the current slot: count (0 selects the plain transform),
// then centres and translations (3 floats each) and rotations (9, row-major).
void set_bones(ShaderPrograms& programs, int count, const float* centres, const float* translations,
               const float* rotations);

// Detaches and deletes every shader and program; slot 0 becomes current.
void delete_programs(ShaderPrograms& programs);
