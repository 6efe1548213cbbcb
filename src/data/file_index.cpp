/*
 * Builds, on first use, one sorted index of every file reachable from the data directories, then
 * answers lookups from it. The directories are walked recursively, the entries sorted, then each
 * ".saf" file found has its header read and its members appended with ranks after all directories,
 * and the whole index is sorted again. Sorting by case-insensitive name then rank puts the
 * preferred copy of a name first, which find_index_entry's binary search and the deduplicated file
 * list both rely on. free_index_only releases everything and clears the built flag so the next
 * access rebuilds.
 */
#include "data/file_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/loading.h"
#include "base/memory.h"
#include "base/sort.h"
#include "data/files.h"
#include "platform/log.h"

static Vector<IndexEntry> g_index;
static const char** g_file_list = nullptr;
static bool g_index_built = false;

constexpr int max_directory_depth = 32;
constexpr int archive_line_bytes = 1024;

// Only ASCII letters are folded, so names differing in other bytes never compare equal.
static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Returns the difference of the first folded bytes that differ; a name that is a prefix of the
// other ends first and sorts first.
int compare_names(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = lower(static_cast<unsigned char>(*a)), y = lower(static_cast<unsigned char>(*b));
    if (x != y || !x) return x - y;
  }
}

// Name, then rank; the exact bytes and the offset only keep the order fixed.
static int compare_entries(const IndexEntry* a, const IndexEntry* b) {
  int c = compare_names(a->name, b->name);
  if (c) return c;
  if (a->rank != b->rank) return a->rank < b->rank ? -1 : 1;
  c = strcmp(a->name, b->name);
  if (c) return c;
  // Offsets are compared rather than subtracted, giving -1, 0 or 1 without narrowing an int64_t
  // difference to int.
  return a->offset < b->offset ? -1 : a->offset > b->offset;
}

static void sort_index() { heap_sort(g_index.data, size_t(g_index.count), compare_entries); }

static char* copy_text(const char* text, size_t length) {
  auto* copy = static_cast<char*>(allocate(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// Appends an entry; out of memory just leaves it out.
static bool add_entry(char* owned, const char* open_path, const char* name, int64_t offset, int64_t size, int rank) {
  // A file of a directory opens itself, so open_path falls back to owned. The index takes
  // ownership of owned even on failure, where it is released here; callers must not free it again.
  IndexEntry e = {owned, open_path ? open_path : owned, name, offset, size, rank};
  if (!owned || !vector_append(g_index, e)) {
    release(owned);
    return false;
  }
  return true;
}

// prefix_length stays the length of the top data directory through the recursion, so names come
// out relative to it. With "home/" (5), "home/sub/x.txt" gets the name "sub/x.txt". The rank is
// passed down unchanged, so every file below a data directory shares its rank.
static void list_directory(const char* directory, size_t prefix_length, int rank, int depth) {
  DIR* d = opendir(directory);
  if (!d) return;
  size_t length = strlen(directory);
  while (dirent* item = readdir(d)) {
    if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, "..")) continue;
    busy_tick();
    char path[max_path_length + 1];
    // The directory keeps no trailing "/"; paths that do not fit are left out.
    int n = snprintf(path, sizeof path, "%.*s/%s", int(length && directory[length - 1] == '/' ? length - 1 : length),
                     directory, item->d_name);
    if (n < 0 || n > max_path_length) continue;
    struct stat st;
    if (stat(path, &st) != 0) continue;
    if (S_ISREG(st.st_mode) && is_replacing_temporary(item->d_name)) {
      // A crash mid-write leaves one behind; only the home directory (rank 0)
      // holds ours, and only an old one is surely not being written.
      if (rank == 0 && time(nullptr) - st.st_mtime > stale_temporary_seconds) remove(path);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // stat follows symbolic links, so a link loop would recurse without end; the depth cap stops
      // it.
      if (depth < max_directory_depth) list_directory(path, prefix_length, rank, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      char* owned = copy_text(path, size_t(n));
      // A failed copy, or a path shorter than the prefix, is dropped; an out-of-memory add_entry
      // ends this directory's listing.
      if (owned && size_t(n) >= prefix_length) {
        if (!add_entry(owned, nullptr, owned + prefix_length, 0, st.st_size, rank)) break;
      } else {
        release(owned);
      }
    }
  }
  closedir(d);
}

// Backslashes become "/" and runs of "/" collapse to one.
static void normalise_in_place(char* text) {
  // out never passes p, so writing in place is safe: "a\\\\b//c" becomes "a/b/c".
  char* out = text;
  for (char* p = text; *p; ++p) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && out > text && out[-1] == '/') continue;
    *out++ = c;
  }
  *out = 0;
}

