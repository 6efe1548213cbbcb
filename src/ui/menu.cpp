#include "ui/menu.h"

// The pages arrive with the menus.
void open_main_menu() {}
void close_menu() {}
