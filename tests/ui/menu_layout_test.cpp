// Every page laid out with the stock font at the smallest and largest window
// sizes: each text stays inside its box, every box inside the window, items
// never overlap and every item can be brought on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bindings.h"
#include "base/vector.h"
#include "data/bike_setup.h"
#include "data/settings.h"
#include "graphics/stock_data.h"
#include "graphics/text.h"
#include "race/series.h"
#include "ui/menu.h"

namespace {

// Loads the stock font itself and fills the name fields and the series with the longest texts they
// can hold, so each layout meets its widest case.
struct MenuLayout : StockData {
  void SetUp() override {
    StockData::SetUp();
    char characters[95];
    // The 94 printable characters '!' to '~', with the NUL at index 94.
    for (int c = '!'; c <= '~'; ++c) characters[c - '!'] = char(c);
    characters[94] = 0;
    ASSERT_TRUE(load_font(g_text_font, "@font.png", characters, false, false));
    settings_defaults(g_settings);
    setup_defaults();
    default_bindings(g_bindings);
    memset(&g_menu, 0, sizeof g_menu);
    g_menu_hooks = {};
    // The longest texts the fields and lists can hold.
    memset(g_setup.name.text, 'W', 63);
    // The last byte is the terminator, leaving 63 characters; the server name below likewise keeps
    // 127.
    g_setup.name.text[63] = 0;
    memset(g_settings.server_name.text, 'W', 127);
    g_settings.server_name.text[127] = 0;
    add_series();
  }
  void TearDown() override {
    close_menu();
    vector_free(g_series);
    free_font(g_text_font);
    StockData::TearDown();
  }
  // A finished series of 39 robots over many rounds, for the widest table.
  void add_series() {
    static SeriesEvent events[12];
    memset(events, 0, sizeof events);
    Series s = {};
    // snprintf cuts the 120 'W's to whatever s.name can hold.
    snprintf(s.name, sizeof s.name, "%s", std::string(120, 'W').c_str());
    s.rider_count = series_max_riders;
    for (int r = 0; r < s.rider_count; ++r) s.roster[r] = 100 + r;
    s.event_count = s.completed = 12;
    s.events = events;
    for (int e = 0; e < 12; ++e) {
      snprintf(events[e].name, sizeof events[e].name, "%s", std::string(100, 'M').c_str());
      // The same finishing order in every round, with points of 1000 - k, so the table's numbers
      // are wide.
      for (int r = 0; r <= s.rider_count; ++r) events[e].finish[r] = r;
      for (int k = 0; k < series_points_entries; ++k) events[e].race_points[k] = 1000 - k;
    }
    vector_init(g_series);
    vector_append(g_series, s);
  }
};

const int pages[] = {page_main,      page_new_race,  page_chooser,   page_playback,  page_series_list,
                     page_standings, page_time_trial, page_bike_setup, page_suspension, page_stability,
                     page_controls,  page_graphics,  page_advanced_graphics, page_multiplayer, page_console,
                     page_quit};

// Half a pixel of slack absorbs rounding in the layout's float coordinates.
bool inside(const MenuRect& inner, const MenuRect& outer) {
  const float slack = 0.5f;
  return inner.x0 >= outer.x0 - slack && inner.x1 <= outer.x1 + slack && inner.y0 >= outer.y0 - slack &&
         inner.y1 <= outer.y1 + slack;
}

std::string rect_text(const MenuRect& r) {
  char text[128];
  snprintf(text, sizeof text, "(%.1f %.1f %.1f %.1f)", r.x0, r.y0, r.x1, r.y1);
  return text;
}

}  // namespace

