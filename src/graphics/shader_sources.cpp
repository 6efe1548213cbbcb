// GLSL 1.10 sources of the seven programs. Every source starts with the bone
// limit; the model programs share one vertex stage (plain or skinned).
#include "graphics/shaders.h"

// Every source starts with this line. It sizes the bone_c, bone_t and bone_r uniform arrays of the
// shared vertex stage, so each bone index read from texture set 3 must be below 32.
#define BONES "#define MAX_BONE 32\n"

// Skinning: four weights in texture set 2, four bone indices (as floats) in
// set 3. nbones = 0 keeps the fixed-function transform.
#define MODEL_VERTEX_COMMON                                                           \
  "uniform int nbones;\n"                                                             \
  "uniform vec3 bone_c[MAX_BONE];\n"                                                  \
  "uniform vec3 bone_t[MAX_BONE];\n"                                                  \
  "uniform mat3 bone_r[MAX_BONE];\n"                                                  \
  "varying vec3 normal;\n"                                                            \
  "varying vec3 viewer;\n"                                                            \
  "varying vec3 tangent;\n"                                                           \
  "void place(bool with_tangent) {\n"                                                 \
  "  vec4 p = gl_Vertex;\n"                                                           \
  "  vec3 n = gl_Normal;\n"                                                           \
  "  vec3 t = gl_MultiTexCoord1.xyz;\n"                                               \
  "  if (nbones > 0) {\n"                                                             \
  "    vec4 w = gl_MultiTexCoord2;\n"                                                 \
  "    int b0 = int(gl_MultiTexCoord3.x);\n"                                          \
  "    int b1 = int(gl_MultiTexCoord3.y);\n"                                          \
  "    int b2 = int(gl_MultiTexCoord3.z);\n"                                          \
  "    int b3 = int(gl_MultiTexCoord3.w);\n"                                          \
  "    vec3 sp = (bone_r[b0] * (p.xyz - bone_c[b0]) + bone_t[b0]) * w.x\n"            \
  "            + (bone_r[b1] * (p.xyz - bone_c[b1]) + bone_t[b1]) * w.y\n"            \
  "            + (bone_r[b2] * (p.xyz - bone_c[b2]) + bone_t[b2]) * w.z\n"            \
  "            + (bone_r[b3] * (p.xyz - bone_c[b3]) + bone_t[b3]) * w.w;\n"           \
  "    n = bone_r[b0] * n * w.x + bone_r[b1] * n * w.y\n"                             \
  "      + bone_r[b2] * n * w.z + bone_r[b3] * n * w.w;\n"                            \
  "    t = bone_r[b0] * t * w.x + bone_r[b1] * t * w.y\n"                             \
  "      + bone_r[b2] * t * w.z + bone_r[b3] * t * w.w;\n"                            \
  "    p = vec4(sp, 1.0);\n"                                                          \
  "    gl_Position = gl_ModelViewProjectionMatrix * p;\n"                             \
  "  } else {\n"                                                                      \
  "    gl_Position = ftransform();\n"                                                 \
  "  }\n"                                                                             \
  "  vec4 eye = gl_ModelViewMatrix * p;\n"                                            \
  "  viewer = eye.xyz / eye.w;\n"                                                     \
  "  normal = normalize(gl_NormalMatrix * n);\n"                                      \
  "  tangent = with_tangent ? normalize(gl_NormalMatrix * t) : vec3(0.0);\n"          \
  "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"                                           \
  "}\n"

// Light 0 is directional; its position is already in eye space.
#define LIGHT_VARYINGS      \
  "varying vec3 light;\n"   \
  "varying vec4 diffuse;\n" \
  "varying vec4 ambient;\n"

#define PASS_LIGHT(WITH_MODEL_AMBIENT)                                                        \
  "void pass_light() {\n"                                                                     \
  "  light = normalize(gl_LightSource[0].position.xyz);\n"                                    \
  "  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"                       \
  "  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;\n"                       \
  "  if (" WITH_MODEL_AMBIENT ") ambient += gl_LightModel.ambient * gl_FrontMaterial.ambient;\n" \
  "  ambient.a = min(ambient.a, 1.0);\n"                                                      \
  "}\n"

// The exponential fog of the fixed pipeline, from the fragment's depth.
#define FOG                                                                                   \
  "vec3 fogged(vec3 c) {\n"                                                                   \
  "  float z = gl_FragCoord.z / gl_FragCoord.w;\n"                                            \
  "  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"            \
  "  return mix(gl_Fog.color.rgb, c, f);\n"                                                   \
  "}\n"

// ndl and rdl, both 0 on the far side of the light.
#define LIGHT_TERMS                                                            \
  "void light_terms(vec3 n, out float ndl, out float rdl) {\n"                 \
  "  vec3 l = normalize(light);\n"                                             \
  "  ndl = dot(n, l);\n"                                                       \
  "  rdl = max(dot(reflect(normalize(viewer), n), l), 0.0);\n"                 \
  "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"                               \
  "}\n"

