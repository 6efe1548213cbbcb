/*
 * Turns the settings and the command line into StartOptions. derive_render_values fills the render
 * fields from the settings first, and parse_command_line then walks argv with a cursor, letting
 * each recognised option overwrite those fields or write certain settings keys back. option_help
 * lists every option for print_help. early_request scans the same table so that "--help" and
 * "--version" can be answered before any setup. Repeated options simply overwrite, so the last
 * occurrence wins.
 */
#include "core/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void derive_render_values(StartOptions& o, const Settings& s) {
  // The slider reaches 0; the coarsest detail is that of 1 rather than infinity.
  o.ground_detail_factor = 0.125 / (s.ground_detail.value < 1 ? 1 : s.ground_detail.value);
  // Inverts the slider: a value of 3 gives level 7, and values outside 0 to 10 are pinned to the
  // ends.
  o.ground_texture_detail_level = int(clampd(10 - s.ground_texture_detail.value, 0, 10));
  // Each step of the choice doubles the size: choice 2 gives 32 << 2 = 128.
  o.ground_texture_size = 32 << s.ground_texture_dim.chosen;
  // The slider is inverted and scaled to 0 to 2. For example, model_detail 30 gives 70 * 0.02 =
  // 1.4.
  double scale = clampd(100 - s.model_detail.value, 0, 100) * 0.02;
  // Above 1 the scale is cubed, so 1.4 becomes 2.744, while 0.8 stays 0.8. The curve is continuous
  // at 1.
  o.lod_scale = scale > 1 ? scale * scale * scale : scale;
  // Bias falls linearly from 50 at model_detail 10 or below to 0 at 30 or above. For example, 20
  // gives 50 - 50 * 0.5 = 25.
  o.lod_bias = 50 - 50 * clampd((s.model_detail.value - 10) * 0.05, 0, 1);
  o.model_texture_detail_level = int(clampd(10 - s.model_texture_detail.value, 0, 10));
  o.roost_frequency = int(s.roost_density.value);
  o.texture_compression = s.texture_compress.chosen;
  o.reflections = s.reflections.chosen == 1;
}

int simulation_threads(const StartOptions& o, const Settings& s) {
  // An explicit "--threads" value, already limited to 1 to 64 by the parser, wins over the
  // setting.
  if (o.threads > 0) return o.threads;
  // A setting of 100 is capped to 64, and zero or a negative setting gives 0.
  return s.threads > 0 ? (s.threads > 64 ? 64 : s.threads) : 0;
}

void push_server_history(char history[server_history_entries][server_history_bytes], const char* address) {
  // Only the top entry is compared, so an address that is already lower in the list is added again
  // at the top.
  if (!address[0] || strcmp(address, history[0]) == 0) return;
  // Shifts entries 0..n-2 down by one. The last entry is overwritten and so dropped.
  memmove(history[1], history[0], sizeof(history[0]) * (server_history_entries - 1));
  // Truncates to server_history_bytes - 1 characters and always terminates the string.
  snprintf(history[0], server_history_bytes, "%s", address);
}

