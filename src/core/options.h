// The command line: the option table and its messages, and the render values
// the settings give (the record itself is base/start_options.h).
#pragma once
#include <cstdio>

#include "base/start_options.h"
#include "data/settings.h"

// The render values derived from the settings, computed before the options
// are applied so that options override them.
void derive_render_values(StartOptions& options, const Settings& settings);

// Moves the history down one place and puts address at the top, unless it is
// empty or already the top entry.
void push_server_history(char history[server_history_entries][server_history_bytes], const char* address);

// Every command-line option with its value (null for none) and a one-line
// description, in the parser's order; "--help" prints them.
struct OptionHelp {
  const char* name;
  const char* value;
  const char* text;
};
extern const OptionHelp option_help[];
extern const int option_help_count;

// The simulation's thread count: "--threads", else the "threads" setting,
// else 0 for one per core.
int simulation_threads(const StartOptions& options, const Settings& settings);

void print_help(FILE* out);
void print_version(FILE* out);

// "--help" and "--version" are answered before anything else starts (no data,
// no window); none when the command line asks for neither.
enum class EarlyRequest { none, help, version };
EarlyRequest early_request(int argc, char** argv);

enum class ParseStatus { ok, exit_failure };

// Parses argv[1..]; messages go to err (normally stderr). Settings keys that
// options also set (xres, yres, draw_*, server_name and its history) are
// written into settings.
ParseStatus parse_command_line(int argc, char** argv, StartOptions& options, Settings& settings, FILE* err);
