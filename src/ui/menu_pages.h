// The pages' contents and what their items do; menu.cpp runs the keys and
// the drawing, these say what each item means.
#pragma once

struct MenuPage;
struct ChoiceControl;

// A button or list row was activated.
void activate_menu_item(int page, int id);
// A choice was activated: true when it opened the list chooser instead of stepping.
bool open_chooser_for(int page, int id);
// A control changed through the menu.
void menu_control_changed(int page, int id);
// A key the page answers to itself ("*" on the Stability row, page up/down
// on the server name); true when taken.
bool page_special_key(int page, int id, unsigned code);