const OptionHelp option_help[] = {
    {"--fugly", nullptr, "flat shading, and a plain clear colour instead of the sky"},
    {"--nosound", nullptr, "open no audio device"},
    {"--novertexarrays", nullptr, "draw without vertex arrays"},
    {"--learn", nullptr, "let the robots learn new lines"},
    {"--nolearn", nullptr, "keep the robots' lines as they are"},
    {"--nommx", nullptr, "do not use MMX"},
    {"--debug", nullptr, "write more to the log"},
    {"--super-debug", nullptr, "write even more to the log, every key among it"},
    {"--practice", nullptr, "robot riders are named \"tester\""},
    {"--warp", nullptr, "fast-forward: 100 tics a frame, races restart by themselves"},
    {"--texture-detail", "N", "model and ground texture detail level, 0 (finest) to 4"},
    {"--ground-texture-detail", "N", "ground texture detail level, 0 (finest) to 4"},
    {"--roostfrequency", "N", "how often the wheels throw dirt, 0 to 1000"},
    {"--erode", "RATE", "terrain erosion rate, 0 to 100"},
    {"--detail", "FACTOR", "ground detail factor of the terrain renderer"},
    {"--max-detail-distance", "FEET", "distance up to which the ground is drawn in full detail"},
    {"--lod-scale", "X", "model level-of-detail scale"},
    {"--lod-bias", "X", "model level-of-detail bias"},
    {"--lock-fps", "RATE", "a fixed frame rate for offline play"},
    {"--fake-lag", "MS", "simulated network latency in milliseconds, up to 1000"},
    {"--fake-loss", "PERCENT", "simulated loss of network datagrams"},
    {"--record-audio", "FILE", "record the mixed audio of every tic into FILE"},
    {"--record-video", nullptr, "write every drawn frame to standard output as a PPM image"},
    {"--rotate-lineup", "N", "lineup rotation when --warp restarts a race"},
    {"--threads", "N", "threads the simulation uses, 1 to 64 (default: one per core)"},
    {"--editor", nullptr, "offer the track editor view"},
    {"--hidden-pause", nullptr, "do not draw \"Paused\""},
    {"--hidden-hud", nullptr, "do not draw the HUD"},
    {"--bikes", "N", "no longer does anything"},
    {"--width", "PIXELS", "window width (the xres setting)"},
    {"--height", "PIXELS", "window height (the yres setting)"},
    {"--depth", "BITS", "colour depth to ask for"},
    {"--zdepth", "BITS", "depth-buffer bits to ask for"},
    {"--draw-fps", "0|1", "show the frame rate"},
    {"--draw-time", "0|1", "show the time"},
    {"--draw-ping", "0|1", "show the network round trip"},
    {"--draw-speed", "0|1", "show the speed"},
    {"--draw-render-stats", "0|1", "show the renderer's statistics"},
    {"--accurate-skip", nullptr, "skip through demos the exact, slower way"},
    {"--track", "NAME", "load the track of that directory at start"},
    {"--connect", "ADDRESS", "race on the server at ADDRESS (a --track is then ignored)"},
    {"--password", "TEXT", "password for --connect"},
    {"--chase-center", "X,Y,Z", "centre of the orbit view on the bike"},
    {"--open-home", nullptr, "open the folder of settings, demos and screenshots, then exit"},
    {"--glfinish", nullptr, "call glFinish before every buffer swap"},
    {"--print-orientation", nullptr, "print the viewed bike's position and orientation every frame"},
    {"--batch", nullptr, "run one race of robots to its end without a window, then exit"},
    {"--robots", "N", "--batch: N robots (1 to 160) instead of the gate table"},
    {"--laps", "N", "--batch: the race's laps (the Laps setting)"},
    {"--skill", "NAME", "--batch: Novice, Amateur, Expert or Mixed (the Robot Skill setting)"},
    {"--seed", "N", "--batch: the number the race's random draws start from"},
    {"--max-tics", "N", "--batch: stop the race after N tics"},
    {"--help", nullptr, "print this list and exit"},
    {"--version", nullptr, "print the version and exit"},
};
// The count follows the table automatically when entries are added.
const int option_help_count = int(sizeof option_help / sizeof option_help[0]);

void print_help(FILE* out) {
  fprintf(out, "Usage: zq [OPTION]... [DEMO]\n");
  fprintf(out, "Ride and race motocross; DEMO is a recorded race to play back.\n\nOptions:\n");
  for (const OptionHelp& o : option_help) {
    char left[64];
    // Builds the left column, for example "--lock-fps RATE". A flag shows its name alone, and
    // anything past 63 characters is cut.
    snprintf(left, sizeof left, "%s%s%s", o.name, o.value ? " " : "", o.value ? o.value : "");
    // Pads the left column to 30 characters so that the descriptions line up.
    fprintf(out, "  %-30s %s\n", left, o.text);
  }
  fprintf(out, "\nAn option's value may also follow it after \"=\" (--lock-fps=30). After \"--\" every\n"
               "argument is a file name. ZQ_HOME names the game data directory.\n");
}

void print_version(FILE* out) { fprintf(out, "ZQ Simulator %s\n", program_version); }

