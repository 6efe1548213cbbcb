// The command-line table: values, messages and exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"

namespace {

// Everything one parse produces: the status, the text written to the error stream and both option
// structures.
struct Parsed {
  ParseStatus status;
  std::string err;
  StartOptions options;
  Settings settings;
};

// Calls parse_command_line with a program name placed before args. It starts from default
// settings, optionally changed by prepare, and from default start options, and captures the error
// output in a memory stream.
Parsed parse(std::vector<std::string> args, void (*prepare)(Settings&) = nullptr) {
  Parsed p;
  settings_defaults(p.settings);
  if (prepare) prepare(p.settings);
  default_start_options(p.options);
  args.insert(args.begin(), "zq");
  std::vector<char*> argv;
  // Each argv entry points into a string held by args, and the final null ends the array like a
  // real argv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream fills buffer and size when the stream is flushed or closed, so the text is read
  // only after fclose.
  FILE* err = open_memstream(&buffer, &size);
  p.status = parse_command_line(int(args.size()), argv.data(), p.options, p.settings, err);
  fclose(err);
  p.err = std::string(buffer, size);
  free(buffer);
  // The parsed strings point into args, which dies here.
  p.options.track = p.options.track ? "set" : nullptr;
  p.options.file = p.options.file ? "set" : nullptr;
  // Connect, password and record_audio are cleared outright, because the tests need no more than
  // whether track and file were set.
  p.options.connect = nullptr;
  p.options.password = nullptr;
  p.options.record_audio = nullptr;
  return p;
}

}  // namespace

// Each case must fail with status one and exactly its message. A value may come as --opt=v or as
// the next argument, and a missing value counts as a bad one. Two file arguments are too many,
// even after --.
TEST(CommandLine, ErrorsGiveTheirMessageAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "bad option '--frobnicate'\n"},
      {{"-x"}, "bad option '-x'\n"},
      {{"--lock-fps=abc"}, "Bad arg for --lock-fps\n"},
      {{"--lock-fps", "abc"}, "Bad arg for --lock-fps\n"},
      {{"--lock-fps"}, "Bad arg for --lock-fps\n"},  // no value after it
      {{"--texture-detail"}, "Bad arg for --texture-detail\n"},
      {{"--erode", "lots"}, "Bad arg for --erode\n"},
      {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
      {{"--fake-loss=x"}, "Bad arg for --fake-loss\n"},
      {{"a.zqdemo", "b.zqdemo"}, "Too many files!\n"},
      {{"--", "-x", "b"}, "Too many files!\n"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.status, ParseStatus::exit_failure) << c.args[0];
    EXPECT_EQ(p.err, c.message) << c.args[0];
  }
}

