// The ".jm" reader, tangents, level of detail, skinning, the POV-Ray text, the
// model table, and the generator's models read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/memory.h"
#include "base/messages.h"
#include "base/start_options.h"
#include "data/files.h"
#include "data/stream.h"
#include "graphics/bike_graphics.h"
#include "graphics/models.h"
#include "graphics/rider_pose.h"
#include "sim/bike_types.h"
#include "stock_data.h"
#include "test_support.h"

namespace {

// The tests treat write_position as a running count, so its change across a call is how many
// messages that call logged.
int message_count() { return g_messages.write_position; }
const char* last_message() {
  // Adding message_ring_lines - 1 instead of subtracting 1 keeps the index non-negative; with
  // write_position 0, it picks the ring's last line.
  return g_messages.lines[(g_messages.write_position + message_ring_lines - 1) % message_ring_lines];
}

// The name "test.jm" becomes the mesh name and appears in warnings; report and reason may be left
// null.
Model* parse(const std::string& text, ModelReadReport* report = nullptr, const char** reason = nullptr) {
  return parse_model(text.data(), text.size(), "test.jm", report, reason);
}

// A unit square in the x-y plane, u along x, v along y.
const char* square_mesh =
    "4 2\n"
    "0 0 0 0 0 1 0 0\n"
    "1 0 0 0 0 1 1 0\n"
    "1 1 0 0 0 1 1 1\n"
    "0 1 0 0 0 1 0 1\n"
    "0 1 2\n0 2 3\n";

}  // namespace

TEST(ModelReader, LegacyJm1AndJm2Forms) {
  ModelReadReport report{};
  // The headerless form has only the two counts, so the mesh gets defaults: colour[0] 1, alpha 1,
  // shininess 32 and no bones.
  Model* legacy = parse(square_mesh, &report);
  ASSERT_NE(legacy, nullptr);
  Mesh* m = legacy->meshes;
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(m->vertex_count, 4);
  EXPECT_EQ(m->triangle_count, 2);
  EXPECT_EQ(m->bone_count, 0);
  EXPECT_FLOAT_EQ(m->colour[0], 1);
  EXPECT_FLOAT_EQ(m->alpha, 1);
  EXPECT_FLOAT_EQ(m->shininess, 32);
  EXPECT_FLOAT_EQ(m->texcoords[2 * 2 + 1], 0);  // v = 1 is stored as 0
  EXPECT_FLOAT_EQ(m->texcoords[0 * 2 + 1], 1);
  EXPECT_STREQ(m->name, "test.jm");
  free_model(legacy);

  // Two meshes, the second reflective with its alpha from the header.
  std::string jm1 = std::string("JM1\n16 0.5 0.2 0.3 0.4 4 2\n") + (square_mesh + 4) + "-1 0.25 1 1 1 4 2\n" +
                    (square_mesh + 4) + "not a header";
  // square_mesh + 4 skips its leading "4 2\n", because in JM1 the counts end each mesh header; the
  // trailing "not a header" does not make the parse fail.
  Model* two = parse(jm1);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(two->meshes->next, nullptr);
  EXPECT_FALSE(two->meshes->reflective);
  EXPECT_FLOAT_EQ(two->meshes->alpha, 1);
  EXPECT_FLOAT_EQ(two->meshes->colour[2], 0.4f);
  // A negative first header number marks the mesh reflective; that mesh's 0.25 becomes its alpha,
  // while the first mesh's 0.5 does not.
  EXPECT_TRUE(two->meshes->next->reflective);
  EXPECT_FLOAT_EQ(two->meshes->next->alpha, 0.25f);
  EXPECT_TRUE(model_has_reflections(two));
  free_model(two);
}

