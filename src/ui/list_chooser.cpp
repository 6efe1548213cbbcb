/*
 * Page arithmetic for lists shown list_rows_per_page rows at a time: it counts pages, clamps a
 * page number, tests for neighbouring pages and maps rows to list indices and back.
 */
#include "ui/list_chooser.h"

int list_page_count(int items) {
  if (items <= 0) return 1;
  // This is ceiling division, so 41 items at 20 a page give (41 + 19) / 20 = 3 pages.
  return (items + list_rows_per_page - 1) / list_rows_per_page;
}

int clamp_list_page(int page, int items) {
  int last = list_page_count(items) - 1;
  return page < 0 ? 0 : page > last ? last : page;
}

bool list_has_previous_page(int page) { return page > 0; }

bool list_has_next_page(int page, int items) { return page < list_page_count(items) - 1; }

int list_row_index(int page, int row, int items) {
  if (row < 0 || row >= list_rows_per_page || page < 0) return -1;
  long index = long(page) * list_rows_per_page + row;
  return index < items ? int(index) : -1;
}

int list_page_of(int index) { return index < 0 ? 0 : index / list_rows_per_page; }