// Builds a frame from the interpolated normal: the tangent is made perpendicular to it
// (Gram-Schmidt) and the bitangent is normal x tangent. The texel is then mapped from [0, 1] to
// [-1, 1] and expressed in that frame. The tangent from texture set 1 must not lie along the
// normal, or t has no length.
#define NORMAL_MAPPED                                                          \
  "uniform sampler2D nmap;\n"                                                  \
  "vec3 mapped_normal() {\n"                                                   \
  "  vec3 n = normalize(normal);\n"                                            \
  "  vec3 t = normalize(tangent - n * dot(n, tangent));\n"                     \
  "  vec3 b = cross(n, t);\n"                                                  \
  "  vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;\n"           \
  "  return normalize(t * m.x + b * m.y + n * m.z);\n"                         \
  "}\n"

// Rotates the reflected view ray by envmat and maps it to a polar disc. The angle from +y, divided
// by 2 pi, gives the radius around (0.5, 0.5), and the xz heading gives the direction. Straight up
// lands at the centre, (1, 0, 0) lands at (0.75, 0.5), and straight down lands on the rim. It
// samples tex, so the fragment source must declare tex before this text.
#define ENV_LOOKUP                                                                        \
  "uniform mat3 envmat;\n"                                                                \
  "vec4 reflection(vec3 n) {\n"                                                           \
  "  vec3 v = normalize(envmat * reflect(viewer, n));\n"                                  \
  "  vec2 h = v.xz;\n"                                                                    \
  "  float len = length(h);\n"                                                            \
  "  h = len > 0.0 ? h / len : vec2(0.0);\n"                                              \
  "  vec2 st = h * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;\n"            \
  "  return texture2D(tex, st) * gl_Color;\n"                                             \
  "}\n"

// place(false) sends a zero tangent; lighting is set up per vertex for the per-pixel terms.
static const char lit_vertex[] = BONES MODEL_VERTEX_COMMON LIGHT_VARYINGS PASS_LIGHT("true")
    "void main() { place(false); pass_light(); }\n";

// A Phong highlight (reflected view ray against the light) is added after texturing, so the
// texture does not tint it. Fog changes only rgb, and alpha stays ambient alpha times texture
// alpha.
static const char lit_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n" LIGHT_VARYINGS FOG LIGHT_TERMS
    "void main() {\n"
    "  vec3 n = normalize(normal);\n"
    "  float ndl, rdl;\n"
    "  light_terms(n, ndl, rdl);\n"
    "  vec4 c = (ambient + vec4(diffuse.rgb * ndl, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n"
    "  c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *\n"
    "           pow(rdl, gl_FrontMaterial.shininess);\n"
    "  gl_FragColor = vec4(fogged(c.rgb), c.a);\n"
    "}\n";

// Carries no lighting varyings; the vertex colour is passed on to tint the reflection.
static const char env_vertex[] = BONES MODEL_VERTEX_COMMON
    "void main() { place(false); gl_FrontColor = gl_Color; }\n";

// Draws the reflection alone, with no lighting and no fog.
static const char env_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n" ENV_LOOKUP
    "void main() { gl_FragColor = reflection(normalize(normal)); }\n";

// place(true) skins and sends the tangent; norm_spec_lit also uses this vertex stage.
static const char norm_lit_vertex[] = BONES MODEL_VERTEX_COMMON LIGHT_VARYINGS PASS_LIGHT("true")
    "void main() { place(true); pass_light(); }\n";

// The same shading as lit, except the normal comes from the normal map.
static const char norm_lit_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "varying vec3 tangent;\n" LIGHT_VARYINGS FOG LIGHT_TERMS NORMAL_MAPPED
    "void main() {\n"
    "  vec3 n = mapped_normal();\n"
    "  float ndl, rdl;\n"
    "  light_terms(n, ndl, rdl);\n"
    "  vec4 c = (ambient + vec4(diffuse.rgb * ndl, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n"
    "  c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *\n"
    "           pow(rdl, gl_FrontMaterial.shininess);\n"
    "  gl_FragColor = vec4(fogged(c.rgb), c.a);\n"
    "}\n";

// Sends the tangent so the reflection uses the mapped normal.
static const char norm_env_vertex[] = BONES MODEL_VERTEX_COMMON
    "void main() { place(true); gl_FrontColor = gl_Color; }\n";

static const char norm_env_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "varying vec3 tangent;\n" NORMAL_MAPPED ENV_LOOKUP
    "void main() { gl_FragColor = reflection(mapped_normal()); }\n";

// Specular exponent from the map's alpha; a full alpha defers to the material.
static const char norm_spec_lit_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "varying vec3 tangent;\n" LIGHT_VARYINGS FOG LIGHT_TERMS NORMAL_MAPPED
    "void main() {\n"
    "  vec3 n = mapped_normal();\n"
    "  float ndl, rdl;\n"
    "  light_terms(n, ndl, rdl);\n"
    "  vec4 c = (ambient + vec4(diffuse.rgb * ndl, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  float e = s.a * 128.0 + 0.125;\n"
    "  if (e >= 127.875) e = gl_FrontMaterial.shininess;\n"
    "  c.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);\n"
    "  gl_FragColor = vec4(fogged(c.rgb), c.a);\n"
    "}\n";

