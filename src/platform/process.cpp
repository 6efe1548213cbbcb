/*
 * Wraps Linux process services: the data and program directories from the environment and /proc,
 * launching xdg-open, a CPUID feature check, the memory size and the scheduling priority.
 */
#include "platform/process.h"

#include <cpuid.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

std::string local_application_data() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.local/share";
  return "";
}

std::string program_directory() {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string p = path;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool open_in_file_browser(const char* path) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path), nullptr};
    execvp("xdg-open", argv);
    // Reached only when exec fails; the 127 makes the parent report false.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // CPUID leaf 1 reports MMX in EDX bit 23.
  return (d >> 23) & 1;
#else
  return false;
#endif
}

uint64_t physical_memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return uint64_t(pages) * uint64_t(page_size);
}

// Linux has no working-set range; the kernel manages residency itself.
bool set_working_set(uint64_t, uint64_t) { return false; }

bool raise_process_priority() {
  // errno is cleared because getpriority may legitimately return -1.
  errno = 0;
  int current = getpriority(PRIO_PROCESS, 0);
  if (errno) return false;
  // Moves to -5 unless already lower: nice 0 becomes -5, while nice -10 stays.
  return setpriority(PRIO_PROCESS, 0, current > -5 ? -5 : current) == 0;
}
