// The log file, platform options, aliases, names and sleeping.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/options.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "test_support.h"

// Every log prefix then reads the same, so tests can search for exact lines.
static uint64_t fixed_clock() { return 3723450; }  // 1 h 2 min 3.45 s

// The clock value is in milliseconds. The prefix shows hours unpadded, then minutes and seconds as
// two digits each, then hundredths. 3723450 gives 1:02:03.45, and 0 still prints every field.
TEST(Log, PrefixCarriesHoursMinutesSecondsHundredths) {
  char buffer[48];
  format_log_prefix(3723450, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "[1:02:03.45] ");
  format_log_prefix(0, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "[0:00:00.00] ");
}

// Both variables are cleared so that the configured name takes effect. Logging
// "VESK_LOGFILE=>>path" opens that file for appending, so the two runs leave both "run 0" and "run
// 1". The setting line itself is never written, nor is a message starting with the 0x13 control
// character, but the version line is.
TEST(Log, ConfiguredFileAppendsWithDoubleAngle) {
  std::string dir = make_scratch_dir("log");
  std::string path = dir + "/run.log";
  unsetenv("VESK_LOGFILE");
  unsetenv("VESK_LOGFILE_FLAGS");
  for (int run = 0; run < 2; ++run) {
    LogState state = {nullptr, false, fixed_clock};
    log_to(state, "VESK_LOGFILE=>>%s", path.c_str());
    log_to(state, "run %d\n", run);
    log_to(state, "\x13 hidden\n");
    log_close(state);
  }
  std::string text = read_text_file(path);
  EXPECT_NE(text.find("[1:02:03.45] run 0\n"), std::string::npos);
  EXPECT_NE(text.find("[1:02:03.45] run 1\n"), std::string::npos);
  EXPECT_NE(text.find("VESK 0.31\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.find("VESK_LOGFILE="), std::string::npos);

  // A plain name truncates; the environment wins over the configured name.
  std::string other = dir + "/env.log";
  // With the variable set, its file is used and the configured name is ignored. Without ">>" the
  // file is truncated.
  setenv("VESK_LOGFILE", other.c_str(), 1);
  LogState state = {nullptr, false, fixed_clock};
  log_to(state, "VESK_LOGFILE=%s", path.c_str());
  log_to(state, "to the environment's file\n");
  log_close(state);
  unsetenv("VESK_LOGFILE");
  EXPECT_NE(read_text_file(other).find("to the environment's file"), std::string::npos);
  EXPECT_EQ(read_text_file(path).find("to the environment's file"), std::string::npos);
}

// "on" gives 1, "no" gives 0, and an absent name gives the default. An unrecognised value also
// gives the default and logs a line. g_log is global, so it is saved and swapped for a file to
// read those lines back, then restored. Clearing the options text keeps these settings from
// reaching other tests.
TEST(PlatformOptions, FlagsAndNumbers) {
  set_options_text("[threaded:maybe][fullscreen:on][sound-rate:44100][sound-channels:x][dsnd:no]");
  LogState saved = g_log;
  std::string dir = make_scratch_dir("opt");
  g_log = {fopen((dir + "/log").c_str(), "w"), true, fixed_clock};
  EXPECT_EQ(option_flag("threaded", 0), 0);
  EXPECT_EQ(option_flag("fullscreen", 0), 1);
  EXPECT_EQ(option_flag("dsnd", 1), 0);
  EXPECT_EQ(option_flag("waveout", 1), 1);
  EXPECT_EQ(option_number("sound-rate", 22050), 44100);
  EXPECT_EQ(option_number("sound-channels", 16), 16);
  log_close(g_log);
  g_log = saved;
  std::string text = read_text_file(dir + "/log");
  EXPECT_NE(text.find("unrecognized setting for threaded\n"), std::string::npos);
  EXPECT_NE(text.find("unrecognized setting for sound-channels\n"), std::string::npos);
  set_options_text(nullptr);
}

TEST(PlatformOptions, NamesAndAliases) {
  EXPECT_EQ(names_equal("page_up", "Page Up"), 0);
  EXPECT_EQ(names_equal("page up", "PAGE\tUP"), 0);
  EXPECT_NE(names_equal("page up", "page down"), 0);
  EXPECT_LT(names_equal("a", "b"), 0);

  // For a repeated name add_alias keeps the first target. The lookup is case-sensitive here, and
  // an unknown name comes back unchanged.
  add_alias("test-alias", "Mouse Left");
  add_alias("test-alias", "Mouse Right");  // the first one stays
  EXPECT_STREQ(resolve_alias("test-alias"), "Mouse Left");
  EXPECT_STREQ(resolve_alias("Test-Alias"), "Test-Alias");

  // Equal text interns to the same pointer, so names can be compared by address.
  const char* a = intern_name("Joystick1");
  EXPECT_EQ(intern_name("Joystick1"), a);
  EXPECT_NE(intern_name("Joystick2"), a);
}

// The test treats 62500 as microseconds, expecting at least 0.0625 s to pass.
TEST(Timer, SleepIsNeverShort) {
  auto start = std::chrono::steady_clock::now();
  sleep_until_after(0, 62500);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(elapsed, 0.0625);
}

// The mode list ends with an all-zero entry. For 800 × 600 the choice is 1024 × 768, the smallest
// listed mode that holds it. A zero request, or one no mode holds, falls back to the desktop mode.
TEST(Window, FullscreenModeChoice) {
  const DisplayMode modes[] = {{640, 480, 32}, {1024, 768, 32}, {1280, 1024, 32}, {0, 0, 0}};
  DisplayMode desktop = {1920, 1080, 32};
  DisplayMode m = choose_fullscreen_mode(modes, desktop, 800, 600);
  EXPECT_EQ(m.width, 1024);
  EXPECT_EQ(m.height, 768);
  m = choose_fullscreen_mode(modes, desktop, 0, 0);
  EXPECT_EQ(m.width, 1920);
  m = choose_fullscreen_mode(modes, desktop, 2000, 2000);  // nothing fits
  EXPECT_EQ(m.width, 1920);
}

// Width may reach the widest mode (2560) and height the tallest of the modes and the desktop
// (1200), so 2560 × 1200 fits although no single mode has it. Each side must also be at least 64,
// so 63 fails and 64 fits. Zero, negative and oversized sizes fail.
TEST(Window, WindowSizesTheDisplayCannotShowDoNotFit) {
  const DisplayMode modes[] = {{640, 480, 32}, {2560, 1024, 32}, {0, 0, 0}};
  DisplayMode desktop = {1920, 1200, 32};
  struct Case {
    int width, height;
    bool fits;
  } cases[] = {
      {640, 480, true},     {2560, 1200, true},  // the widest mode and the tallest desktop
      {1920, 1080, true},   {64, 64, true},       {100000, 480, false}, {640, 100000, false},
      {2147483647, 2147483647, false},           {0, 0, false},         {-640, 480, false},
      {63, 480, false},     {2561, 480, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_size_fits(modes, desktop, c.width, c.height), c.fits) << c.width << "x" << c.height;
}
