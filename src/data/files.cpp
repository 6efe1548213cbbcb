#include "data/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/process.h"

static bool g_directories_built = false;
static std::string g_directories[2];
static int g_directory_count = 0;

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

static void build_directories() {
  if (g_directories_built) return;
  g_directories_built = true;
  g_directory_count = 0;
  std::string app_data = local_application_data();
  if (!app_data.empty()) g_directories[g_directory_count++] = normalise(app_data + "/ZQ Simulator/");
  const char* zq_home = getenv("ZQ_HOME");
  std::string data = zq_home ? std::string(zq_home) : program_directory();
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

void reset_data_directories() { g_directories_built = false; }

bool make_directories(const char* path) {
  std::string p = normalise(path);
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool home_path(const char* name, char* path, int size) {
  if (name[0] == '@') ++name;
  const char* home = data_directory(0);
  if (!home) return false;
  int n = snprintf(path, size, "%s%s", home, name);
  return n >= 0 && n < size && n <= max_path_length;
}

bool find_game_data() {
  const char* home = data_directory(0);
  if (home) {
    make_directories(home);
    log_printf("VESK_LOGFILE=%slastlog.txt", home);
  }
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

static const char* const g_empty_index[] = {nullptr};

// The archive-aware index comes with the data tree reader.
const char* const* file_index() { return g_empty_index; }
void free_file_index() {}
