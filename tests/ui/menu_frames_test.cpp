// Every page drawn in a real window at 640 x 480 and 1920 x 1080: the pixels
// its texts change all lie inside the boxes the texts belong to. The frames
// are kept as pictures in the scratch folder for a look.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/bindings.h"
#include "base/vector.h"
#include "data/bike_setup.h"
#include "data/image_files.h"
#include "data/settings.h"
#include "graphics/frame.h"
#include "graphics/gl_caps.h"
#include "graphics/menu_drawing.h"
#include "graphics/shaders.h"
#include "graphics/stock_data.h"
#include "graphics/text.h"
#include "platform/window.h"
#include "race/series.h"
#include "ui/menu.h"

namespace {

// Every page number to check, shared by the loops below.
const int pages[] = {page_main,      page_new_race,  page_chooser,   page_playback,  page_series_list,
                     page_standings, page_time_trial, page_bike_setup, page_suspension, page_stability,
                     page_controls,  page_graphics,  page_advanced_graphics, page_multiplayer, page_console,
                     page_quit};

// Draws the ops in order; with texts false only the boxes are drawn, so two calls differ only in
// the text pixels.
void draw_picture(const MenuPicture& picture, int width, int height, bool texts) {
  // A fixed clear colour makes both frames start from the same pixels.
  glClearColor(0.3f, 0.45f, 0.6f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin_menu_drawing(width, height);
  const float border[4] = {0.9f, 0.9f, 0.9f, 0.5f};
  for (int i = 0; i < picture.count; ++i) {
    const MenuDrawOp& op = picture.ops[i];
    if (op.is_text) {
      if (texts) draw_menu_text(op.rect.x0, op.rect.y0, op.size, op.rgba, op.text);
    } else {
      fill_menu_box(op.rect.x0, op.rect.y0, op.rect.x1, op.rect.y1, op.rgba);
      if (op.border) outline_menu_box(op.rect.x0, op.rect.y0, op.rect.x1, op.rect.y1, border);
    }
  }
  end_menu_drawing();
}

std::vector<uint8_t> read_pixels(int width, int height) {
  // Three bytes per pixel, row by row; the size_t casts keep the product from overflowing int.
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
  read_frame_rgb(width, height, pixels.data());
  return pixels;
}

// A finished series of 39 robots over many rounds, for the widest table.
void add_series() {
  // Static because the series keeps a pointer to these events after the function returns; memset
  // clears whatever an earlier call left.
  static SeriesEvent events[13];
  memset(events, 0, sizeof events);
  Series s = {};
  snprintf(s.name, sizeof s.name, "Winter Series");
  s.rider_count = series_max_riders;
  for (int r = 0; r < s.rider_count; ++r) s.roster[r] = 100 + r;
  s.event_count = 13;
  s.completed = 12;
  s.events = events;
  for (int e = 0; e < 13; ++e) {
    snprintf(events[e].name, sizeof events[e].name, "Round %d", e + 1);
    // Each round rotates the finishing order by one, so finish holds rider_count + 1 entries in a
    // new order every round.
    for (int r = 0; r <= s.rider_count; ++r) events[e].finish[r] = (r + e) % (s.rider_count + 1);
    // The first 20 places score 25 down to 6; the rest score nothing.
    for (int k = 0; k < series_points_entries; ++k) events[e].race_points[k] = k < 20 ? 25 - k : 0;
  }
  vector_init(g_series);
  vector_append(g_series, s);
}

}  // namespace

using MenuFrames = StockData;

TEST_F(MenuFrames, TextsChangeNoPixelOutsideTheirBoxes) {
  // A real window needs an X server, so without DISPLAY the test is skipped rather than failed.
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  std::string out = make_scratch_dir("menu-frames");
  settings_defaults(g_settings);
  setup_defaults();
  default_bindings(g_bindings);
  memset(&g_menu, 0, sizeof g_menu);
  g_menu_hooks = {};
  add_series();
  g_menu.series = 0;
  struct Size {
    int width, height;
  } sizes[] = {{640, 480}, {1920, 1080}};
  int drawn = 0;
  for (const Size& size : sizes) {
    Window* window = create_gl_window("ZQ menu frames", size.width, size.height, 32 | window_fixed_size, 0, 24, 0, 0);
    if (!window) continue;
    int width = 0, height = 0;
    window_drawable(window, &width, &height);
    if (width != size.width || height != size.height) {  // the display is too small for it
      destroy_gl_window(window);
      continue;
    }
    probe_gl(g_gl_caps);
    build_programs(g_programs);
    init_gl_state(false);
    load_fonts();
    ASSERT_TRUE(g_text_font.loaded);
    static MenuPicture picture;
    for (int number : pages) {
      // Set before every page, so each page starts from the same chooser.
      g_menu.chooser = {"Choose Bike", &g_setup.bike, nullptr, page_bike_setup, 0};
      show_menu_page(number);
      // The clock is held at 0 so that anything depending on it is the same in both draws of a
      // page.
      g_menu.clock = 0;
      layout_menu(g_menu.built, width, height, picture);
      draw_picture(picture, width, height, false);
      std::vector<uint8_t> plain = read_pixels(width, height);
      draw_picture(picture, width, height, true);
      std::vector<uint8_t> full = read_pixels(width, height);
      char name[256];
      snprintf(name, sizeof name, "%s/page%02d-%dx%d.png", out.c_str(), number, width, height);
      write_png_rgb(name, width, height, full.data());
      int changed = 0, outside = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // Offset of pixel (x, y) in the buffer of 3 bytes per pixel.
          size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
          if (memcmp(&plain[at], &full[at], 3) == 0) continue;
          ++changed;
          bool in_box = false;
          for (int i = 0; i < picture.count && !in_box; ++i) {
            const MenuDrawOp& op = picture.ops[i];
            // Each changed pixel is tested at its centre against every text box grown by one pixel
            // on each side, to allow for pixels at the text's edges.
            in_box = op.is_text && x + 0.5f >= op.box.x0 - 1 && x + 0.5f <= op.box.x1 + 1 &&
                     y + 0.5f >= op.box.y0 - 1 && y + 0.5f <= op.box.y1 + 1;
          }
          if (!in_box) ++outside;
        }
      // Each page must show some text, or the comparison proves nothing.
      EXPECT_GT(changed, 0) << "page " << number << " at " << width << "x" << height;
      EXPECT_EQ(outside, 0) << "page " << number << " at " << width << "x" << height << ": " << name;
      ++drawn;
    }
    free_fonts();
    delete_programs(g_programs);
    destroy_gl_window(window);
    g_gl_caps = GlCaps{};  // its driver strings went with the context
  }
  close_menu();
  vector_free(g_series);
  // drawn counts only pages actually drawn; if neither window could open, the test is skipped.
  if (drawn == 0) GTEST_SKIP() << "no window of either size could be opened";
}
