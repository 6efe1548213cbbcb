// The menu pages: one page at a time drawn over the running view, driven by
// the keyboard, the mouse and the controller buttons bound to riding.
#pragma once
#include <cstdint>

#include "ui/list_chooser.h"
#include "ui/widgets.h"

enum MenuPageNumber {
  page_none = -1,
  page_main = 0,
  page_new_race = 1,
  page_chooser = 2,
  page_playback = 3,
  page_series_list = 4,
  page_standings = 5,
  page_time_trial = 6,
  page_bike_setup = 7,
  page_suspension = 8,
  page_stability = 9,
  page_controls = 10,
  page_graphics = 11,
  page_advanced_graphics = 12,
  page_multiplayer = 13,
  page_console = 16,
  page_quit = 18,
};

constexpr int menu_max_items = 48;
constexpr int menu_max_lines = 48;
constexpr int menu_line_bytes = 256;

// One page as built for this frame: its title, items and plain text lines.
struct MenuPage {
  int number;
  char title[1024];
  Widget items[menu_max_items];
  int count;
  char lines[menu_max_lines][menu_line_bytes];  // shown under the title
  int line_count;
  int lines_below;  // the last of them go below the items instead
  char footer[2][menu_line_bytes];  // shown at the bottom (the main page's notice)
  float footer_alpha;
  float width_units;  // 32 unless the page is wider
};

struct MenuState {
  int page;
  int cursor;
  bool page_changed;  // a key changed the page: the tic's further keys are ignored
  ListChooser chooser;
  TypeAhead typed;
  TextEdit edit;
  int demo_page, series_page;
  int series;      // the selected points series
  int history;     // the server-name history entry shown, -1 for the typed text
  int scroll;      // first item shown when a page is taller than the window
  float pointer_x, pointer_y;
  bool pointer_known;
  bool quit_requested;   // the quit page took a key
  bool switch_video_mode;  // "Switch To Selected Mode Now"
  double clock;          // the main loop's clock, for the notice and blinking
  MenuPage built;        // the page as last built (for hits and drawing)
};

extern MenuState g_menu;

// What the menus need from the program's top (filled by core at start-up).
struct MenuHooks {
  double (*now)();               // the main loop's clock, seconds
  bool (*track_modified)();      // the editor's unsaved terrain
  bool (*online_race)();         // in a running online race
};
extern MenuHooks g_menu_hooks;

// Page 0; true (a page is open).
bool open_main_menu();
void close_menu();
bool menu_is_open();
void show_menu_page(int page);

// Builds the page as it stands now (labels, values, enabled rows).
void build_menu_page(MenuPage& page, int number);

// One key press (releases are ignored). Codes below 256 are typed characters.
void menu_key(uint32_t code, bool pressed);
// The cursor moved with no button held: the item under it takes the cursor.
void menu_hover(float x, float y);
// The cursor moved with the button held: sliders follow it.
void menu_drag(float x, float y);
// The start of a tic: keys may change the page again.
void menu_tic();

// A lineup of 160 codes rotated by count (slot i moves to (i + count) mod 160,
// for any count, negative too).
void rotate_lineup(int* codes, int slots, int count);
// The non-negative remainder of a by n (n > 0).
int wrap_index(long long a, int n);

// ---- drawing ----

// What the page draws, in order: boxes and texts in drawable pixels. A text
// keeps the box it must stay within, so its extent can be checked.
struct MenuDrawOp {
  bool is_text;
  bool border;
  MenuRect rect;  // a box, or the text's own extent
  MenuRect box;   // for a text: the box it belongs to
  float rgba[4];
  float size;  // text: pixels per line
  char text[menu_line_bytes];
};

constexpr int menu_max_ops = 640;
struct MenuPicture {
  MenuDrawOp ops[menu_max_ops];
  int count;
};

// Lays out the open page for a drawable of that size (also placing the
// items' boxes for mouse hits).
void layout_menu(MenuPage& page, int width, int height, MenuPicture& picture);
// Builds, lays out and draws the open page.
void draw_menu(int width, int height);