EarlyRequest early_request(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const char* arg = argv[k];
    // Everything after "--" is a file name, so a file called "--help" is not taken as a request.
    if (strcmp(arg, "--") == 0) break;
    if (strcmp(arg, "--help") == 0) return EarlyRequest::help;
    if (strcmp(arg, "--version") == 0) return EarlyRequest::version;
    // A value given as the next argument is not an option.
    for (const OptionHelp& o : option_help)
      if (o.value && strcmp(arg, o.name) == 0) {
        // Skips the value argument, so in "--track --help" the "--help" is a track name and not a
        // request. The "=" form is never a bare name match, so nothing is skipped for it.
        ++k;
        break;
      }
  }
  // Falls through to none when neither flag appears, including when argc is 1.
  return EarlyRequest::none;
}

namespace {

// The argument cursor.
struct Cursor {
  // The cursor's fields are the whole argument vector, the index of the next argument to examine,
  // and whether "--" has been seen.
  int argc;
  char** argv;
  int position;
  bool end_of_options;
};

// A flag takes no value and rejects "name=..."; a value option accepts either form.
enum class Kind { flag, value };

// Matches the option at the cursor. For a value option the value is either
// the next argument or the text after "=" in the same argument; it is null
// when the option is the last argument.
bool match(Cursor& c, const char* name, Kind kind, const char** value) {
  // After "--" no option matches, so parse_command_line treats each remaining argument as a file.
  if (c.end_of_options) return false;
  const char* arg = c.argv[c.position];
  size_t n = strlen(name);
  // A prefix test alone is not enough: "--detailx" passes it, but the checks below reject it
  // because the next character is neither the end nor "=".
  if (strncmp(arg, name, n) != 0) return false;
  if (arg[n] == 0) {
    ++c.position;
    // Consumes the next argument as the value whatever it looks like, so "--track --warp" uses
    // "--warp" as the track name.
    if (kind == Kind::value) *value = c.position < c.argc ? c.argv[c.position++] : nullptr;
    return true;
  }
  if (kind == Kind::value && arg[n] == '=') {
    *value = arg + n + 1;
    ++c.position;
    return true;
  }
  // A flag written with "=", such as "--warp=1", does not match, and the argument ends up reported
  // as a bad option.
  return false;
}

// sscanf takes the leading number, so "12abc" reads 12, while "abc" or a null value fails.
bool read_int(const char* text, int* out) { return text && sscanf(text, "%d", out) == 1; }

bool read_double(const char* text, double* out) {
  if (!text || sscanf(text, "%lf", out) != 1) return false;
  // Rejects "inf" and "nan", which sscanf would otherwise accept.
  return std::isfinite(*out);
}

// Unlike read_int this never fails: null or non-numeric text gives 0.
int leading_int(const char* text) { return text ? atoi(text) : 0; }

}  // namespace