// header_length counts every header byte, newlines and the "-" line included, so the first member
// starts right after it. With lines "10 a", "3 b" and "-" (5, 4 and 2 bytes), a occupies bytes 11
// to 20 and b bytes 21 to 23; an archive of 24 bytes keeps both.
bool read_archive_members(Stream* s, int64_t archive_size, Vector<ArchiveEntry>& members, int64_t* dropped) {
  vector_init(members);
  if (dropped) *dropped = 0;
  int64_t header_length = 0;
  bool complete = false;
  char line[archive_line_bytes];
  while (read_line(s, line, sizeof line)) {
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n') break;  // cut line or a zero byte
    header_length += int64_t(n);
    line[n - 1] = 0;
    if (!strcmp(line, "-")) {
      complete = true;
      break;
    }
    const char* p = line;
    int64_t size = 0;
    // A line not starting with a digit makes the header malformed; one space after the size is
    // skipped, so the name keeps any further spaces.
    if (*p < '0' || *p > '9') break;
    for (; *p >= '0' && *p <= '9'; ++p) {
      size = size * 10 + (*p - '0');
      if (size > (int64_t(1) << 52)) size = int64_t(1) << 52;
    }
    if (*p == ' ') ++p;
    char* name = copy_text(p, strlen(p));
    if (!name) break;
    normalise_in_place(name);
    // The offset is set once the header's length is known.
    if (!vector_append(members, ArchiveEntry{name, 0, size})) {
      release(name);
      break;
    }
  }
  if (!complete) {
    free_archive_members(members);
    return false;
  }
  int64_t offset = header_length;
  int kept = 0;
  for (int i = 0; i < members.count; ++i) {
    ArchiveEntry e = members.data[i];
    e.offset = offset;
    offset += e.size;
    // Sizes are capped at 2^52, so this keeps the sum far from overflowing.
    if (offset > archive_size) offset = archive_size + 1;
    // Once one member passes the end the offset stays above archive_size, so every later member is
    // dropped too. An unnamed member still takes its size but is not counted as dropped.
    if (offset > archive_size || !e.name[0]) {
      if (e.name[0] && dropped) ++*dropped;
      release(e.name);
      continue;
    }
    members.data[kept++] = e;
  }
  members.count = kept;
  return true;
}

void free_archive_members(Vector<ArchiveEntry>& members) {
  for (int i = 0; i < members.count; ++i) release(members.data[i].name);
  vector_free(members);
}

// Reads the header of an archive and adds its members with the given rank. A
// malformed header adds nothing.
static void read_archive(const IndexEntry& archive, int rank) {
  FILE* file = fopen(archive.open_path, "rb");
  if (!file) return;
  struct stat st;
  int64_t file_size = fstat(fileno(file), &st) == 0 ? int64_t(st.st_size) : 0;
  Stream* s = stream_from_file(file, 0, stream_no_limit);
  if (!s) {
    fclose(file);
    return;
  }
  Vector<ArchiveEntry> members;
  int64_t dropped = 0;
  bool ok = read_archive_members(s, file_size, members, &dropped);
  close_data(s);
  if (!ok) return;
  if (dropped) log_printf("%s: %lld members run past the end of the archive\n", archive.open_path, (long long)dropped);
  for (int i = 0; i < members.count; ++i) {
    const ArchiveEntry& e = members.data[i];
    // add_entry takes each name whether or not it succeeds, so on failure only the names after i
    // are released here; vector_free then frees just the array.
    if (!add_entry(e.name, archive.open_path, e.name, e.offset, e.size, rank)) {
      for (int j = i + 1; j < members.count; ++j) release(members.data[j].name);
      break;
    }
  }
  vector_free(members);
}

