// Paging of long lists 20 rows to a page: the list chooser (tracks, bikes,
// pictures) and the demo and series lists share it.
#pragma once

constexpr int list_rows_per_page = 20;

// Pages of a list; an empty list still has its one (empty) page.
int list_page_count(int items);
// The page brought into 0 .. pages - 1.
int clamp_list_page(int page, int items);
bool list_has_previous_page(int page);
bool list_has_next_page(int page, int items);
// The list index of a row of a page, or -1 for a row past the list's end.
int list_row_index(int page, int row, int items);
// The page that shows an index.
int list_page_of(int index);

struct ChoiceControl;

// What the chooser page is choosing: the title, the choice whose items it
// lists, what to run with the chosen index and the page to return to.
struct ListChooser {
  const char* title;
  ChoiceControl* choice;
  void (*action)(int index);
  int return_page;
  int page;
};