TEST(ModelReader, WeightsKeepTheFourLargestAndBindUnweightedVerticesToBoneZero) {
  // Vertex 0: six positive weights; vertex 1: all zero; vertex 2: one weight;
  // vertex 3: six again (the warning comes once per mesh).
  std::string text =
      "JM2\n6 skeleton\n"
      "32 1 1 1 1 4 1\n"
      "0 0 0 0 0 1 0 0  0.1 0.6 0.05 0.3 0.2 0.4\n"
      "1 0 0 0 0 1 1 0  0 0 0 0 0 0\n"
      "1 1 0 0 0 1 1 1  0 0 0 0 2 0\n"
      "0 1 0 0 0 1 0 1  1 1 1 1 1 1\n"
      "0 1 2\n";
  // After JM2 come the bone count 6 and a skeleton name, and each vertex line then carries 6
  // weights after its 8 values.
  int before = message_count();
  ModelReadReport report{};
  Model* model = parse(text, &report);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(report.excess_weight_warnings, 1);
  EXPECT_EQ(message_count() - before, 1);
  EXPECT_STREQ(last_message(), "Warning: vertex with more than 4 bone influences in 'test.jm'");
  Mesh* m = model->meshes;
  EXPECT_EQ(m->bone_count, 6);
  // Kept: bones 1, 5, 3, 4 (0.6, 0.4, 0.3, 0.2), divided by 1.5.
  float expected[6] = {0, 0.6f / 1.5f, 0, 0.3f / 1.5f, 0.2f / 1.5f, 0.4f / 1.5f};
  // The slot order is not fixed, so kept weights are summed by bone index before comparing.
  float got[6] = {};
  float sum = 0;
  for (int k = 0; k < 4; ++k) {
    got[m->bone_indices[k]] += m->weights[k];
    sum += m->weights[k];
  }
  EXPECT_NEAR(sum, 1, 1e-6);
  for (int b = 0; b < 6; ++b) EXPECT_NEAR(got[b], expected[b], 1e-6) << b;
  // Vertex 1 had only zeros, so all four slots point at bone 0 with 0.25 each, still summing to 1.
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(m->weights[4 + k], 0.25f);
    EXPECT_EQ(m->bone_indices[4 + k], 0);
  }
  // Vertex 2's lone weight of 2 on bone 4 is normalised to 1, whichever slots it lands in.
  float single = 0;
  for (int k = 0; k < 4; ++k)
    if (m->bone_indices[8 + k] == 4) single += m->weights[8 + k];
  EXPECT_FLOAT_EQ(single, 1);
  free_model(model);
}

TEST(ModelReader, DegenerateAndOutOfRangeTrianglesAreDroppedAndCounted) {
  // Vertices 0, 2 and 3 lie on the line x = y, so triangle 0 2 3 has no area.
  std::string text = std::string("4 5\n") +
                     "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n1 1 0 0 0 1 1 1\n2 2 0 0 0 1 0 1\n"
                     "0 1 2\n"  // kept
                     "0 0 2\n"  // repeated index
                     "0 2 3\n"  // collinear points
                     "0 1 4\n"  // index past the end
                     "-1 1 2\n";
  int before = message_count();
  ModelReadReport report{};
  Model* model = parse(text, &report);
  ASSERT_NE(model, nullptr);
  // Only the first of five triangles survives; the four others are counted together and reported
  // in one message.
  EXPECT_EQ(model->meshes->triangle_count, 1);
  EXPECT_EQ(report.degenerate_triangles, 4);
  EXPECT_EQ(message_count() - before, 1);
  EXPECT_STREQ(last_message(), "4 degenerate triangles deleted in test.jm");
  free_model(model);
}

TEST(ModelReader, MalformedFilesGiveNoModel) {
  struct Case {
    const char* what;
    std::string text;
  };
  std::string vertex = "0 0 0 0 0 1 0 0\n";
  // The later cases cover declared counts larger than the text holds. In the last one, the second
  // mesh declares 2 vertices but gives one, and the whole model must fail, not just that mesh.
  const Case cases[] = {
      {"empty", ""},
      {"unknown version", "JM3\n1 1 1 1 1 0 0\n"},
      {"no meshes", "JM1\n"},
      {"short vertex", "1 0\n0 0 0 0 0 1 0\n"},
      {"short triangle", "3 1\n" + vertex + vertex + vertex + "0 1\n"},
      {"negative count", "-1 0\n"},
      {"huge vertex count", "16777217 0\n"},
      {"count beyond the text", "1000000 0\n" + vertex},
      {"huge triangle count", "1 2000000000\n" + vertex},
      {"bad weight", "JM2\n2 s\n1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 0.5 x\n"},
      {"negative bone count", "JM2\n-1 s\n1 1 1 1 1 1 0\n" + vertex},
      {"too many bones", "JM2\n33 s\n1 1 1 1 1 0 0\n"},
      {"value out of range", "1 0\n1e30 0 0 0 0 1 0 0\n"},
      {"bad mesh in a later position", "JM1\n1 1 1 1 1 1 0\n" + vertex + "1 1 1 1 1 2 0\n" + vertex},
  };
  for (const Case& c : cases) {
    const char* reason = nullptr;
    // Each case must both return null and set a reason, so a partly read model is never handed
    // back.
    Model* model = parse(c.text, nullptr, &reason);
    EXPECT_EQ(model, nullptr) << c.what;
    EXPECT_NE(reason, nullptr) << c.what;
    free_model(model);
  }
}

