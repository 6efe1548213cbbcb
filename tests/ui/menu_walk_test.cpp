// Keys sent to the running program's window walk the menus from the title
// screen to a race, and the settings changed on the way are kept in "config"
// and used by the next run's pages.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/files.h"
#include "data/image_files.h"
#include "ui/menu.h"

#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string window_of(int pid) {
  std::string id = command_output("xdotool search --pid " + std::to_string(pid) +
                                  " --name 'ZQ Simulator' 2>/dev/null | head -n 1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

bool wait_for(const std::string& path, const std::string& text, int seconds) {
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    if (read_text_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Runs the program under the home, calling walk(window id) once its main loop
// runs, then ends it with SIGTERM; false when the window never appeared.
bool run_walk(const std::string& home, const std::function<void(const std::string&)>& walk, ProgramRun* run,
              const std::vector<std::string>& extra = {}) {
  std::string log = home + "/.local/share/ZQ Simulator/lastlog.txt";
  std::atomic<int> pid{0};
  bool walked = false;
  std::thread sender([&] {
    while (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid < 0) return;
    if (wait_for(log, "Starting the main loop\n", 90)) {
      std::string id;
      for (int i = 0; i < 50 && id.empty(); ++i) {
        id = window_of(pid);
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (!id.empty()) {
        // Events queued before the loop's first pass are dropped.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        walk(id);
        walked = true;
      }
    }
    kill(pid, SIGTERM);
  });
  std::vector<std::string> args = {"--debug"};
  args.insert(args.end(), extra.begin(), extra.end());
  *run = run_program_process(args, {"HOME=" + home, "XDG_DATA_HOME", "ZQ_HOME"}, -1, 240, &pid);
  if (pid == 0) pid = -1;
  sender.join();
  return walked;
}

// Each key waits a little, so no two fall into one tic (a page change takes
// the rest of its tic's keys). The window takes the focus before every key:
// other programs' windows on the same display may have taken it.
void send(const std::string& id, const std::string& action) {
  (void)system(("xdotool windowfocus " + id + " " + action + " >/dev/null 2>&1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
void keys(const std::string& id, const std::string& names) {
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find(' ', at);
    if (end == std::string::npos) end = names.size();
    if (end > at) send(id, "key " + names.substr(at, end - at));
    at = end + 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
void type(const std::string& id, const std::string& text) {
  for (char c : text) send(id, std::string("type '") + c + "'");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
// The first key opens New Race; on a loaded machine the first passes can be
// slow enough to lose it, so it is sent again until the log shows the page.
void open_new_race(const std::string& id, const std::string& log) {
  for (int tries = 0; tries < 4; ++tries) {
    keys(id, "Return");
    if (wait_for(log, "Menu page 1\n", 5)) return;
  }
}
std::string repeat(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(key) + " ";
  return s;
}

using Frame = VideoFrame;

// The mean colour of a band across the frame's width at a fraction of its height.
void band_colour(const Frame& f, float from, float to, double out[3]) {
  double sum[3] = {};
  long n = 0;
  for (int y = int(from * f.height); y < int(to * f.height); ++y)
    for (int x = 0; x < f.width; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3 + size_t(c)];
  for (int c = 0; c < 3; ++c) out[c] = n ? sum[c] / double(n) : 0;
}

// A menu frame: the highlighted first item, a light grey box, spans the
// middle of the page below the title.
bool shows_menu_cursor_row(const Frame& f, int row_top, int row_bottom) {
  int light = 0, all = 0;
  for (int y = row_top; y < row_bottom; ++y)
    for (int x = f.width / 4; x < f.width * 3 / 4; ++x, ++all) {
      const uint8_t* p = &f.rgb[(size_t(y) * size_t(f.width) + size_t(x)) * 3];
      if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++light;
    }
  return all > 0 && light * 2 > all;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(MenuWalk, FromTheTitleScreenToARaceAndTheSettingsKeptForTheNextRun) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  PrivateDisplay display;
  ASSERT_TRUE(display.open()) << "Xvfb did not start";
  std::string home = make_scratch_dir("menu-walk");
  std::string dir = home + "/.local/share/ZQ Simulator";
  std::string log = dir + "/lastlog.txt";

  // A small window, recorded at a few frames a second.
  make_directories(dir.c_str());
  write_text_file(dir + "/config", "video_mode=Windowed\nxres=320\nyres=240\n");
  ProgramRun run;
  bool walked = run_walk(home, [&](const std::string& id) {
    open_new_race(id, log);              // New Race
    keys(id, "Down Down Return");        // Track: the chooser
    keys(id, "Down Return");             // its first track, back on New Race
    keys(id, repeat("Down", 4) + "Right");  // Robot Skill: Amateur
    keys(id, repeat("Down", 3));         // Gate 1
    type(id, "r");                       // Robot
    keys(id, repeat("Down", 17));        // Gate 18
    type(id, "em");                      // Empty: five robots still
    keys(id, repeat("Up", 23) + "Return");  // Start
    wait_for(log, "The gate drops\n", 60);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }, &run, {"--record-video", "--lock-fps", "4"});
  std::string text = read_text_file(log);
  ASSERT_TRUE(walked) << text;
  EXPECT_EQ(run.status, 0) << run.err;
  // The pages on the way, then the race on the stock track.
  size_t title = text.find("Menu page 0\n"), new_race = text.find("Menu page 1\n"),
         chooser = text.find("Menu page 2\n"), closed = text.find("Menu closed\n"),
         loading = text.find("Loading '@rabbithill'\n");
  ASSERT_NE(title, std::string::npos) << text;
  ASSERT_NE(new_race, std::string::npos) << text;
  ASSERT_NE(chooser, std::string::npos) << text;
  ASSERT_NE(closed, std::string::npos) << text;
  ASSERT_NE(loading, std::string::npos) << text;
  EXPECT_LT(title, new_race);
  EXPECT_LT(new_race, chooser);
  EXPECT_LT(chooser, closed);
  EXPECT_LT(closed, loading);
  EXPECT_NE(text.find("The gate drops\n"), std::string::npos) << text;
  // Five robots and the user, at the gates the menu chose.
  EXPECT_EQ(count_of(text, "Bike in slot "), 6) << text;
  EXPECT_NE(text.find("Bike in slot 0 at"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bike in slot 17 at"), std::string::npos) << text;
  EXPECT_NE(text.find("Bike in slot 19 at"), std::string::npos) << text;

  // The recorded frames: the menu pages over the title screen, then the race.
  std::vector<Frame> frames = video_frames(run.out);
  run.out.clear();
  ASSERT_GE(frames.size(), 4u) << run.err;
  const Frame& first = frames.front();
  const Frame& last = frames.back();
  ASSERT_EQ(first.width, 320);
  ASSERT_EQ(first.height, 240);
  // Where the first item of a page sits at this size (the layout's own rule).
  static MenuPage page;
  static MenuPicture picture;
  build_menu_page(page, page_main);
  layout_menu(page, first.width, first.height, picture);
  int top = int(page.items[0].box.y0) + 2, bottom = int(page.items[0].box.y1) - 2;
  EXPECT_TRUE(shows_menu_cursor_row(first, top, bottom));
  EXPECT_FALSE(shows_menu_cursor_row(last, top, bottom));
  int menu_frames = 0;
  for (const Frame& f : frames) menu_frames += shows_menu_cursor_row(f, top, bottom);
  EXPECT_GE(menu_frames, 3);
  // The race: sky above, ground below, and they differ.
  double sky[3], ground[3];
  band_colour(last, 0.02f, 0.15f, sky);
  band_colour(last, 0.85f, 0.98f, ground);
  EXPECT_GT(sky[2], ground[2]) << "sky " << sky[2] << " ground " << ground[2];
  for (size_t k : {size_t(0), frames.size() / 2, frames.size() - 1}) {
    char name[512];
    snprintf(name, sizeof name, "%s/frame%04zu.png", home.c_str(), k);
    write_png_rgb(name, frames[k].width, frames[k].height, frames[k].rgb.data());
  }

  // The changes are in "config" after SIGTERM.
  std::string config = read_text_file(dir + "/config");
  EXPECT_NE(config.find("skill=Amateur\n"), std::string::npos) << config;
  EXPECT_NE(config.find("slot00=Robot\n"), std::string::npos) << config;
  EXPECT_NE(config.find("slot17=Empty\n"), std::string::npos) << config;
  EXPECT_NE(config.find("track=rabbithill\n"), std::string::npos) << config;

  // The next run's New Race page starts from them: one step right of
  // Amateur is Expert (from the default it would be Amateur).
  walked = run_walk(home, [&](const std::string& id) {
    open_new_race(id, log);
    keys(id, repeat("Down", 4) + "Right");
  }, &run, {"--width", "640", "--height", "480"});
  ASSERT_TRUE(walked) << read_text_file(log);
  EXPECT_EQ(run.status, 0) << run.err;
  config = read_text_file(dir + "/config");
  EXPECT_NE(config.find("skill=Expert\n"), std::string::npos) << config;
  EXPECT_NE(config.find("slot00=Robot\n"), std::string::npos) << config;
}
