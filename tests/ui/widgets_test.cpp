// The widgets' rules: type-ahead, slider stepping and clicks, text editing at
// capacity, cursor movement and the list chooser's paging.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/list_chooser.h"
#include "ui/widgets.h"

static const char* const bikes[] = {"yz250f(2017)", "kx250f(2018)", "crf450r(2019)", "kx450f(2019)", "rm-z250"};

static ChoiceControl bike_choice(int chosen) { return {"Bike", bikes, 5, chosen}; }

TEST(TypeAhead, ChoosesTheNextItemHoldingTheTypedText) {
  struct Case {
    int start;
    const char* typed;
    int expect;
  } cases[] = {
      {0, "kx", 1},    // forward from the current item
      {2, "kx", 3},    // the current item first, then on
      {4, "kx", 1},    // wrapping
      {0, "KX4", 3},   // letter case ignored
      {1, "k", 1},     // the current item already holds it
      {0, "zzz", 0},   // nothing holds it: the choice stays
      {0, "(2019", 2},
  };
  for (const Case& c : cases) {
    ChoiceControl choice = bike_choice(c.start);
    TypeAhead typed;
    clear_type_ahead(typed);
    for (const char* p = c.typed; *p; ++p) type_ahead_character(choice, typed, *p);
    EXPECT_EQ(choice.chosen, c.expect) << c.typed << " from " << c.start;
  }
}

TEST(TypeAhead, TabFindsTheNextMatchAndClearingStartsOver) {
  ChoiceControl choice = bike_choice(0);
  TypeAhead typed;
  clear_type_ahead(typed);
  type_ahead_character(choice, typed, 'k');
  type_ahead_character(choice, typed, 'x');
  EXPECT_EQ(choice.chosen, 1);
  EXPECT_TRUE(type_ahead_next(choice, typed));
  EXPECT_EQ(choice.chosen, 3);
  EXPECT_TRUE(type_ahead_next(choice, typed));
  EXPECT_EQ(choice.chosen, 1);  // wraps
  clear_type_ahead(typed);      // Backspace
  type_ahead_character(choice, typed, 'r');
  type_ahead_character(choice, typed, 'm');
  EXPECT_EQ(choice.chosen, 4);
}

TEST(ChoiceStep, WrapsBothWaysAndRefusesAnEmptyList) {
  ChoiceControl choice = bike_choice(4);
  EXPECT_TRUE(step_choice(choice, 1));
  EXPECT_EQ(choice.chosen, 0);
  EXPECT_TRUE(step_choice(choice, -1));
  EXPECT_EQ(choice.chosen, 4);
  ChoiceControl empty = {"Empty", nullptr, 0, 0};
  EXPECT_FALSE(step_choice(empty, 1));
  TypeAhead typed;
  clear_type_ahead(typed);
  EXPECT_FALSE(type_ahead_character(empty, typed, 'a'));
  EXPECT_EQ(find_choice_item(empty, "a", 0), -1);
}

TEST(Slider, StepsAndClicksStayInRangeOnWholeSteps) {
  struct Case {
    double value, step, minimum, maximum;
    int direction;    // 0: a click at fraction instead
    float fraction;
    double expect;
  } cases[] = {
      {5, 1, 0, 10, 1, 0, 6},
      {10, 1, 0, 10, 1, 0, 10},        // clamped at the top
      {0.1, 0.25, 0, 10, -1, 0, 0},    // and at the bottom
      {0, 1, 0, 100, 0, 0.75f, 75},    // three quarters of the range
      {0, 5, 0, 100, 0, 0.74f, 75},    // rounded to a whole step
      {0, 5, 0, 100, 0, 0.72f, 70},
      {0, 3, 10, 20, 0, 1.0f, 19},     // steps count from the minimum, within range
      {0, 1, 0, 10, 0, 1.5f, 10},      // a drag past the end
      {0, 1, 0, 10, 0, -0.5f, 0},
      {0, 0, 0, 10, 0, 0.25f, 2.5},    // no step: the exact fraction
  };
  for (const Case& c : cases) {
    SliderControl s = {"S", c.value, c.step, c.minimum, c.maximum};
    if (c.direction)
      step_slider(s, c.direction);
    else
      click_slider(s, 100 + 200 * c.fraction, 100, 300);
    EXPECT_NEAR(s.value, c.expect, 1e-9) << c.value << " " << c.step << " " << c.fraction;
  }
}

TEST(Slider, ABarOfNoWidthLeavesTheValue) {
  SliderControl s = {"S", 4, 1, 0, 10};
  click_slider(s, 50, 100, 100);
  EXPECT_EQ(s.value, 4);
  click_slider(s, 50, 100, 90);
  EXPECT_EQ(s.value, 4);
}

TEST(Slider, ValueTextShowsFractionsOnly) {
  char text[32];
  SliderControl whole = {"S", 40, 1, 0, 100};
  slider_value_text(whole, text, sizeof text);
  EXPECT_STREQ(text, "40");
  SliderControl fraction = {"S", 0.5, 0.05, 0, 1};
  slider_value_text(fraction, text, sizeof text);
  EXPECT_STREQ(text, "0.50");
}

