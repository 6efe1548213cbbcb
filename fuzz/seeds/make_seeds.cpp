// Writes the seed inputs of every harness: seeds/<harness>/<file>, small
// instances of each format made by our own writers and the data generator.
#include <cstdio>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "seed_writers.h"

namespace {

std::string g_folder;

}  // namespace

void add_seed(const char* harness, const char* name, const std::string& bytes) {
  std::string path = g_folder + harness + "/" + name;
  if (!write_file_atomically(path, bytes)) {
    fprintf(stderr, "zq_fuzz_seeds: can't write %s\n", path.c_str());
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zq_fuzz_seeds <seed folder>\n");
    return 2;
  }
  g_folder = argv[1];
  if (g_folder.back() != '/') g_folder += "/";
  add_picture_seeds();
  add_data_seeds();
  add_sound_seeds();
  add_erosion_seeds();
  add_model_seeds();
  add_demo_seeds();
  add_lines_seeds();
  add_race_seeds();
  add_lighting_seeds();
  add_object_seeds();
  return 0;
}