TEST(CommandLine, ValuesAndClamping) {
  struct Case {
    std::vector<std::string> args;
    bool (*check)(const StartOptions&, const Settings&);
  };
  // Numbers are read from their leading part, so " 24.5xyz" gives 24.5 and "24bits" gives 24.
  // Out-of-range values are held, not refused: roost frequency at 1000, erode at 100 x 1024 (0.5
  // gives 512) and lod scale at 1e-6. Fake lag is in milliseconds, so 250 gives 0.25 and 5000 is
  // held at 1.0. A max detail distance of 40 gives a limit of 45.
  const Case cases[] = {
      {{"--lock-fps=32"}, [](const StartOptions& o, const Settings&) { return o.lock_fps == 32.0; }},
      {{"--lock-fps", "32"}, [](const StartOptions& o, const Settings&) { return o.lock_fps == 32.0; }},
      {{"--lock-fps", " 24.5xyz"}, [](const StartOptions& o, const Settings&) { return o.lock_fps == 24.5; }},
      {{"--texture-detail", "9"},
       [](const StartOptions& o, const Settings&) {
         // Texture detail 9 is held at 4 for both the model and ground levels.
         return o.model_texture_detail_level == 4 && o.ground_texture_detail_level == 4;
       }},
      {{"--texture-detail=-3"},
       [](const StartOptions& o, const Settings&) {
         // A negative texture detail is raised to 0 for both levels.
         return o.model_texture_detail_level == 0 && o.ground_texture_detail_level == 0;
       }},
      {{"--roostfrequency", "5000"}, [](const StartOptions& o, const Settings&) { return o.roost_frequency == 1000; }},
      {{"--erode", "0.5"}, [](const StartOptions& o, const Settings&) { return o.erode == 512; }},
      {{"--erode", "1000"}, [](const StartOptions& o, const Settings&) { return o.erode == 100 * 1024; }},
      {{"--lod-scale", "0"}, [](const StartOptions& o, const Settings&) { return o.lod_scale == 1e-6; }},
      {{"--fake-lag", "250"}, [](const StartOptions& o, const Settings&) { return o.fake_lag == 0.25; }},
      {{"--fake-lag", "5000"}, [](const StartOptions& o, const Settings&) { return o.fake_lag == 1.0; }},
      {{"--max-detail-distance", "40"},
       [](const StartOptions& o, const Settings&) { return o.max_detail_distance == 40 && o.max_detail_limit == 45; }},
      {{"--chase-center", "1,2,3"},
       [](const StartOptions& o, const Settings&) {
         // --chase-center takes three comma-separated numbers; the case with only two is refused
         // among the errors.
         return o.chase_center[0] == 1 && o.chase_center[1] == 2 && o.chase_center[2] == 3;
       }},
      {{"--depth", "24bits"}, [](const StartOptions& o, const Settings&) { return o.colour_depth == 24; }},
      {{"--zdepth", "none"}, [](const StartOptions& o, const Settings&) { return o.depth_bits == 0; }},
      {{"--draw-fps", "1"}, [](const StartOptions&, const Settings& s) { return s.draw_fps == 1; }},
      {{"--hidden-hud", "--hidden-pause"},
       [](const StartOptions& o, const Settings&) { return !o.show_hud && !o.show_paused; }},
      {{"--", "-x"}, [](const StartOptions& o, const Settings&) { return o.file != nullptr; }},
      {{"--track", "rabbithill"}, [](const StartOptions& o, const Settings&) { return o.track != nullptr; }},
      {{"--track", "rabbithill", "--connect", "example.org"},
       [](const StartOptions& o, const Settings&) { return o.track == nullptr; }},
      {{"--warp", "--debug"}, [](const StartOptions& o, const Settings&) { return o.warp && o.verbose == 1; }},
  };
  // Every case must parse cleanly. A --connect after --track leaves the track null.
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_EQ(p.status, ParseStatus::ok) << c.args[0] << ": " << p.err;
    EXPECT_TRUE(c.check(p.options, p.settings)) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

// A command-line width replaces the settings' xres as well as the start option's width.
TEST(CommandLine, WidthOverridesTheSettingsFile) {
  Parsed p = parse({"--width", "1024"}, [](Settings& s) { s.xres = 800; s.yres = 600; });
  EXPECT_EQ(p.options.width, 1024);
  EXPECT_EQ(p.settings.xres, 1024);
  EXPECT_EQ(p.options.height, 600);  // the settings file's value stands
}

TEST(CommandLine, DerivedRenderValuesComeFromSettings) {
  Parsed p = parse({});
  // Preset 0 defaults: ground detail 70, texture levels 9, 64x64, model detail 50.
  EXPECT_DOUBLE_EQ(p.options.ground_detail_factor, 0.125 / 70);
  EXPECT_EQ(p.options.ground_texture_detail_level, 1);
  EXPECT_EQ(p.options.ground_texture_size, 64);
  EXPECT_DOUBLE_EQ(p.options.lod_scale, 1.0);
  EXPECT_DOUBLE_EQ(p.options.lod_bias, 0.0);
  EXPECT_EQ(p.options.roost_frequency, 1000);

  Parsed coarsest = parse({}, [](Settings& s) { s.ground_detail.value = 0; });
  EXPECT_DOUBLE_EQ(coarsest.options.ground_detail_factor, 0.125);

  // Model detail 10 gives lod_scale 1.8 cubed and lod_bias 50, against scale 1 and bias 0 at the
  // default.
  Parsed low = parse({}, [](Settings& s) { s.model_detail.value = 10; });
  EXPECT_NEAR(low.options.lod_scale, 1.8 * 1.8 * 1.8, 1e-9);  // cubed above 1
  EXPECT_DOUBLE_EQ(low.options.lod_bias, 50.0);
}

// The zqsimulator: prefix is dropped and the address goes to the front of the history, moving each
// older entry down one. With all 16 entries filled, the last one is lost.
TEST(CommandLine, ConnectStripsSchemeAndKeepsHistory) {
  Parsed p = parse({"--connect", "zqsimulator:race.example:19801"}, [](Settings& s) {
    for (int i = 0; i < server_history_entries; ++i) snprintf(s.server_name_hist[i], 128, "h%d", i);
  });
  ASSERT_EQ(p.status, ParseStatus::ok);
  EXPECT_STREQ(p.settings.server_name.text, "race.example:19801");
  EXPECT_STREQ(p.settings.server_name_hist[0], "race.example:19801");
  EXPECT_STREQ(p.settings.server_name_hist[1], "h0");
  EXPECT_STREQ(p.settings.server_name_hist[15], "h14");  // h15 fell off the end

  // The same address again leaves the history as it was.
  Parsed again = parse({"--connect", "race.example"}, [](Settings& s) {
    snprintf(s.server_name_hist[0], 128, "race.example");
    snprintf(s.server_name_hist[1], 128, "older");
  });
  EXPECT_STREQ(again.settings.server_name_hist[0], "race.example");
  EXPECT_STREQ(again.settings.server_name_hist[1], "older");
  // Nothing moves, so the third entry keeps the empty value the defaults gave it.
  EXPECT_STREQ(again.settings.server_name_hist[2], "");
}

// Keeps the help table and the parser in step: an entry in option_help that is missing from the
// printed help, or that parse_command_line refuses, fails here.
TEST(OptionHelp, EveryListedOptionIsAcceptedAndDescribed) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print_help(out);
  fclose(out);
  std::string help(buffer, size);
  free(buffer);
  EXPECT_EQ(help.rfind("Usage: zq ", 0), 0u) << help;
  for (int k = 0; k < option_help_count; ++k) {
    const OptionHelp& o = option_help[k];
    SCOPED_TRACE(o.name);
    // One line per option: its name, the value it takes and a description.
    std::string shown = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "") + " ";
    // find stops at the first match, and the description is then looked for only up to the end of
    // that line.
    size_t at = help.find(shown);
    ASSERT_NE(at, std::string::npos);
    size_t end = help.find('\n', at);
    EXPECT_NE(help.substr(at, end - at).find(o.text), std::string::npos);
    // Every description must be longer than 8 characters, which rules out empty text.
    EXPECT_GT(strlen(o.text), 8u);
    // The parser takes it, with a value of the kind it reads when it needs one.
    std::vector<std::string> args = {o.name};
    if (o.value) args.push_back(strcmp(o.name, "--chase-center") == 0 ? "1,2,3" : "1");
    Parsed p = parse(args);
    EXPECT_EQ(p.status, ParseStatus::ok);
    EXPECT_EQ(p.err.find("bad option"), std::string::npos) << p.err;
  }
}

// A word that follows an option taking a value, or follows --, is not a request, while --track=x
// carries its own value, so a later --help counts. Of --help and --version, the first one found
// decides. Names must match exactly, so --helpme is no request.
TEST(OptionHelp, HelpAndVersionAreFoundBeforeStartUpButNotAsValuesOrFiles) {
  struct Case {
    std::vector<std::string> args;
    EarlyRequest request;
  } cases[] = {
      {{"--help"}, EarlyRequest::help},
      {{"--nosound", "--version"}, EarlyRequest::version},
      {{"--version", "--help"}, EarlyRequest::version},
      {{"--track", "--help"}, EarlyRequest::none},  // a track of that name
      {{"--track=x", "--help"}, EarlyRequest::help},
      {{"--", "--help"}, EarlyRequest::none},  // a file of that name
      {{"--helpme"}, EarlyRequest::none},
      {{}, EarlyRequest::none},
  };
  for (Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "zq");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(early_request(int(args.size()), argv.data()), c.request) << (c.args.empty() ? "" : c.args.back());
  }
}
