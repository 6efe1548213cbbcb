// ".saf" archive headers, the members then sorted as the file index sorts them.
#include "base/memory.h"
#include "base/sort.h"
#include "data/file_index.h"
#include "data/stream.h"
#include "harness.h"

static int by_name(const ArchiveEntry* a, const ArchiveEntry* b) { return compare_names(a->name, b->name); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Vector<ArchiveEntry> members;
  int64_t dropped = 0;
  if (read_from_bytes(data, size, [&](Stream* s) { return read_archive_members(s, int64_t(size), members, &dropped); })) {
    heap_sort(members.data, size_t(members.count), by_name);
    free_archive_members(members);
  }
  return 0;
}