TEST_F(MenuLayout, EveryPagesTextsStayInTheirBoxesAtEverySize) {
  struct Size {
    int width, height;
  } sizes[] = {{640, 480}, {1920, 1080}, {800, 600}, {1280, 1024}};
  static MenuPicture picture;
  for (const Size& size : sizes) {
    MenuRect window = {0, 0, float(size.width), float(size.height)};
    for (int number : pages) {
      // The chooser lists the bikes, whose names are the longest.
      g_menu.chooser = {"Choose Wheel Graphics", &g_setup.bike, nullptr, page_bike_setup, 1};
      g_menu.series = 0;
      show_menu_page(number);
      int count = g_menu.built.count;
      // Every cursor position is laid out because the layout depends on the cursor; a page with no
      // items still gets one pass, with cursor 0.
      for (int cursor = 0; cursor < (count > 0 ? count : 1); ++cursor) {
        g_menu.cursor = cursor;
        layout_menu(g_menu.built, size.width, size.height, picture);
        std::string where = "page " + std::to_string(number) + " at " + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + " cursor " + std::to_string(cursor);
        ASSERT_LT(picture.count, menu_max_ops) << where;
        for (int i = 0; i < picture.count; ++i) {
          const MenuDrawOp& op = picture.ops[i];
          EXPECT_TRUE(inside(op.rect, window)) << where << " " << rect_text(op.rect);
          if (!op.is_text) continue;
          EXPECT_TRUE(inside(op.rect, op.box)) << where << " \"" << op.text << "\" " << rect_text(op.rect)
                                               << " in " << rect_text(op.box);
          // No text may shrink to 5 pixels or less to fit.
          EXPECT_GT(op.size, 5.0f) << where << " \"" << op.text << "\"";
        }
        const MenuPage& page = g_menu.built;
        // Only an enabled item under the cursor has to be shown.
        if (count > 0 && page.items[cursor].enabled) {
          EXPECT_TRUE(page.items[cursor].shown) << where;  // the cursor's item is on screen
        }
        for (int a = 0; a < count; ++a) {
          if (!page.items[a].shown) continue;
          EXPECT_TRUE(inside(page.items[a].box, window)) << where << " item " << a;
          for (int b = a + 1; b < count; ++b) {
            if (!page.items[b].shown) continue;
            const MenuRect &p = page.items[a].box, &q = page.items[b].box;
            // Shown items may share no rows: one must end at or above the point where the other
            // starts.
            EXPECT_TRUE(p.y1 <= q.y0 || q.y1 <= p.y0) << where << " items " << a << " and " << b;
          }
        }
        // Stops at the first layout that fails, so one fault isn't repeated for every cursor, page
        // and size.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_F(MenuLayout, PagesAreCentredInAFourByThreeAreaOnWideWindows) {
  static MenuPicture picture;
  show_menu_page(page_main);
  layout_menu(g_menu.built, 1920, 1080, picture);
  const MenuRect& box = g_menu.built.items[0].box;
  // The first item's centre lies within 1 pixel of 960, the middle of 1920.
  EXPECT_NEAR((box.x0 + box.x1) / 2, 960, 1);
  // Narrower than a 4:3 area at this height: 1080 * 4 / 3 = 1440.
  EXPECT_LT(box.x1 - box.x0, 1080 * 4 / 3);
  // The wider suspension page stays inside the same area.
  show_menu_page(page_suspension);
  layout_menu(g_menu.built, 1920, 1080, picture);
  // The 1440-wide area centred at 960 runs from 240 to 1680.
  EXPECT_GE(g_menu.built.items[0].box.x0, 960 - 720);
  EXPECT_LE(g_menu.built.items[0].box.x1, 960 + 720);
}

TEST_F(MenuLayout, ShortValuesAreShownWhole) {
  static MenuPicture picture;
  for (int number : {page_bike_setup, page_graphics, page_advanced_graphics, page_new_race}) {
    show_menu_page(number);
    for (int cursor = 0; cursor < g_menu.built.count; ++cursor) {
      g_menu.cursor = cursor;
      layout_menu(g_menu.built, 640, 480, picture);
      const Widget& w = g_menu.built.items[cursor];
      // Only shown choices count, and the bike choice is left out, as are empty values below.
      if (w.kind != WidgetKind::choice || !w.shown || w.choice == &g_setup.bike) continue;
      const char* value = choice_text(*w.choice);
      if (!value[0]) continue;  // no track list here
      bool found = false;
      for (int i = 0; i < picture.count && !found; ++i)
        found = picture.ops[i].is_text && strcmp(picture.ops[i].text, value) == 0;
      EXPECT_TRUE(found) << "page " << number << " \"" << w.choice->label << "\" shows no \"" << value << "\"";
    }
  }
}
