/*
 * Collects named members in order and lays them out as one header line of "size name" per member,
 * a "-" line, then every member's bytes in the same order. Files go to a ".part" sibling that is
 * renamed over the target once fully written.
 */
#include "archive_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

void add_member(ArchiveBuilder& archive, const std::string& name, const std::string& bytes) {
  archive.members.push_back({name, bytes});
}

std::string archive_bytes(const ArchiveBuilder& archive) {
  std::string out;
  for (const ArchiveMember& m : archive.members) out += std::to_string(m.bytes.size()) + " " + m.name + "\n";
  out += "-\n";
  for (const ArchiveMember& m : archive.members) out += m.bytes;
  return out;
}

static bool make_parents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    // Creates every prefix that ends just before a slash; an existing directory counts as success,
    // and starting at index 1 skips a leading root slash.
    if (mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool write_file_atomically(const std::string& path, const std::string& bytes) {
  if (!make_parents(path)) return false;
  std::string temp = path + ".part";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close result is checked as well as the write, since buffered data may only fail to reach
  // the file on fclose.
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) remove(temp.c_str());
  return ok;
}
