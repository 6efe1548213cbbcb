// The menu pages.
#pragma once

// Whether a menu page opened (there are no pages yet).
bool open_main_menu();
void close_menu();
