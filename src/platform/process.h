// Process-level services: where the user's data and the program live, the
// file browser, and processor features.
#pragma once
#include <string>

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is known.
std::string local_application_data();
// The directory that holds the program file.
std::string program_directory();
// Opens the folder with xdg-open, passed as one argument (never through a shell).
bool open_in_file_browser(const char* path);
bool cpu_has_mmx();
