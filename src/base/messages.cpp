/*
 * Keeps messages in a fixed ring that also feeds the console, and counts how many of the newest
 * are shown over the game. Each new line restarts a 2 s timer; each expiry drops one shown line
 * and rearms for 5 s.
 */
#include "base/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"

MessageLog g_messages;
int g_message_lines = 5;
double g_message_clock = 0;

void clear_messages(MessageLog& log) { memset(&log, 0, sizeof log); }

int add_message(MessageLog& log, const char* text, double clock, int message_lines) {
  size_t length = strlen(text);
  // Text holding an escape character gets a terminal colour reset appended in the log, so its
  // codes do not carry into later log lines.
  const char* reset = strchr(text, 27) ? "\033[0m" : "";
  if (length && text[length - 1] == '\n')
    log_printf("%s%s", text, reset);
  else
    log_printf("%s%s\n", text, reset);

  char* line = log.lines[log.write_position];
  memset(line, 0, message_line_bytes);
  // Longer text is cut to 255 bytes; the cleared line keeps the terminator.
  memcpy(line, text, length < message_line_bytes - 1 ? length : message_line_bytes - 1);
  log.write_position = (log.write_position + 1) % message_ring_lines;
  if (log.shown < message_lines) ++log.shown;
  log.display_timer = clock + 2.0;
  return log.shown;
}

int show_message(const char* text) { return add_message(g_messages, text, g_message_clock, g_message_lines); }

int show_messagef(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return show_message(buffer);
}

void age_messages(MessageLog& log, double clock) {
  if (clock > log.display_timer && log.shown > 0) {
    --log.shown;
    log.display_timer = clock + 5.0;
  }
}

const char* shown_message(const MessageLog& log, int i) {
  int back = log.shown - i;
  // With write_position 2 and shown 3, i 0 gives back 3, and index -1 wraps to 999.
  return log.lines[((log.write_position - back) % message_ring_lines + message_ring_lines) % message_ring_lines];
}

const char* console_row(const MessageLog& log, int row, int scroll) {
  if (scroll > 0 && row == 49) return "^    ^    ^    ^    ^";
  // With scroll 0, row 49 is the line just before write_position, the newest one.
  int index = log.write_position + row - 50 - scroll;
  index = ((index % message_ring_lines) + message_ring_lines) % message_ring_lines;
  return log.lines[index];
}
