/*
 * Resolves the menus' fixed keys to platform codes and opens the two cursor axes.
 * resolve_menu_keys fills a MenuKeys, and release_menu_keys closes its axes and nulls their
 * handles.
 */
#include "ui/menu_keys.h"

#include "platform/input.h"

// Every key starts at -1, which no code check here matches, until resolve_menu_keys fills it.
MenuKeys g_menu_keys = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, nullptr, nullptr};

void resolve_menu_keys(MenuKeys& k, Window* window) {
  k.up = key_code(window, "up");
  k.down = key_code(window, "down");
  k.left = key_code(window, "left");
  k.right = key_code(window, "right");
  k.enter = key_code(window, "enter");
  k.keypad_enter = key_code(window, "keypad enter");
  k.esc = key_code(window, "esc");
  k.pause = key_code(window, "pause");
  k.cursor_left = key_code(window, "cursor-left");
  k.cursor_right = key_code(window, "cursor-right");
  k.page_up = key_code(window, "page up");
  k.page_down = key_code(window, "page down");
  k.close = key_code(window, "close");
  k.cursor_x = open_axis(window, "cursor-x");
  k.cursor_y = open_axis(window, "cursor-y");
}

void release_menu_keys(MenuKeys& k) {
  release_axis(k.cursor_x);
  release_axis(k.cursor_y);
  k.cursor_x = k.cursor_y = nullptr;
}
