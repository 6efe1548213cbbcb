// The menu pages.
#pragma once

void open_main_menu();
void close_menu();
