// "@config": reading, clamping, bindings, video modes, round trips and safe writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "base/bindings.h"
#include "data/bike_setup.h"
#include "data/files.h"
#include "data/settings.h"
#include "data_tree.h"
#include "platform/window.h"
#include "test_support.h"

namespace {

// Each test starts from the state the program has at start-up; TearDown frees the texture choice
// lists held by setup.
struct SettingsTest : ::testing::Test {
  Settings settings;
  Bindings bindings;
  BikeSetup setup = {};
  void SetUp() override { start_defaults(settings, bindings, setup); }
  void TearDown() override { free_texture_choice_lists(setup); }

  // The state at start-up before "@config" is read.
  static void start_defaults(Settings& s, Bindings& b, BikeSetup& setup) {
    settings_defaults(s);
    default_bindings(b);
    setup_defaults(setup);
    apply_graphics_preset(s, 0);
  }

  // Each call applies the text on top of whatever earlier calls left, which several tests rely on.
  void read(const std::string& text) {
    Stream* s = open_text_stream(text.c_str());
    read_settings_from(s, settings, bindings, setup);
    close_data(s);
  }
};

// The settings file text of the given records.
std::string written(const Settings& s, const Bindings& b, const BikeSetup& setup) {
  // Writing goes through a real file in a scratch directory, then the whole text is read back for
  // string comparisons.
  std::string path = make_scratch_dir("written") + "/config";
  Stream* stream = open_data(path.c_str(), "wb");
  write_settings_to(stream, s, b, setup);
  close_data(stream);
  return read_text_file(path);
}

// Builds the same records as start_defaults on fresh objects, giving the exact file a first run is
// expected to write.
std::string default_settings_text() {
  Settings s;
  Bindings b;
  BikeSetup setup = {};
  settings_defaults(s);
  default_bindings(b);
  setup_defaults(setup);
  apply_graphics_preset(s, 0);
  return written(s, b, setup);
}

}  // namespace

TEST_F(SettingsTest, ValuesAreClampedOrIgnoredPerKey) {
  read("fov=500\nlaps=-3\r\nskill=expert\nminutes=junk\nmap_scale=100\nxres=99999999999\nyres=x\n"
       "draw_fps=1\ntrack=hills\nno_such_key=1\nno equals sign\nslot05=Robot (4 stroke)\nslot40=Human\n"
       "server_name=race.example.org\nstop_wheelies=Front Only\n");
  // Worked cases: fov 500 clamps to 170, laps -3 to 0 and map_scale 100 to 8; the eleven-digit
  // xres saturates to INT_MAX; unparsable yres leaves 480, and "expert" does not match the choice
  // "Expert", so skill reads Novice.
  EXPECT_EQ(settings.fov.value, 170);
  EXPECT_EQ(settings.laps.value, 0);
  EXPECT_STREQ(choice_text(settings.skill), "Novice");
  EXPECT_EQ(settings.minutes.value, 0);
  EXPECT_EQ(settings.map_scale, 8);
  EXPECT_EQ(settings.xres, 2147483647);
  EXPECT_EQ(settings.yres, 480);
  EXPECT_EQ(settings.draw_fps, 1);
  EXPECT_STREQ(settings.track, "hills");
  EXPECT_STREQ(choice_text(settings.slots[5]), "Robot (4 stroke)");
  EXPECT_STREQ(choice_text(settings.slots[19]), "Human");
  EXPECT_STREQ(settings.server_name.text, "race.example.org");
  EXPECT_STREQ(choice_text(setup.stop_wheelies), "Front Only");
}

TEST_F(SettingsTest, UseFboPicksTheRenderingMethodInFileOrder) {
  // use_fbo is read only as a switch onto render_texture: No gives Hardware/Copy, Yes gives
  // Hardware/Direct, and whichever of the two keys comes later in the file wins.
  read("use_fbo=No\nrender_texture=Shaders/Copy\n");
  EXPECT_STREQ(choice_text(settings.render_texture), "Shaders/Copy");
  read("render_texture=Shaders/Copy\nuse_fbo=No\n");
  EXPECT_STREQ(choice_text(settings.render_texture), "Hardware/Copy");
  read("use_fbo=Yes\n");
  EXPECT_STREQ(choice_text(settings.render_texture), "Hardware/Direct");
}