TEST(ModelReader, TangentsFollowUAndStayFiniteWithoutDirection) {
  Model* model = parse(square_mesh);
  ASSERT_NE(model, nullptr);
  Mesh* m = model->meshes;
  // u grows along x in the square, so every tangent points along +x.
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(m->tangents[3 * v], 1, 1e-5) << v;
    EXPECT_NEAR(m->tangents[3 * v + 1], 0, 1e-5) << v;
  }
  free_model(model);
  // Every texture coordinate equal: the tangent follows the longer edge;
  // vertex 3 belongs to no triangle and has a zero normal: still a unit vector.
  Model* flat = parse(
      "4 1\n0 0 0 0 0 1 0.5 0.5\n0 3 0 0 0 1 0.5 0.5\n1 0 0 0 0 1 0.5 0.5\n5 5 5 0 0 0 0 0\n0 1 2\n");
  ASSERT_NE(flat, nullptr);
  m = flat->meshes;
  // Vertex 0's edges run 3 along y and 1 along x, so with no texture direction the tangent follows
  // y.
  EXPECT_NEAR(fabsf(m->tangents[1]), 1, 1e-5);
  // The loop includes vertex 3, which belongs to no triangle.
  for (int v = 0; v < 4; ++v) {
    float* t = m->tangents + 3 * v;
    EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2])) << v;
    EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-5) << v;
  }
  free_model(flat);
}

TEST(ModelLevelOfDetail, LodNamesAndChoice) {
  const char* stem = "bikes/x";
  struct Case {
    const char* path;
    int k;
  };
  const Case cases[] = {{"bikes/x_lod1.jm", 1}, {"bikes/x_lod2.jm.gz", 2}, {"bikes/x_lod30.jm", 30},
                        {"bikes/x_lod31.jm", 0}, {"bikes/x_lod99999999999999.jm", 0}, {"bikes/x_lod0.jm", 0},
                        {"bikes/x_lod.jm", 0},   {"bikes/x_lodx.jm", 0},              {"bikes/y_lod1.jm", 0},
                        {"bikes/x.jm", 0}};
  // Only "_lod" followed by 1 to 30 right after the exact stem counts, and ".jm.gz" is accepted
  // like ".jm". The numbers 31, 0 and an overflowing one give 0, as do no digits, a non-digit,
  // another stem or no suffix.
  for (const Case& c : cases) EXPECT_EQ(lod_exponent(c.path, stem, strlen(stem)), c.k) << c.path;

  // A hand-built chain: base, then lod1 with factor 2, then lod2 with factor 4.
  Model base{}, lod1{}, lod2{};
  base.lod = &lod1;
  lod1.lod_factor = 2;
  lod1.lod = &lod2;
  lod2.lod_factor = 4;
  // "Model Geometric Detail" 50: scale 1, bias 0.
  EXPECT_EQ(choose_lod(&base, 1.9f, 1, 0), &base);
  EXPECT_EQ(choose_lod(&base, 2.1f, 1, 0), &lod1);
  EXPECT_EQ(choose_lod(&base, 3.9f, 1, 0), &lod1);
  EXPECT_EQ(choose_lod(&base, 400, 1, 0), &lod2);
  // A bias past a factor skips that variant's test.
  EXPECT_EQ(choose_lod(&base, 0.5f, 1, 3), &lod1);
  // 1000 times 1e-6 is 0.001, below every factor.
  EXPECT_EQ(choose_lod(&base, 1e3f, 1e-6f, 0), &base);
}

