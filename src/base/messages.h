// The on-screen message log: a ring of the last 1000 lines, of which the newest
// few are shown over the game for a while (the console shows them all).
#pragma once

constexpr int message_ring_lines = 1000;
constexpr int message_line_bytes = 256;

struct MessageLog {
  char lines[message_ring_lines][message_line_bytes];
  int write_position;  // the line the next message fills
  int shown;           // lines currently shown over the game
  double display_timer;
};

extern MessageLog g_messages;

void clear_messages(MessageLog& log);

// Logs the text, stores it in the ring, shows it for 2 s. Returns the shown count.
int add_message(MessageLog& log, const char* text, double clock, int message_lines);

// The program's entry: uses g_messages, the main loop clock and the settings.
int show_message(const char* text);
int show_messagef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Once per main-loop pass: the oldest shown line goes when the timer has passed.
void age_messages(MessageLog& log, double clock);

// Line i of the shown lines, oldest first (i from 0 to shown-1).
const char* shown_message(const MessageLog& log, int i);

// Console row (0..49) with scroll offset s.
const char* console_row(const MessageLog& log, int row, int scroll);

// The message_lines limit show_message applies; start-up sets it from the settings.
extern int g_message_lines;
// The clock show_message stamps with; the main loop advances it.
extern double g_message_clock;