static TextControl text_field(const char* text, int capacity) {
  TextControl t = {"Number", capacity, {}};
  strcpy(t.text, text);
  return t;
}

TEST(TextField, EditsAtTheCaretWithinCapacity) {
  struct Case {
    const char* text;
    int capacity;
    int caret;
    bool overwrite;
    MenuInput input;
    char c;
    const char* expect;
    int expect_caret;
  } cases[] = {
      {"12", 3, 1, false, MenuInput::character, '9', "192", 2},
      {"123", 3, 1, false, MenuInput::character, '9', "123", 1},  // full: no insert
      {"123", 3, 3, false, MenuInput::character, '9', "123", 3},
      {"123", 3, 1, true, MenuInput::character, '9', "193", 2},   // overwrite within the text
      {"123", 3, 3, true, MenuInput::character, '9', "123", 3},   // overwrite at capacity
      {"12", 3, 2, true, MenuInput::character, '9', "129", 3},    // overwrite at the end appends
      {"12", 3, 0, false, MenuInput::backspace, 0, "12", 0},
      {"12", 3, 1, false, MenuInput::backspace, 0, "2", 0},
      {"12", 3, 0, false, MenuInput::erase, 0, "2", 0},
      {"12", 3, 2, false, MenuInput::erase, 0, "12", 2},
      {"12", 3, 2, false, MenuInput::right, 0, "12", 2},          // caret stays within the text
      {"12", 3, 0, false, MenuInput::left, 0, "12", 0},
      {"12", 3, 9, false, MenuInput::character, '9', "129", 3},   // a stale caret is brought back
      {"", 0, 0, false, MenuInput::character, 'a', "", 0},        // no room at all
      {"ab", 500, 2, false, MenuInput::character, 1, "ab", 2},    // control characters are not text
  };
  for (const Case& c : cases) {
    TextControl t = text_field(c.text, c.capacity);
    TextEdit e = {c.caret, c.overwrite};
    edit_text(t, e, c.input, c.c);
    EXPECT_STREQ(t.text, c.expect) << c.text << " caret " << c.caret;
    EXPECT_EQ(e.caret, c.expect_caret) << c.text << " caret " << c.caret;
  }
}

TEST(TextField, ACapacityBeyondTheBufferStopsAtTheBuffer) {
  TextControl t = text_field("", 100000);
  TextEdit e = {0, false};
  for (int i = 0; i < 400; ++i) edit_text(t, e, MenuInput::character, 'x');
  EXPECT_EQ(strlen(t.text), sizeof t.text - 1);
  e.overwrite = true;
  for (int i = 0; i < 10; ++i) edit_text(t, e, MenuInput::character, 'y');
  EXPECT_EQ(strlen(t.text), sizeof t.text - 1);
}

TEST(Cursor, MovesWithoutWrapAndSkipsDisabledItems) {
  Widget items[5] = {};
  for (Widget& w : items) w.enabled = true;
  items[2].enabled = false;
  EXPECT_EQ(move_cursor(items, 5, 1, 1), 3);
  EXPECT_EQ(move_cursor(items, 5, 3, -1), 1);
  EXPECT_EQ(move_cursor(items, 5, 4, 1), 4);  // down on the last item stays
  EXPECT_EQ(move_cursor(items, 5, 0, -1), 0);
  items[3].enabled = items[4].enabled = false;
  EXPECT_EQ(move_cursor(items, 5, 1, 1), 1);
  EXPECT_EQ(settle_cursor(items, 5, 4), 1);
  EXPECT_EQ(settle_cursor(items, 0, 3), 0);
}

TEST(ListChooser, PagesEmptyOneRowAndLongLists) {
  struct Case {
    int items;
    int pages;
    int last_page_rows;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {20, 1, 20}, {21, 2, 1}, {43, 3, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(list_page_count(c.items), c.pages) << c.items;
    int last = clamp_list_page(1000, c.items);
    EXPECT_EQ(last, c.pages - 1);
    EXPECT_EQ(clamp_list_page(-5, c.items), 0);
    EXPECT_FALSE(list_has_next_page(last, c.items));
    EXPECT_EQ(list_has_previous_page(last), c.pages > 1);
    int rows = 0;
    for (int row = 0; row < list_rows_per_page; ++row)
      if (list_row_index(last, row, c.items) >= 0) ++rows;
    EXPECT_EQ(rows, c.last_page_rows) << c.items;
  }
  EXPECT_EQ(list_row_index(0, 0, 0), -1);  // a click on an empty list's row reads nothing
  EXPECT_EQ(list_row_index(2, 2, 43), 42);
  EXPECT_EQ(list_row_index(0, -1, 43), -1);
  EXPECT_EQ(list_row_index(0, 20, 43), -1);
  EXPECT_EQ(list_page_of(42), 2);
}