TEST_F(StockData, ModelTableLoadsLodChainsOnceAndPurgesByGeneration) {
  std::string dir = make_scratch_dir("models");
  // The variants are written out of order; thing_lod.jm has no number and stays outside the chain.
  write_text_file(dir + "/thing.jm", square_mesh);
  write_text_file(dir + "/thing_lod2.jm", square_mesh);
  write_text_file(dir + "/thing_lod1.jm", square_mesh);
  write_text_file(dir + "/thing_lod.jm", square_mesh);
  // ZQ_HOME points home at the scratch directory, and reset_data_directories makes it take effect,
  // so "@thing.jm" resolves there.
  setenv("ZQ_HOME", dir.c_str(), 1);
  reset_data_directories();
  // Clears the table first, so the counts below see only this test's loads.
  purge_models(true);
  Model* model = get_model("@thing.jm");
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->lod, nullptr);
  // The factors 2 and 4 for _lod1 and _lod2 equal 2 to the power of the number, and the chain
  // comes out sorted whatever the order of writing.
  EXPECT_FLOAT_EQ(model->lod->lod_factor, 2);
  ASSERT_NE(model->lod->lod, nullptr);
  EXPECT_FLOAT_EQ(model->lod->lod->lod_factor, 4);
  EXPECT_EQ(model->lod->lod->lod, nullptr);
  // A second lookup returns the cached model rather than loading again.
  EXPECT_EQ(get_model("@thing.jm"), model);
  int before = message_count();
  // A name differing only in case finds the same model but logs one message.
  EXPECT_EQ(get_model("@THING.jm"), model);
  EXPECT_EQ(message_count() - before, 1);
  EXPECT_EQ(get_model("@missing.jm"), nullptr);
  // The lod variants and the failed lookup add no entries to the count.
  EXPECT_EQ(loaded_model_count(), 1);
  // A model loaded before any track survives purges; one of a stale generation goes.
  begin_model_generation();
  // later is loaded in the first generation; after the next begin, a non-forced purge drops it as
  // stale but keeps model, which was loaded before any generation.
  Model* later = get_model("@thing_lod.jm");
  ASSERT_NE(later, nullptr);
  begin_model_generation();
  purge_models(false);
  EXPECT_EQ(loaded_model_count(), 1);
  EXPECT_EQ(get_model("@thing.jm"), model);
  // A forced purge drops everything, including models from before the first generation.
  purge_models(true);
  EXPECT_EQ(loaded_model_count(), 0);
}

TEST(ModelSkinning, IdentityBonesKeepTheBindPoseAndTheCpuMatchesTheFormula) {
  // Three bones, then one mesh of 3 vertices and 1 triangle, with 3 weights per vertex.
  std::string text = "JM2\n3 s\n32 1 1 1 1 3 1\n"
                     "0 0 0 0 1 0 0 0  1 0 0\n"
                     "1 0 0 0 1 0 1 0  0.5 0.5 0\n"
                     "1 2 0 0 1 0 1 1  0.2 0.3 0.5\n"
                     "0 1 2\n";
  Model* model = parse(text);
  ASSERT_NE(model, nullptr);
  Mesh& m = *model->meshes;
  float centres[9] = {0, 0, 0, 1, 0, 0, 1, 2, 0};
  float translations[9];
  // The translations equal the centres, so R(p - c) + t gives back p when R is identity.
  memcpy(translations, centres, sizeof centres);
  float rotations[27];
  // k % 4 == 0 picks entries 0, 4 and 8, the diagonal of a row-major 3 x 3, so every bone gets the
  // identity.
  for (int b = 0; b < 3; ++b)
    for (int k = 0; k < 9; ++k) rotations[9 * b + k] = k % 4 == 0 ? 1.0f : 0.0f;
  ModelBones identity{3, centres, translations, rotations};
  skin_mesh(m, &identity);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.positions[k], m.bind_positions[k], 1e-6) << k;

  // Random rotations and translations: each vertex is sum w R (p - c) + t.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int b = 0; b < 3; ++b) {
    float ax = u(random), ay = u(random), az = u(random), angle = u(random) * 3;
    float l = sqrtf(ax * ax + ay * ay + az * az);
    ax /= l, ay /= l, az /= l;
    float c = cosf(angle), s = sinf(angle), C = 1 - c;
    // Rotation about a random unit axis by up to 3 radians, built with Rodrigues' formula, in
    // row-major order.
    float R[9] = {c + ax * ax * C,      ax * ay * C - az * s, ax * az * C + ay * s,
                  ay * ax * C + az * s, c + ay * ay * C,      ay * az * C - ax * s,
                  az * ax * C - ay * s, az * ay * C + ax * s, c + az * az * C};
    memcpy(rotations + 9 * b, R, sizeof R);
    for (int k = 0; k < 3; ++k) translations[3 * b + k] = u(random) * 5;
  }
  ModelBones pose{3, centres, translations, rotations};
  skin_mesh(m, &pose);
  for (int v = 0; v < 3; ++v) {
    float expected[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    // Recomputes each vertex over all four slots; normals use R alone, without centre or
    // translation.
    for (int k = 0; k < 4; ++k) {
      float w = m.weights[4 * v + k];
      int b = m.bone_indices[4 * v + k];
      const float* p = m.bind_positions + 3 * v;
      const float* R = rotations + 9 * b;
      for (int r = 0; r < 3; ++r) {
        float d = 0, n = 0;
        for (int c = 0; c < 3; ++c) {
          d += R[3 * r + c] * (p[c] - centres[3 * b + c]);
          n += R[3 * r + c] * m.bind_normals[3 * v + c];
        }
        expected[r] += w * (d + translations[3 * b + r]);
        normal[r] += w * n;
      }
    }
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(m.positions[3 * v + r], expected[r], 1e-5) << v;
      EXPECT_NEAR(m.normals[3 * v + r], normal[r], 1e-5) << v;
    }
  }
  // A pose with another bone count leaves the bind pose.
  ModelBones wrong{2, centres, translations, rotations};
  // A bone count of 2 against the mesh's 3 makes skin_mesh fall back to the bind positions
  // exactly, so EXPECT_EQ is used rather than a tolerance.
  skin_mesh(m, &wrong);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.positions[k], m.bind_positions[k]) << k;
  free_model(model);
}

