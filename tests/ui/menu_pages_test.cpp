// The pages as the keyboard and mouse drive them: cursor rules, type-ahead on
// the Bike choice, slider clicks and drags, the chooser's paging, presets,
// text fields at capacity, the lineup's rotation and the quit page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/bindings.h"
#include "data/bike_setup.h"
#include "data/settings.h"
#include "data/stream.h"
#include "platform/input.h"
#include "race/session.h"
#include "ui/menu.h"
#include "ui/menu_keys.h"
#include "ui/menu_pages.h"

namespace {

struct MenuPages : testing::Test {
  void SetUp() override {
    settings_defaults(g_settings);
    setup_defaults();
    default_bindings(g_bindings);
    memset(&g_menu_keys, -1, sizeof g_menu_keys);
    g_menu_keys.cursor_x = g_menu_keys.cursor_y = nullptr;
    g_menu_keys.up = key_code(nullptr, "up");
    g_menu_keys.down = key_code(nullptr, "down");
    g_menu_keys.left = key_code(nullptr, "left");
    g_menu_keys.right = key_code(nullptr, "right");
    g_menu_keys.enter = key_code(nullptr, "enter");
    g_menu_keys.keypad_enter = key_code(nullptr, "keypad enter");
    g_menu_keys.page_up = key_code(nullptr, "page up");
    g_menu_keys.page_down = key_code(nullptr, "page down");
    memset(&g_menu, 0, sizeof g_menu);
    g_menu.page = page_none;
    g_menu_hooks = {};
    open_main_menu();
  }
  void TearDown() override {
    close_menu();
    memset(&g_menu_keys, -1, sizeof g_menu_keys);
    g_menu_keys.cursor_x = g_menu_keys.cursor_y = nullptr;
  }
  // One key in its own tic.
  void key(const char* name) {
    menu_tic();
    menu_key(uint32_t(key_code(nullptr, name)), true);
  }
  void type(const char* text) {
    for (const char* p = text; *p; ++p) {
      menu_tic();
      menu_key(uint32_t((unsigned char)*p), true);
    }
  }
  void go_to(int page, int item) {
    show_menu_page(page);
    for (int i = 0; i < item; ++i) key("down");
    ASSERT_EQ(g_menu.cursor, item);
  }
  const Widget& item(int k) { return g_menu.built.items[k]; }
  void lay_out() { layout_menu(g_menu.built, 640, 480, picture); }
  MenuPicture picture;
};

TEST_F(MenuPages, DownOnTheLastItemStaysAndAPageChangeTakesNoMoreKeysThatTic) {
  for (int i = 0; i < 20; ++i) key("down");
  EXPECT_EQ(g_menu.cursor, 8);  // Quit
  key("up");
  key("up");
  EXPECT_EQ(g_menu.cursor, 6);

  show_menu_page(page_main);
  menu_tic();
  menu_key(uint32_t(key_code(nullptr, "enter")), true);  // New Race
  menu_key(uint32_t(key_code(nullptr, "down")), true);   // same tic: ignored
  EXPECT_EQ(g_menu.page, page_new_race);
  EXPECT_EQ(g_menu.cursor, 0);
  key("down");
  EXPECT_EQ(g_menu.cursor, 1);
}

TEST_F(MenuPages, TypingOnTheBikeChoiceFindsTheNextBikeHoldingTheText) {
  go_to(page_bike_setup, 3);
  type("kx");
  EXPECT_NE(strstr(choice_text(g_setup.bike), "kx"), nullptr) << choice_text(g_setup.bike);
  int first = g_setup.bike.chosen;
  type("\t");
  EXPECT_NE(g_setup.bike.chosen, first);
  EXPECT_NE(strstr(choice_text(g_setup.bike), "kx"), nullptr) << choice_text(g_setup.bike);
  type("\b");  // starts the search over
  type("yz");
  EXPECT_NE(strstr(choice_text(g_setup.bike), "yz"), nullptr) << choice_text(g_setup.bike);
  // Another control getting the cursor forgets the typed text.
  key("down");
  EXPECT_EQ(g_menu.typed.length, 0);
}

TEST_F(MenuPages, ClickingAndDraggingASliderBarSetsItsFraction) {
  go_to(page_new_race, 5);  // Minutes, 0 ... 60 in whole steps
  lay_out();
  const Widget& minutes = item(5);
  ASSERT_EQ(minutes.slider, &g_settings.minutes);
  ASSERT_GT(minutes.bar.x1, minutes.bar.x0);
  float y = (minutes.bar.y0 + minutes.bar.y1) / 2;
  float x = minutes.bar.x0 + 0.75f * (minutes.bar.x1 - minutes.bar.x0);
  menu_hover(0, 0);
  menu_hover(x, y);
  menu_tic();
  menu_key(mouse_left_code, true);
  EXPECT_EQ(g_settings.minutes.value, 45);
  menu_drag(minutes.bar.x0 + 0.25f * (minutes.bar.x1 - minutes.bar.x0), y);
  EXPECT_EQ(g_settings.minutes.value, 15);
  menu_drag(minutes.bar.x1 + 500, y);  // past the end, still in range
  EXPECT_EQ(g_settings.minutes.value, 15);  // outside the item: not the slider's
  key("right");
  EXPECT_EQ(g_settings.minutes.value, 16);
  key("left");
  key("left");
  EXPECT_EQ(g_settings.minutes.value, 14);
}

TEST_F(MenuPages, HoverMovesTheCursorOnlyWhenThePointerMoves) {
  lay_out();
  const Widget& quit = item(8);
  menu_hover((quit.box.x0 + quit.box.x1) / 2, (quit.box.y0 + quit.box.y1) / 2);
  EXPECT_EQ(g_menu.cursor, 0);  // where the pointer rests at first is no move
  menu_hover((quit.box.x0 + quit.box.x1) / 2 + 1, (quit.box.y0 + quit.box.y1) / 2);
  EXPECT_EQ(g_menu.cursor, 8);
  menu_tic();
  menu_key(mouse_left_code, true);
  EXPECT_EQ(g_menu.page, page_quit);
}

static int chosen_index = -1;
static void remember(int index) { chosen_index = index; }

TEST_F(MenuPages, TheChooserPagesEmptyOneRowAndLongLists) {
  static const char* names[43];
  static char texts[43][8];
  for (int i = 0; i < 43; ++i) {
    snprintf(texts[i], sizeof texts[i], "T%d", i);
    names[i] = texts[i];
  }
  struct Case {
    int items;
    int page;
    int row_item;  // the cursor's item before "down"
    int expect;    // after
  } cases[] = {
      {43, 2, 4, 4},    // third row of the last page: no next page to go to
      {43, 1, 21, 22},  // last row with another page after: Next Page
      {43, 0, 0, 2},    // from Cancel past the missing Prev Page
      {1, 0, 0, 2},
      {1, 0, 2, 2},     // the only row
      {0, 0, 0, 0},     // nothing below Cancel
  };
  for (const Case& c : cases) {
    ChoiceControl choice = {"Test", names, c.items, 0};
    g_menu.chooser = {"Choose Test", &choice, remember, page_main, c.page};
    show_menu_page(page_chooser);
    g_menu.cursor = c.row_item;
    key("down");
    EXPECT_EQ(g_menu.cursor, c.expect) << c.items << " page " << c.page << " item " << c.row_item;
  }
  // A row past an empty list's end does nothing; a row of a list chooses.
  ChoiceControl empty = {"Test", names, 0, 0};
  g_menu.chooser = {"Choose Test", &empty, remember, page_new_race, 0};
  show_menu_page(page_chooser);
  chosen_index = -1;
  lay_out();
  for (int i = 0; i < 23; ++i) {
    g_menu.cursor = i;
    key("enter");
  }
  EXPECT_EQ(chosen_index, -1);

  ChoiceControl list = {"Test", names, 43, 0};
  g_menu.chooser = {"Choose Test", &list, remember, page_new_race, 0};
  show_menu_page(page_chooser);
  g_menu.cursor = 22;
  key("enter");  // Next Page
  EXPECT_EQ(g_menu.chooser.page, 1);
  g_menu.cursor = 22;
  key("enter");
  g_menu.cursor = 22;
  key("enter");  // no page past the last
  EXPECT_EQ(g_menu.chooser.page, 2);
  g_menu.cursor = 4;
  key("enter");
  EXPECT_EQ(chosen_index, 42);
  EXPECT_EQ(g_menu.page, page_new_race);
}

TEST_F(MenuPages, ActivatingTheBikeOpensItsChooserAtTheChosenBike) {
  g_setup.bike.chosen = 45;
  go_to(page_bike_setup, 3);
  key("enter");
  EXPECT_EQ(g_menu.page, page_chooser);
  EXPECT_STREQ(g_menu.chooser.title, "Choose Bike");
  EXPECT_EQ(g_menu.chooser.page, 2);
  g_menu.cursor = 2 + 7;
  key("enter");
  EXPECT_EQ(g_setup.bike.chosen, 47);
  EXPECT_EQ(g_menu.page, page_bike_setup);
}

TEST_F(MenuPages, APresetShowsAsTheCurrentSettings) {
  go_to(page_graphics, 3);  // Use High FPS Settings
  EXPECT_STREQ(item(3).label, "Use High FPS Settings");
  key("enter");
  show_menu_page(page_main);
  show_menu_page(page_graphics);
  EXPECT_STREQ(g_menu.built.lines[0], "Current Settings: High FPS");
  g_settings.roost_density.value += g_settings.roost_density.step;  // one of the thirteen
  show_menu_page(page_graphics);
  EXPECT_STREQ(g_menu.built.lines[0], "Current Settings: Custom");
}

TEST_F(MenuPages, TextFieldsTakeNoMoreThanTheirCapacity) {
  go_to(page_bike_setup, 5);  // Number, three characters
  ASSERT_EQ(item(5).text, &g_setup.number);
  type("\b\b\b\b");
  type("12345");
  EXPECT_STREQ(g_setup.number.text, "123");
  key("left");
  type("\b9");
  EXPECT_STREQ(g_setup.number.text, "193");
}

TEST_F(MenuPages, TheQuitPageEndsOnTheNextPressButNotInTheTicThatOpenedIt) {
  go_to(page_main, 8);
  menu_tic();
  menu_key(uint32_t(key_code(nullptr, "enter")), true);
  EXPECT_EQ(g_menu.page, page_quit);
  menu_key(uint32_t(key_code(nullptr, "x")), true);  // the same tic
  EXPECT_FALSE(g_menu.quit_requested);
  menu_tic();
  menu_key(mouse_left_code, true);
  EXPECT_TRUE(g_menu.quit_requested);
}

TEST_F(MenuPages, SettingsReadAtStartUpAreWhatThePagesShow) {
  Stream* s = open_text_stream("skill=Amateur\nslot00=Robot\nlaps=7\n");
  read_settings_from(s, g_settings, g_bindings, g_setup);
  close_data(s);
  show_menu_page(page_new_race);
  EXPECT_STREQ(choice_text(*item(4).choice), "Amateur");
  EXPECT_STREQ(choice_text(*item(7).choice), "Robot");
  EXPECT_EQ(item(6).slider->value, 7);
}

TEST_F(MenuPages, EmptyDemoAndSeriesListsOfferOnlyTheWayBack) {
  struct Case {
    int page;
    int first_row, next_page;
  } cases[] = {{page_playback, 3, 23}, {page_series_list, 2, 22}};
  for (const Case& c : cases) {
    show_menu_page(c.page);
    ASSERT_EQ(g_menu.built.count, c.next_page + 1) << c.page;
    EXPECT_FALSE(item(c.first_row - 1).enabled);  // Prev Page
    EXPECT_FALSE(item(c.next_page).enabled);
    for (int i = c.first_row; i < c.next_page; ++i) EXPECT_FALSE(item(i).enabled) << i;
    for (int i = 0; i < 30; ++i) key("down");
    EXPECT_EQ(g_menu.page, c.page);
    EXPECT_LE(g_menu.cursor, 1);  // the way back, or the playback mode
    // Activating any row of the empty list (as a stale click would) changes nothing.
    for (int i = c.first_row - 1; i <= c.next_page; ++i) {
      activate_menu_item(c.page, i);
      EXPECT_EQ(g_menu.page, c.page) << i;
    }
  }
}

TEST(Lineup, RotationWrapsBothWays) {
  struct Case {
    int count;
    int from, to;
  } cases[] = {{1, 0, 1}, {1, 159, 0}, {-1, 0, 159}, {-161, 0, 159}, {320, 5, 5}, {-2147483647, 0, 33}};
  for (const Case& c : cases) {
    int codes[max_slots] = {};
    codes[c.from] = 7;
    rotate_lineup(codes, max_slots, c.count);
    EXPECT_EQ(codes[c.to], 7) << c.count;
  }
  EXPECT_EQ(wrap_index(-1, 160), 159);
  EXPECT_EQ(wrap_index(-160, 160), 0);
}

}  // namespace