ParseStatus parse_command_line(int argc, char** argv, StartOptions& o, Settings& s, FILE* err) {
  Cursor c = {argc, argv, 1, false};
  // Settings-derived values are written first so that the options below can override them.
  derive_render_values(o, s);
  // The window size starts from the settings, and "--width" and "--height" change both the options
  // and the settings.
  o.width = s.xres;
  o.height = s.yres;

  auto bad = [&](const char* option) {
    fprintf(err, "Bad arg for %s\n", option);
    return ParseStatus::exit_failure;
  };

  while (c.position < c.argc) {
    const char* v = nullptr;
    int i = 0;
    double d = 0;
    // Only the first "--" switches modes. A later "--" fails every match and becomes a file name.
    if (!c.end_of_options && strcmp(argv[c.position], "--") == 0) {
      c.end_of_options = true;
      ++c.position;
    } else if (match(c, "--fugly", Kind::flag, &v)) {
      o.fugly = true;
    } else if (match(c, "--nosound", Kind::flag, &v)) {
      o.no_sound = true;
    } else if (match(c, "--novertexarrays", Kind::flag, &v)) {
      o.no_vertex_arrays = true;
    } else if (match(c, "--learn", Kind::flag, &v)) {
      o.learn = true;
    } else if (match(c, "--nolearn", Kind::flag, &v)) {
      o.learn = false;
    } else if (match(c, "--nommx", Kind::flag, &v)) {
      if (o.mmx) log_printf("Ignoring MMX\n");
      o.mmx = false;
    } else if (match(c, "--debug", Kind::flag, &v)) {
      o.verbose = 1;
    } else if (match(c, "--super-debug", Kind::flag, &v)) {
      o.verbose = 2;
    } else if (match(c, "--practice", Kind::flag, &v)) {
      o.practice = true;
    } else if (match(c, "--warp", Kind::flag, &v)) {
      o.warp = true;
    } else if (match(c, "--texture-detail", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--texture-detail");
      // Out-of-range values are clamped rather than refused, and both texture levels receive the
      // result.
      i = i < 0 ? 0 : i > 4 ? 4 : i;
      o.model_texture_detail_level = i;
      o.ground_texture_detail_level = i;
    } else if (match(c, "--ground-texture-detail", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--ground-texture-detail");
      o.ground_texture_detail_level = i < 0 ? 0 : i > 4 ? 4 : i;
    } else if (match(c, "--roostfrequency", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--roostfrequency");
      o.roost_frequency = i < 0 ? 0 : i > 1000 ? 1000 : i;
    } else if (match(c, "--erode", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--erode");
      // Scales to a fixed-point value: 2.5 gives floor(2.5 * 1024) = 2560, and 200 is clamped
      // first to 100, giving 102400.
      o.erode = int(std::floor(clampd(d, 0, 100) * 1024));
      o.erode_set = true;
    } else if (match(c, "--detail", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--detail");
      o.ground_detail_factor = d;
    } else if (match(c, "--max-detail-distance", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--max-detail-distance");
      o.max_detail_distance = d;
      // The limit is always kept 5 above the chosen distance.
      o.max_detail_limit = d + 5;
      o.max_detail_set = true;
    } else if (match(c, "--lod-scale", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--lod-scale");
      // Keeps the scale positive and finite even for a value of 0 or a huge one.
      o.lod_scale = clampd(d, 1e-6, 1e6);
    } else if (match(c, "--lod-bias", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--lod-bias");
      o.lod_bias = d;
    } else if (match(c, "--lock-fps", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--lock-fps");
      o.lock_fps = d;
    } else if (match(c, "--fake-lag", Kind::value, &v)) {
      if (!read_double(v, &d)) return bad("--fake-lag");
      // The value is in milliseconds and is stored in seconds: 250 gives 0.25, and anything over
      // 1000 gives 1.
      o.fake_lag = clampd(d * 0.001, 0, 1);
    } else if (match(c, "--fake-loss", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--fake-loss");
      o.fake_loss = i < 0 ? 0 : i > 100 ? 100 : i;
    } else if (match(c, "--record-audio", Kind::value, &v)) {
      if (!v) return bad("--record-audio");
      o.record_audio = v;
    } else if (match(c, "--record-video", Kind::flag, &v)) {
      o.record_video = true;
    } else if (match(c, "--threads", Kind::value, &v)) {
      // Unlike the detail options, an out-of-range thread count is an error rather than being
      // clamped.
      if (!read_int(v, &i) || i < 1 || i > 64) return bad("--threads");
      o.threads = i;
    } else if (match(c, "--rotate-lineup", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--rotate-lineup");
      o.rotate_lineup = i;
    } else if (match(c, "--editor", Kind::flag, &v)) {
      o.editor = true;
    } else if (match(c, "--hidden-pause", Kind::flag, &v)) {
      o.show_paused = false;
    } else if (match(c, "--hidden-hud", Kind::flag, &v)) {
      o.show_hud = false;
    } else if (match(c, "--bikes", Kind::value, &v)) {
      // The value is still consumed by match, so it is not taken as a file name.
      fprintf(err, "--bikes doesn't do anything anymore\n");
    } else if (match(c, "--width", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--width");
      o.width = s.xres = i;
    } else if (match(c, "--height", Kind::value, &v)) {
      if (!read_int(v, &i)) return bad("--height");
      o.height = s.yres = i;
    } else if (match(c, "--depth", Kind::value, &v)) {
      o.colour_depth = leading_int(v);
    } else if (match(c, "--zdepth", Kind::value, &v)) {
      o.depth_bits = leading_int(v);
    } else if (match(c, "--draw-fps", Kind::value, &v)) {
      s.draw_fps = leading_int(v);
    } else if (match(c, "--draw-time", Kind::value, &v)) {
      s.draw_time = leading_int(v);
    } else if (match(c, "--draw-ping", Kind::value, &v)) {
      s.draw_ping = leading_int(v);
    } else if (match(c, "--draw-speed", Kind::value, &v)) {
      s.draw_speed = leading_int(v);
    } else if (match(c, "--draw-render-stats", Kind::value, &v)) {
      o.draw_render_stats = leading_int(v);
    } else if (match(c, "--accurate-skip", Kind::flag, &v)) {
      o.accurate_skip = true;
    } else if (match(c, "--track", Kind::value, &v)) {
      if (!v) return bad("--track");
      o.track = v;
    } else if (match(c, "--connect", Kind::value, &v)) {
      if (!v) return bad("--connect");
      // Strips the URL-style prefix so that only the address remains.
      if (strncmp(v, "zqsimulator:", 12) == 0) v += 12;
      o.connect = v;
      // Copies at most 127 characters into the server name, and that copy is what the history
      // stores.
      snprintf(s.server_name.text, sizeof s.server_name.text, "%.127s", v);
      push_server_history(s.server_name_hist, s.server_name.text);
    } else if (match(c, "--password", Kind::value, &v)) {
      if (!v) return bad("--password");
      o.password = v;
    } else if (match(c, "--chase-center", Kind::value, &v)) {
      float x, y, z;
      if (!v || sscanf(v, "%f,%f,%f", &x, &y, &z) != 3) return bad("--chase-center");
      o.chase_center[0] = x;
      o.chase_center[1] = y;
      o.chase_center[2] = z;
    } else if (match(c, "--batch", Kind::flag, &v)) {
      o.batch = true;
    } else if (match(c, "--robots", Kind::value, &v)) {
      if (!read_int(v, &i) || i < 1 || i > 160) return bad("--robots");
      o.batch_robots = i;
    } else if (match(c, "--laps", Kind::value, &v)) {
      if (!read_int(v, &i) || i < 1 || i > 1000) return bad("--laps");
      o.batch_laps = i;
    } else if (match(c, "--skill", Kind::value, &v)) {
      if (!v || !v[0]) return bad("--skill");
      o.batch_skill = v;
    } else if (match(c, "--seed", Kind::value, &v)) {
      long long seed = 0;
      // Parses as long long so that the whole range 0 to 0xffffffff can be checked before the
      // narrowing cast.
      if (!v || sscanf(v, "%lld", &seed) != 1 || seed < 0 || seed > 0xffffffffLL) return bad("--seed");
      o.batch_seed = unsigned(seed);
    } else if (match(c, "--max-tics", Kind::value, &v)) {
      if (!read_int(v, &i) || i < 1) return bad("--max-tics");
      o.batch_max_tics = i;
    } else if (match(c, "--open-home", Kind::flag, &v)) {
      // Only meaningful alone, where start-up handles it before anything else.
    } else if (match(c, "--help", Kind::flag, &v) || match(c, "--version", Kind::flag, &v)) {
      // Answered before start-up (early_request).
    } else if (match(c, "--glfinish", Kind::flag, &v)) {
      o.glfinish = true;
    } else if (match(c, "--print-orientation", Kind::flag, &v)) {
      o.print_orientation = true;
    } else if (!c.end_of_options && argv[c.position][0] == '-') {
      fprintf(err, "bad option '%s'\n", argv[c.position]);
      return ParseStatus::exit_failure;
    } else {
      // Only one file is accepted, and a second one stops start-up.
      if (o.file) {
        fprintf(err, "Too many files!\n");
        return ParseStatus::exit_failure;
      }
      o.file = argv[c.position++];
    }
  }
  // Done after the loop, so a "--track" is dropped whether it came before or after "--connect".
  if (o.connect) o.track = nullptr;
  return ParseStatus::ok;
}