TEST_F(SettingsTest, BindingsAndHistory) {
  std::string long_entry(130, 'h');
  // Binding text is "(low,high)axis" for an axis and "(k)name" for a key; a bare name after a
  // space is a key, an empty value clears the binding, and text that fails to parse, like
  // "(broken", is kept whole as a key name. A 130-character history entry comes back empty rather
  // than cut.
  read("throttle_key=(0.1,0.9)Joystick1.axis[2]\nleft_key=(k)a\nright_key= q\nclutch_key=\n"
       "rewind_key=(k)\\\nskip_key=(broken\nserver_name_hist00=one\nserver_name_hist01=" +
       long_entry + "\nserver_name_hist15=last\n");
  const BindingControl& throttle = bindings.controls[control_throttle];
  EXPECT_EQ(throttle.key_name, nullptr);
  EXPECT_STREQ(throttle.axis_name, "Joystick1.axis[2]");
  EXPECT_FLOAT_EQ(throttle.low, 0.1f);
  EXPECT_FLOAT_EQ(throttle.high, 0.9f);
  EXPECT_STREQ(bindings.controls[control_left].key_name, "a");
  EXPECT_STREQ(bindings.controls[control_right].key_name, "q");
  EXPECT_EQ(bindings.controls[control_clutch].key_name, nullptr);
  EXPECT_STREQ(bindings.special[special_rewind].key_name, "\\");
  EXPECT_STREQ(bindings.special[special_skip].key_name, "(broken");
  EXPECT_STREQ(settings.server_name_hist[0], "one");
  EXPECT_STREQ(settings.server_name_hist[1], "");
  EXPECT_STREQ(settings.server_name_hist[15], "last");

  std::string text = written(settings, bindings, setup);
  // Axis limits are written with six decimals.
  EXPECT_NE(text.find("\nthrottle_key=(0.100000,0.900000)Joystick1.axis[2]\n"), std::string::npos);
  EXPECT_NE(text.find("\nleft_key=(k)a\n"), std::string::npos);
  EXPECT_NE(text.find("\nrewind_key=(k)\\\n"), std::string::npos);
  EXPECT_EQ(text.find("clutch_key"), std::string::npos);  // an empty binding is not written
}

TEST_F(SettingsTest, VideoModes) {
  // The list ends at the all-zero entry; 800x600 is the only 16-bit mode.
  const DisplayMode modes[] = {{1280, 1024, 24}, {800, 600, 16}, {1024, 768, 24}, {0, 0, 0}};
  // Start-up reads the file before the modes are listed.
  read("video_mode=1280x1024\n");
  // The text read earlier is matched once the list is built, so 1280x1024 survives; the four items
  // are two fixed entries and the two 24-bit modes.
  build_video_mode_choices(settings, modes);
  ASSERT_EQ(settings.video_mode.item_count, 4);
  EXPECT_STREQ(settings.video_mode.items[3], "1024x768");
  EXPECT_STREQ(choice_text(settings.video_mode), "1280x1024");
  int w = 0, h = 0;
  read("video_mode=Windowed\n");
  // Windowed yields no fullscreen size.
  EXPECT_FALSE(video_mode_size(settings, &w, &h));
  read("video_mode=800x600\n");  // not offered at this depth
  build_video_mode_choices(settings, modes);
  // A mode missing from the list falls back to Default Fullscreen.
  EXPECT_STREQ(choice_text(settings.video_mode), "Default Fullscreen");
  read("video_mode=1024x768\n");
  ASSERT_TRUE(video_mode_size(settings, &w, &h));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  // With no mode list only the two fixed entries remain and the earlier choice is lost.
  build_video_mode_choices(settings, nullptr);
  EXPECT_EQ(settings.video_mode.item_count, 2);
  EXPECT_STREQ(choice_text(settings.video_mode), "Default Fullscreen");
}

TEST_F(SettingsTest, WritingAndReadingBackGivesTheSameSettings) {
  std::string defaults = written(settings, bindings, setup);
  // A default file starts with xres and yres, then the draw settings.
  EXPECT_EQ(defaults.substr(0, 22), "xres=640\nyres=480\ndraw");
  for (const char* line : {"\ntrack=rabbithill\n", "\nslot17=Robot\nslot18=Robot\nslot19=Human\n",
                           "\ntime_trial_abort=Yes\nbike=yz250f(2017)\n", "\nrider_mass_distribution=0.330000\nvideo_mode=",
                           "\nserver_name=localhost\nserver_name_hist00=\n", "\nroost_density=1000.000000\n",
                           "\nmap_scale=1.000000\nthrottle_key=(k)x\n", "\nscreenshot_key=(k)s\n"})
    EXPECT_NE(defaults.find(line), std::string::npos) << line;
  // use_fbo is accepted on reading but never written.
  EXPECT_EQ(defaults.find("use_fbo"), std::string::npos);

  // Change something of every kind, write, read into fresh defaults, write again.
  read("xres=1024\ntrack=dunes\nskill=Expert\nlaps=12\nslot00=Human\nbike=cr125\nnumber=7\nstability=30\n"
       "render_texture=Shaders/Direct\nfirst_person_height=0.40625\nserver_name_hist03=old.example.org\n"
       "map_scale=0.5\ndab_key=(-1.000000,1.000000)Joystick2.axis[0]\n");
  std::string changed = written(settings, bindings, setup);
  Settings again;
  Bindings again_bindings;
  BikeSetup again_setup = {};
  start_defaults(again, again_bindings, again_setup);
  Stream* s = open_text_stream(changed.c_str());
  read_settings_from(s, again, again_bindings, again_setup);
  close_data(s);
  EXPECT_EQ(written(again, again_bindings, again_setup), changed);
  EXPECT_NE(changed, defaults);
  free_texture_choice_lists(again_setup);
}

