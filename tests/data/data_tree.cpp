/*
 * Builds throwaway data trees for the data tests: each tree gets a scratch root, the data search
 * is pointed at its xdg folder and data folder, and cached directories are dropped so the next
 * lookup rescans. The environment seen before the first open tree is kept until end_data_tree puts
 * it back. Gzip images are also built in memory for the loaders.
 */
#include "data_tree.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "data/files.h"
#include "test_support.h"

// The environment before the first tree, put back by end_data_tree.
static DataEnvironment g_saved;
static bool g_tree_open = false;

DataTree make_data_tree_over(const char* tag, const std::string& data_directory) {
  DataTree t;
  t.root = make_scratch_dir(tag);
  DataEnvironment before = point_data_search(t.root + "/xdg", data_directory);
  // Only the first open tree saves; a later tree opened without end_data_tree would otherwise save
  // scratch settings as the ones to restore.
  if (!g_tree_open) g_saved = before;
  g_tree_open = true;
  t.home = t.root + "/xdg/ZQ Simulator/";
  t.data = data_directory + "/";
  reset_data_directories();
  make_directories(t.home.c_str());
  return t;
}

DataTree make_data_tree(const char* tag) {
  std::string root = make_scratch_dir(tag);
  make_directories((root + "/data").c_str());
  return make_data_tree_over(tag, root + "/data");
}

void end_data_tree() {
  if (g_tree_open) restore_data_search(g_saved);
  g_tree_open = false;
  reset_data_directories();
}

void put_file(const std::string& path, const std::string& bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) make_directories(path.substr(0, slash).c_str());
  write_text_file(path, bytes);
}

std::string gzip_image(const std::string& bytes, const char* name) {
  std::string out = {'\x1f', '\x8b', 8, char(name ? 0x08 : 0), 0, 0, 0, 0, 0, 3};
  if (name) out.append(name, strlen(name) + 1);
  z_stream z = {};
  // Negative window bits ask zlib for raw deflate data, since the gzip header and trailer are
  // written here by hand.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&z, bytes.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = unsigned(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = unsigned(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  out += packed;
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), unsigned(bytes.size())));
  uint32_t size = uint32_t(bytes.size());
  // The trailer holds the CRC-32 and then the input length, each as four little-endian bytes.
  for (int i = 0; i < 4; ++i) out += char(crc >> (8 * i));
  for (int i = 0; i < 4; ++i) out += char(size >> (8 * i));
  return out;
}
