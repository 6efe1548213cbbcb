/*
 * Finds the data directories and opens, writes, backs up and replaces files by "@" names or real
 * paths. build_directories runs lazily and sets the home directory (only when local application
 * data is known) and the game-data directory; free_file_index resets both it and the index.
 * open_data tries each directory, with a ".gz" fallback in open_real, before consulting the file
 * index, whose archive members are opened with open_entry. open_replacing hands close_data a
 * temporary path and a final path, and the remaining functions are helpers for paths, whole-file
 * reads, start-up and process tuning.
 */
#include "data/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "base/messages.h"
#include "data/file_index.h"
#include "platform/log.h"
#include "platform/process.h"

static bool g_directories_built = false;
static std::string g_directories[2];
static int g_directory_count = 0;

constexpr int max_backups = 9999;
constexpr size_t backup_block_bytes = 65536;

// Backslashes become "/" and runs of "/" collapse to one.
static std::string normalise(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

#ifndef ZQ_DATA_FROM_PROGRAM
#define ZQ_DATA_FROM_PROGRAM "../share/zq-simulator"
#endif

static bool file_is_there(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

static void build_directories() {
  if (g_directories_built) return;
  g_directories_built = true;
  g_directory_count = 0;
  std::string app_data = local_application_data();
  // With no local application data only the game-data directory is set, so data_directory(0) is
  // then the game-data directory and writes go there.
  if (!app_data.empty()) g_directories[g_directory_count++] = normalise(app_data + "/ZQ Simulator/");
  const char* zq_home = getenv("ZQ_HOME");
  // ZQ_HOME replaces the program directory and also turns off the share-folder fallback below.
  std::string data = zq_home ? std::string(zq_home) : program_directory();
  // An installed program's data is not beside it but in the share folder.
  if (!zq_home && !file_is_there(data + "/zzzz.saf") &&
      file_is_there(data + "/" ZQ_DATA_FROM_PROGRAM "/zzzz.saf"))
    data = data + "/" ZQ_DATA_FROM_PROGRAM;
  g_directories[g_directory_count++] = normalise(data + "/");
}

const char* data_directory(int k) {
  build_directories();
  if (k < 0 || k >= g_directory_count) return nullptr;
  return g_directories[k].c_str();
}

int data_directory_count() {
  build_directories();
  return g_directory_count;
}

void reset_data_directories() { free_file_index(); }

void free_file_index() {
  free_index_only();
  for (std::string& d : g_directories) std::string().swap(d);
  g_directory_count = 0;
  g_directories_built = false;
}

bool make_directories(const char* path) {
  std::string p = normalise(path);
  // Each prefix ending before a "/", and then the whole path, is created in turn: "a/b/c" gives
  // mkdir "a", "a/b", "a/b/c". Starting at 1 skips an empty prefix for an absolute path. An
  // existing directory is not an error.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

static bool make_parent_directories(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A path without a "/" or directly under the root needs no parents.
  if (slash == std::string::npos || slash == 0) return true;
  return make_directories(path.substr(0, slash).c_str());
}

bool is_safe_data_name(const char* name) {
  if (!name) return false;
  if (name[0] == '@') ++name;
  if (!name[0] || name[0] == '/' || name[0] == '\\') return false;  // empty, absolute or UNC
  // name[0] | 32 folds an ASCII capital to lower case, so "C:" and "c:" are both refused, even
  // without a slash after them.
  if (((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z') && name[1] == ':') return false;  // drive letter
  // Parts are split on both separators and only a part that is exactly ".." is refused: "a/../b"
  // fails, while "a/..b" and "..." pass.
  for (const char* part = name; *part;) {
    size_t n = strcspn(part, "/\\");
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part += n;
    if (*part) ++part;
  }
  return true;
}

bool safe_data_name(const char* name) {
  if (is_safe_data_name(name)) return true;
  show_messagef("Refused the file name \"%.200s\": it must stay inside the game data", name ? name : "");
  return false;
}

// "r+" counts as writing, so it never gets the ".gz" or index fallbacks.
static bool is_read_mode(const char* mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

static bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Copies path to the first free "path.~n~".
static bool make_backup(const std::string& path) {
  std::string backup;
  int n = 1;
  // Picks the first unused number; the original stays in place, it is copied, not renamed.
  for (; n <= max_backups; ++n) {
    backup = path + ".~" + std::to_string(n) + "~";
    if (!exists(backup)) break;
  }
  if (n > max_backups) return false;
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return false;
  FILE* out = fopen(backup.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  auto* block = static_cast<char*>(allocate(backup_block_bytes));
  bool ok = block != nullptr;
  while (ok) {
    size_t got = fread(block, 1, backup_block_bytes, in);
    if (got == 0) {
      ok = !ferror(in);
      break;
    }
    ok = fwrite(block, 1, got, out) == got;
  }
  release(block);
  fclose(in);
  if (fclose(out) != 0) ok = false;
  // A partial or failed copy is removed, so a backup that exists is always complete.
  if (!ok) remove(backup.c_str());
  return ok;
}

// A regular file opened for reading (a directory opens but cannot be read).
static FILE* open_file_for_reading(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

static Stream* open_real(const std::string& path, const char* mode) {
  if (path.empty() || path.size() > size_t(max_path_length)) return nullptr;
  bool backup = mode[0] == '~';
  if (backup) ++mode;
  bool reading = is_read_mode(mode);
  // Its result is not checked; a missing directory shows up as the fopen failing.
  if (!reading) make_parent_directories(path);
  // A failed backup refuses the open, so an existing file is never truncated without its copy;
  // with no existing file there is nothing to back up.
  if (backup && exists(path) && !make_backup(path)) return nullptr;
  FILE* f = reading ? open_file_for_reading(path) : fopen(path.c_str(), mode);
  if (f) {
    Stream* s = stream_from_file(f, 0, stream_no_limit);
    if (!s) fclose(f);
    return s;
  }
  // The ".gz" fallback is tried only for reading and only while the longer path still fits
  // max_path_length.
  if (!reading || path.size() + 3 > size_t(max_path_length)) return nullptr;
  f = open_file_for_reading(path + ".gz");
  if (!f) return nullptr;
  Stream* s = stream_from_file(f, 0, stream_no_limit);
  if (!s) {
    fclose(f);
    return nullptr;
  }
  if (!start_gzip(s)) {
    close_data(s);
    return nullptr;
  }
  return s;
}

static Stream* open_entry(const IndexEntry& e, bool gzip) {
  FILE* f = fopen(e.open_path, "rb");
  if (!f) return nullptr;
  if (fseeko(f, off_t(e.offset), SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  Stream* s = stream_from_file(f, e.offset, e.size);
  if (!s) {
    fclose(f);
    return nullptr;
  }
  if (gzip && !start_gzip(s)) {
    close_data(s);
    return nullptr;
  }
  return s;
}

Stream* open_data(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  // Names without "@" are real paths and skip the safe-name test.
  if (name[0] != '@') return open_real(name, mode);
  const char* rest = name + 1;
  if (!safe_data_name(name)) return nullptr;
  // Loose files in a directory beat archive members, and the home directory (k = 0) beats the data
  // directory; a write opens in the first directory where open_real succeeds.
  for (int k = 0; k < data_directory_count(); ++k) {
    if (Stream* s = open_real(data_directory(k) + std::string(rest), mode)) return s;
  }
  // Write modes stop here: archive members are never written.
  if (!is_read_mode(mode[0] == '~' ? mode + 1 : mode)) return nullptr;

  // The index: the plain member unless only the ".gz" one exists or it ranks first.
  const IndexEntry* plain = find_index_entry(rest);
  std::string gz_name = std::string(rest) + ".gz";
  const IndexEntry* gz = find_index_entry(gz_name.c_str());
  // A lower rank wins: a plain member at rank 3 and a ".gz" one at rank 2 open the ".gz" one,
  // decompressed. At equal rank, or without a ".gz" entry, the plain one is used.
  if (gz && (!plain || gz->rank < plain->rank)) return open_entry(*gz, true);
  if (plain) return open_entry(*plain, false);
  return nullptr;
}

// The real path of a name: "@" stands for the home directory.
static bool real_path(const char* name, std::string& path) {
  if (name[0] == '@') {
    if (!safe_data_name(name)) return false;
    const char* home = data_directory(0);
    if (!home) return false;
    // "@" names resolve only into directory 0, never the data directory, unlike open_data's
    // reading.
    path = std::string(home) + (name + 1);
  } else {
    path = name;
  }
  if (path.empty() || path.size() > size_t(max_path_length)) {
    log_printf("Path too long: %.64s...\n", path.c_str());
    return false;
  }
  return true;
}

// mkstemp's six characters, then a suffix no data file has.
static const char replacing_suffix[] = ".zqnew";

bool is_replacing_temporary(const char* name) {
  size_t n = strlen(name), suffix = strlen(replacing_suffix);
  // The minimum length 14 fits one name character, the ".", six random characters and the suffix,
  // so random[-1] stays inside the name. "config.a1B2c3.zqnew" matches; "config.a1-2c3.zqnew" does
  // not.
  if (n < suffix + 8 || strcmp(name + n - suffix, replacing_suffix) != 0) return false;
  const char* random = name + n - suffix - 6;
  if (random[-1] != '.') return false;
  for (int k = 0; k < 6; ++k) {
    char c = random[k];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

Stream* open_replacing(const char* name) {
  std::string path;
  if (!name || !real_path(name, path)) return nullptr;
  make_parent_directories(path);
  std::string temp = path + ".XXXXXX" + replacing_suffix;
  // mkstemps replaces the six X's while keeping the suffix, creating the file exclusively so two
  // writers never share one.
  int fd = mkstemps(temp.data(), int(strlen(replacing_suffix)));
  if (fd < 0) return nullptr;
  // The new file gets the old one's permissions, or the usual ones.
  struct stat st;
  // umask can only be read by setting it, so it is set to 0 and restored at once; a new file then
  // gets 0666 less the mask, as fopen would give.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    remove(temp.c_str());
    return nullptr;
  }
  Stream* s = stream_from_file(f, 0, 0);
  char* final_path = static_cast<char*>(allocate(path.size() + 1));
  char* temp_path = static_cast<char*>(allocate(temp.size() + 1));
  if (!s || !final_path || !temp_path) {
    fclose(f);
    remove(temp.c_str());
    release(s);
    release(final_path);
    release(temp_path);
    return nullptr;
  }
  memcpy(final_path, path.c_str(), path.size() + 1);
  memcpy(temp_path, temp.c_str(), temp.size() + 1);
  // Both copies are handed to the stream so close_data can rename the temporary onto the final
  // path, or remove it.
  s->final_path = final_path;
  s->temp_path = temp_path;
  return s;
}

bool rename_data(const char* from, const char* to) {
  std::string a, b;
  if (!from || !to || !real_path(from, a) || !real_path(to, b)) return false;
  // rename() replaces an existing target in one step: it never goes missing.
  return rename(a.c_str(), b.c_str()) == 0;
}

char* file_to_string(const char* name) {
  Stream* s = open_data(name, "rb");
  if (!s) return nullptr;
  size_t capacity = 65536, length = 0;
  auto* text = static_cast<char*>(allocate(capacity));
  while (text) {
    // Growth happens while one byte is still free, keeping room for the terminator: at 65536 bytes
    // the buffer doubles once 65535 are held.
    if (length + 1 >= capacity) {
      auto* grown = static_cast<char*>(reallocate(text, capacity * 2));
      if (!grown) {
        release(text);
        text = nullptr;
        break;
      }
      text = grown;
      capacity *= 2;
    }
    int64_t got = read_block(s, text + length, int64_t(capacity - length - 1));
    if (got <= 0) break;
    length += size_t(got);
    // Reaching 16 MiB abandons the read and returns none, rather than a cut text.
    if (int64_t(length) >= file_to_string_limit) {
      log_printf("File %s too long for file_to_string\n", name);
      release(text);
      text = nullptr;
    }
  }
  close_data(s);
  if (text) text[length] = 0;
  return text;
}

bool home_path(const char* name, char* path, int size) {
  std::string p;
  // Every name goes to the home directory: a name without "@" gets one prepended.
  if (!name || !real_path(name[0] == '@' ? name : (std::string("@") + name).c_str(), p)) return false;
  // The size has to hold the terminator too, so a path of exactly size characters fails.
  if (int(p.size()) >= size) return false;
  memcpy(path, p.c_str(), p.size() + 1);
  return true;
}

bool find_game_data() {
  const char* home = data_directory(0);
  if (home) {
    make_directories(home);
    log_printf("VESK_LOGFILE=%slastlog.txt", home);
  }
  // Opening rather than a stat confirms the archive is readable; any directory, home included,
  // counts.
  for (int k = 0; k < data_directory_count(); ++k) {
    std::string base = std::string(data_directory(k)) + "zzzz.saf";
    if (FILE* f = fopen(base.c_str(), "rb")) {
      fclose(f);
      return true;
    }
  }
  return false;
}

bool open_home_folder() {
  const char* home = data_directory(0);
  if (!home) return false;
  if (!make_directories(home)) return false;
  return open_in_file_browser(home);
}

void tune_process() {
  constexpr uint64_t mib = 1024 * 1024;
  uint64_t physical = physical_memory_bytes();
  if (physical < 64 * mib) {
    log_printf("Working set left alone - less than 64 MB physical memory\n");
    return;
  }
  // Above 2048 MiB the upper bound is fixed at 2016 MiB; otherwise it is 32 MiB below physical
  // memory. With 512 MiB the range is 480 to 480 MiB; with 4096 MiB it is 1024 to 2016 MiB.
  uint64_t most = physical > 2048 * mib ? 2016 * mib : physical - 32 * mib;
  uint64_t least = most < 1024 * mib ? most : 1024 * mib;
  log_printf("Setting working set range to %u - %u\n", unsigned(least), unsigned(most));
  log_printf(set_working_set(least, most) ? "Working set successfully updated\n" : "Working set update failed\n");
  log_printf(raise_process_priority() ? "Priority successfully set to high\n" : "Priority set failed\n");
}