TEST(SettingsFile, AFailedWriteLeavesTheOldFileWhole) {
  DataTree t = make_data_tree("config");
  put_file(t.home + "config", "xres=1024\n");
  settings_defaults(g_settings);
  default_bindings(g_bindings);
  setup_defaults(g_setup);
  apply_graphics_preset(g_settings, 0);

  // Interrupted before the rename.
  Stream* s = open_replacing("@config");
  ASSERT_NE(s, nullptr);
  write_settings_to(s, g_settings, g_bindings, g_setup);
  // Abandoning the replacing stream before its rename must leave the existing file's contents as
  // they were.
  abandon_data(s);
  EXPECT_EQ(read_text_file(t.home + "config"), "xres=1024\n");

  // A full disk: the file-size limit makes the writes fail part way.
  rlimit old;
  // A 256-byte file-size limit makes writing the full default file fail part way; SIGXFSZ is
  // ignored because its default action ends the process, and both limit and handler are restored
  // right after.
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 256;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool written_ok = write_settings(g_settings);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(written_ok);
  EXPECT_EQ(read_text_file(t.home + "config"), "xres=1024\n");

  // The old file is still readable, and a normal write then succeeds.
  ASSERT_TRUE(read_settings(g_settings));
  EXPECT_EQ(g_settings.xres, 1024);
  ASSERT_TRUE(write_settings(g_settings));
  // The expected text is the default file with "640" at offset 5 replaced, giving "xres=1024".
  EXPECT_EQ(read_text_file(t.home + "config"), default_settings_text().replace(5, 3, "1024"));
  end_data_tree();
}

// The program with a home of its own, stopped once its main loop runs.
ProgramRun run_until_looping(const std::string& home, const std::vector<std::string>& args) {
  // The program runs with its own HOME and is stopped once its log file reports the start of the
  // main loop.
  return run_program_until(args, {"HOME=" + home, "XDG_DATA_HOME"}, home + "/.local/share/ZQ Simulator/lastlog.txt",
                           "Starting the main loop\n", 0.5);
}

TEST(SettingsFile, TheProgramWritesDefaultsAndTheCommandLineOverrides) {
  std::string home = make_scratch_dir("cfg");
  std::string config = home + "/.local/share/ZQ Simulator/config";
  ProgramRun run = run_until_looping(home, {});
  EXPECT_EQ(run.status, 0) << run.err;
  // A first run on an empty home writes exactly the default file.
  EXPECT_EQ(read_text_file(config), default_settings_text());

  write_text_file(config, "xres=1024\nfov=500\n");
  // --width overrides the file's xres, and the fov of 500 is written back clamped to 170.
  run = run_until_looping(home, {"--width", "800"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = read_text_file(config);
  EXPECT_EQ(text.substr(0, 9), "xres=800\n");
  EXPECT_NE(text.find("\nfov=170.000000\n"), std::string::npos);
}

TEST(SettingsFile, AWindowSizeTheDisplayCannotShowFallsBackToTheDefaultMode) {
  // Xvfb's screen is 1280 x 1024; the last number saturates to INT_MAX.
  for (const char* size : {"xres=100000\nyres=480\n", "xres=640\nyres=99999999999999999999\n"}) {
    SCOPED_TRACE(size);
    std::string home = make_scratch_dir("cfgsize");
    std::string config = home + "/.local/share/ZQ Simulator/config";
    make_directories((home + "/.local/share/ZQ Simulator").c_str());
    write_text_file(config, std::string("video_mode=Windowed\n") + size);
    ProgramRun run = run_until_looping(home, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("window does not fit the display; using the default video mode\n"), std::string::npos)
        << run.err;
    // Started, and the next start will too.
    std::string text = read_text_file(config);
    // After the fallback the written file names Default Fullscreen and resets the size to 640x480.
    EXPECT_NE(text.find("\nvideo_mode=Default Fullscreen\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 18), "xres=640\nyres=480\n");
  }
  // A size that fits opens a window of that size and keeps it.
  std::string home = make_scratch_dir("cfgsize");
  std::string config = home + "/.local/share/ZQ Simulator/config";
  make_directories((home + "/.local/share/ZQ Simulator").c_str());
  // 800x600 fits, so both the size and Windowed are written back unchanged.
  write_text_file(config, "video_mode=Windowed\nxres=800\nyres=600\n");
  ProgramRun run = run_until_looping(home, {});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string text = read_text_file(config);
  EXPECT_EQ(text.substr(0, 18), "xres=800\nyres=600\n");
  EXPECT_NE(text.find("\nvideo_mode=Windowed\n"), std::string::npos) << text;
}
