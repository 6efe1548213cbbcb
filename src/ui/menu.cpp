#include "ui/menu.h"

// The pages arrive with the menus.
bool open_main_menu() { return false; }
void close_menu() {}
