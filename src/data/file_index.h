// The sorted index of every file in the data tree: files of the data
// directories and members of ".saf" archives. Public operations are in
// data/files.h; this is the record behind them.
#pragma once
#include <cstdint>

#include "base/vector.h"

struct IndexEntry {
  char* owned;            // freed with the index: the full path, or the member name
  const char* open_path;  // the real file to open (the archive, for a member)
  const char* name;       // the path relative to the data tree
  int64_t offset;         // where the data begin in open_path
  int64_t size;
  int rank;  // data directory k, or directory count + j for the j-th archive
};

// Builds the index when needed; the entries, sorted by name (case-insensitive) then rank.
const Vector<IndexEntry>& file_index_entries();

// The first entry whose name equals name case-insensitively (the lowest rank), or none.
const IndexEntry* find_index_entry(const char* name);

// Drops the index and the file list (the directories stay).
void free_index_only();

// Byte comparison after conversion to lower case.
int compare_names(const char* a, const char* b);

// One member of a ".saf" archive as its header gives it.
struct ArchiveEntry {
  char* name;      // allocate()d, "/"-separated
  int64_t offset;  // where its bytes begin in the archive
  int64_t size;
};
// Reads an archive's header ("size name" lines ended by a "-" line) from the
// stream at the archive's start. Members that run past archive_size bytes or
// have no name are left out (counted in *dropped when given). False, with
// nothing listed, when the header is malformed. The list is freed with
// free_archive_members. From bytes: read_from_bytes (data/stream.h).
struct Stream;
bool read_archive_members(Stream* stream, int64_t archive_size, Vector<ArchiveEntry>& members, int64_t* dropped);
void free_archive_members(Vector<ArchiveEntry>& members);
