// The log file with time-stamped lines and the last-error text.
// (Called log_printf rather than log so it never collides with the maths log.)
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct LogState {
  FILE* file;
  bool initialized;
  uint64_t (*clock_ms)();  // the millisecond clock behind the prefix
};

extern LogState g_log;

// printf-style. The first call of a run opens the file named by VESK_LOGFILE or
// by a first message "VESK_LOGFILE=<name>"; ">>name" appends, ">name" or a plain
// name truncates; VESK_LOGFILE_FLAGS overrides the open mode.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(LogState& state, const char* format, va_list args);
void log_to(LogState& state, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_close();
void log_close(LogState& state);

// Writes "[h:mm:ss.cc] " for a millisecond count; returns the length.
int format_log_prefix(uint64_t milliseconds, char* buffer, int size);

void log_error(const char* text);
const char* last_error();