TEST(ModelExport, PovRayText) {
  Model* model = parse("3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
  ASSERT_NE(model, nullptr);
  std::string path = make_scratch_dir("pov") + "/model.pov";
  Stream* file = open_data(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  export_pov(model, file);
  ASSERT_TRUE(close_data(file));
  // Values print with six decimals, and the uv lines show the stored, flipped v: vertex 0's file v
  // of 0 comes out as 1.
  EXPECT_EQ(read_text_file(path),
            "mesh2 {\n"
            "\tvertex_vectors {\n\t\t3\n\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
            "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
            "\tnormal_vectors {\n\t\t3\n\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
            "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
            "\tuv_vectors {\n\t\t3\n\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
            "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
            "}\n");
  free_model(model);
}

// The generator's models and how the bike table finds them.
using GeneratedModels = StockData;

TEST_F(GeneratedModels, EveryModelLoadsWithoutAWarning) {
  int models = 0;
  // file_index lists the generated files and ends in a null entry; only names ending exactly in
  // ".jm" are parsed.
  for (const char* const* entry = file_index(); entry && *entry; ++entry) {
    size_t n = strlen(*entry);
    if (n < 3 || strcmp(*entry + n - 3, ".jm") != 0) continue;
    std::string name = std::string("@") + *entry;
    // The "@" prefix makes file_to_string look the name up in the data directories; the text is
    // released right after parsing.
    char* text = file_to_string(name.c_str());
    ASSERT_NE(text, nullptr) << name;
    int before = message_count();
    ModelReadReport report{};
    const char* reason = nullptr;
    Model* model = parse_model(text, strlen(text), name.c_str(), &report, &reason);
    release(text);
    ASSERT_NE(model, nullptr) << name << ": " << (reason ? reason : "");
    // Any message at all counts as a failure, and last_message shows which one.
    EXPECT_EQ(message_count(), before) << name << ": " << last_message();
    EXPECT_EQ(report.degenerate_triangles, 0) << name;
    // The rider body is skinned with our skeleton, its weights summing to 1.
    if (strncmp(*entry, "rider_body", 10) == 0) {
      // Names starting with rider_body must carry the rider skeleton's bone count, with each
      // vertex's four weights summing to 1.
      for (Mesh* m = model->meshes; m; m = m->next) {
        EXPECT_EQ(m->bone_count, int(rider_bone_count)) << name;
        for (int v = 0; v < m->vertex_count; ++v)
          EXPECT_NEAR(m->weights[4 * v] + m->weights[4 * v + 1] + m->weights[4 * v + 2] + m->weights[4 * v + 3], 1,
                      1e-4);
      }
    }
    free_model(model);
    ++models;
  }
  // More than 40 models must have been found, so an empty or truncated index fails.
  EXPECT_GT(models, 40);
}

TEST_F(GeneratedModels, EveryBikeTypeResolvesItsPartsAndPictures) {
  // Clears the table so the count checked below covers only these loads.
  purge_models(true);
  for (int k = 0; k < bike_type_count; ++k) {
    const BikeType& type = bike_types[k];
    const BikeFile model_files[] = {file_frame_model,       file_fork_upper_model,  file_fork_lower_model,
                                    file_swingarm_model,    file_front_wheel_model, file_rear_wheel_model,
                                    file_head_model,        file_rider_model,       file_rider_fp_model,
                                    file_side_plates_model, file_front_plate_model, file_rider_plate_model};
    for (BikeFile f : model_files) {
      // The third argument gives the bike's texture name alongside the part file and class.
      Model* model = load_part_model(type.files[f], type.bike_class, type.files[file_bike_texture]);
      EXPECT_NE(model, nullptr) << type.name << " " << type.files[f];
    }
    const BikeFile pictures[] = {file_bike_texture, file_wheel_texture, file_head_texture, file_rider_texture};
    // The + 1 drops the first character of the stored name before asking file_exists.
    for (BikeFile f : pictures) EXPECT_TRUE(file_exists(type.files[f] + 1)) << type.name << " " << type.files[f];
  }
  // Shared per class: every 450 uses the same frame.
  Model* a = load_part_model(bike_types[find_bike_type("crf450(2011)")].files[file_frame_model], "450f", nullptr);
  // Two bike types of class 450f load the same frame, and the table returns one shared pointer.
  Model* b = load_part_model(bike_types[find_bike_type("yz450f(2018)")].files[file_frame_model], "450f", nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(loaded_model_count(), 5 * 6 + 6);  // five classes of six parts, wheels and rider parts
  purge_models(true);
}

TEST_F(GeneratedModels, PartsSitInTheirBodiesAxesAboutTheRestPosition) {
  const BikeType& t = bike_types[0];
  auto extent = [](Model* m, float lo[3], float hi[3]) {
    // Starting at plus and minus 1e9 lets the first vertex set both bounds.
    for (int k = 0; k < 3; ++k) lo[k] = 1e9f, hi[k] = -1e9f;
    for (Mesh* mesh = m->meshes; mesh; mesh = mesh->next)
      for (int v = 0; v < mesh->vertex_count; ++v)
        for (int k = 0; k < 3; ++k) {
          lo[k] = fminf(lo[k], mesh->positions[3 * v + k]);
          hi[k] = fmaxf(hi[k], mesh->positions[3 * v + k]);
        }
  };
  float lo[3], hi[3];
  // Wheels about their axles: the tyre reaches the physics radius.
  Model* front = get_model("@front_wheel.jm");
  ASSERT_NE(front, nullptr);
  extent(front, lo, hi);
  // Rim plus tyre radius is the wheel's physics reach; the mesh must meet it within 0.08 up, down
  // and forward, and stay narrow in x.
  float reach = t.front_rim_radius + t.front_tire_radius;
  EXPECT_NEAR(hi[1], reach, 0.08f);
  EXPECT_NEAR(lo[1], -reach, 0.08f);
  EXPECT_NEAR(hi[2], reach, 0.08f);
  EXPECT_LT(fabsf(hi[0]), 0.5f);
  // The lower fork holds the front axle; the swingarm reaches the rear axle and the pivot.
  Model* fork = get_model("@class250f_fork_lower.jm");
  ASSERT_NE(fork, nullptr);
  extent(fork, lo, hi);
  // Part meshes sit in their own axes, so the axle is measured from the part's position.
  float axle_y = t.front_wheel_pos[1] - t.fork_lower_pos[1], axle_z = t.front_wheel_pos[2] - t.fork_lower_pos[2];
  EXPECT_LT(lo[1], axle_y);
  EXPECT_GT(hi[1], axle_y);
  EXPECT_LT(lo[2], axle_z);
  Model* swingarm = get_model("@class250f_swingarm.jm");
  ASSERT_NE(swingarm, nullptr);
  extent(swingarm, lo, hi);
  EXPECT_GT(hi[2], t.rear_wheel_pos[2] - t.swingarm_pos[2]);
  EXPECT_LT(lo[2], t.swingarm_pivot[2] - t.swingarm_pos[2] + 0.2f);
  // The frame: seat on top, rear fender behind the rear axle, front ahead of the steering head.
  Model* frame = get_model("@class450f_frame.jm");
  ASSERT_NE(frame, nullptr);
  extent(frame, lo, hi);
  // The frame's bounds are shifted by frame_pos into bike coordinates, so they can be compared
  // with wheel and fork positions.
  EXPECT_GT(hi[1] + t.frame_pos[1], 3.3f);
  EXPECT_LT(lo[1] + t.frame_pos[1], 1.2f);
  EXPECT_GT(hi[2] + t.frame_pos[2], t.rear_wheel_pos[2]);
  EXPECT_LT(lo[2] + t.frame_pos[2], t.fork_upper_pos[2] + 0.2f);
  EXPECT_LT(hi[0] - lo[0], 1.4f);
  // Leaves the model table empty for the tests that follow.
  purge_models(true);
}
