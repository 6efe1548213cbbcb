/*
 * Writes time-stamped lines to a log file that the first message opens, and keeps the latest error
 * text. log_printf and log_to both go through log_vprintf, which opens the file on a state's first
 * call and writes each stamped line whole under a lock; log_error logs the text and stores it for
 * last_error to return.
 */
#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/timer.h"

LogState g_log = {nullptr, false, nullptr};

static std::string g_last_error = "Unknown";
static std::mutex g_last_error_lock;

int format_log_prefix(uint64_t ms, char* buffer, int size) {
  // Counts in hundredths: 3723456 ms gives 372345, so h=1, m=62%60=2, s=3723%60=3 and c=45,
  // printing "[1:02:03.45] ".
  uint64_t hundredths = ms / 10;
  unsigned h = unsigned(hundredths / 360000);
  unsigned m = unsigned(hundredths / 6000 % 60);
  unsigned s = unsigned(hundredths / 100 % 60);
  unsigned c = unsigned(hundredths % 100);
  return snprintf(buffer, size, "[%u:%02u:%02u.%02u] ", h, m, s, c);
}

static void open_log(LogState& state, const char* configured) {
  state.initialized = true;
  // The environment wins over a configured name; with neither, or with an empty name, no file
  // opens.
  const char* name = getenv("VESK_LOGFILE");
  if (!name) name = configured;
  if (!name || !*name) return;
  const char* mode = "w";
  if (strncmp(name, ">>", 2) == 0) {
    name += 2;
    mode = "a";
  } else if (name[0] == '>') {
    name += 1;
  }
  if (const char* flags = getenv("VESK_LOGFILE_FLAGS")) mode = flags;
  state.file = fopen(name, mode);
  if (!state.file) return;  // logging stays off
  log_to(state, "Logfile \"%s\" opened\n", name);
  log_to(state, "VESK 0.31\n");
}

void log_vprintf(LogState& state, const char* format, va_list args) {
  if (!format) {
    log_close(state);
    return;
  }
  static const char config_prefix[] = "VESK_LOGFILE=";
  if (!state.initialized) {
    // Only a state's very first message can name the file this way, and that message is consumed
    // rather than written.
    if (strncmp(format, config_prefix, sizeof config_prefix - 1) == 0) {
      char name[1024];
      vsnprintf(name, sizeof name, format, args);
      open_log(state, name + sizeof config_prefix - 1);
      return;
    }
    open_log(state, nullptr);
  }
  if (static_cast<unsigned char>(format[0]) == 0x13) return;
  if (!state.file) return;
  char prefix[48];
  uint64_t ms = state.clock_ms ? state.clock_ms() : now_milliseconds();
  format_log_prefix(ms, prefix, sizeof prefix);
  // One write per line under a lock: the audio thread and the workers log
  // too, and a stamp must never be parted from its text.
  char text[2048];
  va_list copy;
  va_copy(copy, args);
  // Formats from a copy so that args stays usable when the text exceeds 2048 bytes and must be
  // formatted again at full length.
  int n = vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  std::string line = prefix;
  if (n >= 0 && size_t(n) < sizeof text) {
    line += text;
  } else if (n > 0) {
    std::string long_text(size_t(n) + 1, '\0');
    vsnprintf(long_text.data(), long_text.size(), format, args);
    long_text.resize(size_t(n));
    line += long_text;
  }
  static std::mutex write_lock;
  std::lock_guard<std::mutex> hold(write_lock);
  fputs(line.c_str(), state.file);
  fflush(state.file);
}

void log_to(LogState& state, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vprintf(state, format, args);
  va_end(args);
}

void log_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vprintf(g_log, format, args);
  va_end(args);
}

void log_close(LogState& state) {
  if (state.file) fclose(state.file);
  state.file = nullptr;
}

void log_close() { log_close(g_log); }

void log_error(const char* text) {
  log_printf("Error: %s\n", text);
  std::lock_guard<std::mutex> hold(g_last_error_lock);
  g_last_error = text;
}

const char* last_error() {
  std::lock_guard<std::mutex> hold(g_last_error_lock);
  // A per-thread copy: the pointer stays valid for the caller until its next call, whatever other
  // threads store meanwhile.
  static thread_local std::string copy;
  copy = g_last_error;
  return copy.c_str();
}
