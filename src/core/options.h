// The command line: start-up defaults, the option table and its messages.
#pragma once
#include <cstdio>

#include "data/settings.h"

extern const char* const program_version;  // "2019-04-21-1494 snapshot"

struct StartOptions {
  int width, height;       // requested window size (settings xres, yres)
  int colour_depth;        // colour request in bits
  int depth_bits;          // depth-buffer request
  float chase_center[3];   // orbit-view centre

  bool fugly, no_sound, no_vertex_arrays, learn, practice, warp, record_video, editor;
  bool glfinish, show_paused, show_hud, accurate_skip, print_orientation;
  bool mmx;
  int verbose;  // 1 --debug, 2 --super-debug

  // Derived render values; the settings give them, options override.
  double ground_detail_factor;
  int ground_texture_detail_level;
  int ground_texture_size;
  double lod_scale, lod_bias;
  int model_texture_detail_level;
  int roost_frequency;
  int texture_compression;
  bool reflections;
  double max_detail_distance, max_detail_limit;
  bool max_detail_set;

  int erode;  // floor(rate * 1024)
  bool erode_set;
  double lock_fps;
  double fake_lag;  // seconds
  int fake_loss;    // percent
  const char* record_audio;
  int rotate_lineup;
  int draw_render_stats;

  const char* track;
  const char* connect;
  const char* password;
  const char* file;
};

extern StartOptions g_options;

void default_start_options(StartOptions& options);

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