// Ground detail normals: texture matrix 1 projects the quad onto the base
// texture of packed normals (x and z biased by 128, light value in g).
static const char terrain_normals_vertex[] = BONES
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_TexCoord[1] = gl_TextureMatrix[1] * gl_Vertex;\n"
    "}\n";

// Turns the detail normal (r, b in [-1, 1], x negated) by the screen direction in which s grows,
// falling back to (1, 0) where s does not change. It then places the result in a frame around the
// base normal, decoded from bytes as (byte - 128) / 127, so 255 gives 1.0 and 128 gives 0. The
// horizontal length is clamped to 126/128, which keeps each written x and z between 1/128 and
// 127/128. The base's light value in g and the detail alpha are passed through.
static const char terrain_normals_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "void main() {\n"
    "  vec4 t = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec2 m = t.rb * 2.0 - 1.0;\n"
    "  m.x = -m.x;\n"
    "  float s = gl_TexCoord[0].s;\n"
    "  vec2 d = vec2(dFdx(s), -dFdy(s));\n"
    "  float dl = length(d);\n"
    "  d = dl > 0.0 ? d / dl : vec2(1.0, 0.0);\n"
    "  vec2 r = vec2(m.x * d.x - m.y * d.y, m.x * d.y + m.y * d.x);\n"
    "  float ry = sqrt(max(1.0 - dot(r, r), 0.0));\n"
    "  vec4 b = texture2DProj(base, gl_TexCoord[1]);\n"
    "  vec3 up = vec3((b.r * 255.0 - 128.0) / 127.0, 0.0, (b.b * 255.0 - 128.0) / 127.0);\n"
    "  up.y = sqrt(max(1.0 - up.x * up.x - up.z * up.z, 0.0));\n"
    "  vec3 across = normalize(vec3(1.0, 0.0, 0.0) - up * up.x);\n"
    "  vec3 along = cross(across, up);\n"
    "  vec3 n = across * r.x + up * ry + along * r.y;\n"
    "  float h = length(n.xz);\n"
    "  if (h > 126.0 / 128.0) { n.y = 0.0; n.xz *= (126.0 / 128.0) / h; }\n"
    "  gl_FragColor = vec4((n.x + 1.0) * 0.5, b.g, (n.z + 1.0) * 0.5, t.a);\n"
    "}\n";

// Plain transform with no skinning, and no global ambient. The paired fragment stage rebuilds y
// from x and z, scales diffuse and specular by the light value in green, and takes specular
// strength from the map's red and its exponent from green * 128 + 0.125.
static const char terrain_vertex[] = BONES
    "varying vec3 viewer;\n" LIGHT_VARYINGS PASS_LIGHT("false")
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "  viewer = eye.xyz / eye.w;\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  pass_light();\n"
    "}\n";

// The composed normal texture: x and z in r and b, the light value in g.
static const char terrain_fragment[] = BONES
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 viewer;\n" LIGHT_VARYINGS FOG LIGHT_TERMS
    "void main() {\n"
    "  vec4 nm = texture2D(nmap, gl_TexCoord[0].st);\n"
    "  float L = nm.g;\n"
    "  vec3 n = vec3(nm.r * 2.0 - 1.0, 0.0, nm.b * 2.0 - 1.0);\n"
    "  n.y = sqrt(max(1.0 - n.x * n.x - n.z * n.z, 0.0));\n"
    "  n = normalize(gl_NormalMatrix * n);\n"
    "  float ndl, rdl;\n"
    "  light_terms(n, ndl, rdl);\n"
    "  vec4 c = (ambient + vec4(diffuse.rgb * ndl * L, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  c.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * L;\n"
    "  gl_FragColor = vec4(fogged(c.rgb), c.a);\n"
    "}\n";

// norm_spec_lit reuses norm_lit's vertex stage. Its specular exponent is alpha * 128 + 0.125, so
// alpha 0.5 gives 64.125, and an alpha that brings the exponent to at least 127.875 uses the
// material shininess instead.
static const ProgramSource stock_sources[7] = {
    {"lit", lit_vertex, lit_fragment},
    {"env", env_vertex, env_fragment},
    {"norm_lit", norm_lit_vertex, norm_lit_fragment},
    {"norm_env", norm_env_vertex, norm_env_fragment},
    {"norm_spec_lit", norm_lit_vertex, norm_spec_lit_fragment},
    {"terrain_normals", terrain_normals_vertex, terrain_normals_fragment},
    {"terrain", terrain_vertex, terrain_fragment},
};

// Returns the static table of seven entries, which lives as long as the program.
const ProgramSource* stock_program_sources() { return stock_sources; }