static bool ends_with_saf(const char* name) {
  size_t n = strlen(name);
  // At least one character must come before ".saf", so a file named only ".saf" is no archive.
  return n >= 5 && compare_names(name + n - 4, ".saf") == 0;
}

static void build_index() {
  g_index_built = true;
  vector_init(g_index);
  log_printf("Listing directories\n");
  int directories = data_directory_count();
  for (int k = 0; k < directories; ++k) {
    const char* d = data_directory(k);
    list_directory(d, strlen(d), k, 0);
  }
  // This first sort makes archives be read in name order, which fixes the rank each archive
  // receives.
  sort_index();

  log_printf("Listing archives\n");
  // Only entries listed before any archive was read are checked, so members appended below are
  // never read as archives themselves.
  int listed = g_index.count;
  int archive = 0;
  for (int i = 0; i < listed; ++i) {
    if (!ends_with_saf(g_index.data[i].name)) continue;
    // A copy, because read_archive appends to g_index and may move its data, which would leave a
    // reference dangling.
    IndexEntry entry = g_index.data[i];
    read_archive(entry, directories + archive++);
  }
  sort_index();

  log_printf("Creating file list\n");
  g_file_list = static_cast<const char**>(allocate(sizeof(const char*) * size_t(g_index.count + 1)));
  if (g_file_list) {
    int n = 0;
    // Keeps the first of each run of case-insensitively equal names, which is the lowest-rank
    // spelling. If the allocation fails the index stays built and file_index returns null.
    for (int i = 0; i < g_index.count; ++i)
      if (n == 0 || compare_names(g_file_list[n - 1], g_index.data[i].name) != 0)
        g_file_list[n++] = g_index.data[i].name;
    g_file_list[n] = nullptr;
  }
  log_printf("File index complete\n");
}

const Vector<IndexEntry>& file_index_entries() {
  if (!g_index_built) build_index();
  return g_index;
}

const char* const* file_index() {
  if (!g_index_built) build_index();
  return g_file_list;
}

const IndexEntry* find_index_entry(const char* name) {
  const Vector<IndexEntry>& index = file_index_entries();
  // A lower-bound search: low ends at the first entry not below name, so among equal names the
  // lowest rank is found. An empty index gives low = 0 = count and no entry.
  int low = 0, high = index.count;
  while (low < high) {
    int middle = low + (high - low) / 2;
    if (compare_names(index.data[middle].name, name) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < index.count && compare_names(index.data[low].name, name) == 0) return &index.data[low];
  return nullptr;
}

bool file_exists(const char* name) {
  if (name[0] == '@') ++name;
  return find_index_entry(name) != nullptr;
}

int file_index_size() { return file_index_entries().count; }

bool describe_index_entry(int i, char* buffer, int size) {
  const IndexEntry* e = vector_at(file_index_entries(), i);
  if (!e) return false;
  if (size > 0) snprintf(buffer, size_t(size), "%s -> %s", e->name, e->open_path);
  return true;
}

void free_index_only() {
  // owned covers both full paths and member names; a member's open_path is its archive entry's
  // owned string, so both go together.
  for (int i = 0; i < g_index.count; ++i) release(g_index.data[i].owned);
  vector_free(g_index);
  release(g_file_list);
  g_file_list = nullptr;
  g_index_built = false;
}
