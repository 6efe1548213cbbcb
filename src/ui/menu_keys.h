// The fixed keys the menus answer to and the cursor axes they track, resolved
// once at start-up.
#pragma once

struct Window;
struct AxisHandle;

struct MenuKeys {
  int up, down, left, right;
  int enter, keypad_enter, esc, pause;
  int cursor_left, cursor_right;
  int page_up, page_down;
  int close;  // -1 for any that does not resolve
  AxisHandle* cursor_x;
  AxisHandle* cursor_y;
};

extern MenuKeys g_menu_keys;

void resolve_menu_keys(MenuKeys& keys, Window* window);
void release_menu_keys(MenuKeys& keys);
// Whether code is the key (never for an unresolved one).
inline bool is_menu_key(int key, unsigned code) { return key >= 0 && unsigned(key) == code; }
