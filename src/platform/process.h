// Process-level services: where the user's data and the program live, the
// file browser, and processor features.
#pragma once
#include <cstdint>
#include <string>

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is known.
std::string local_application_data();
// The directory that holds the program file.
std::string program_directory();
// Opens the folder with xdg-open, passed as one argument (never through a shell).
bool open_in_file_browser(const char* path);
bool cpu_has_mmx();

// Installed physical memory in bytes (0 when unknown).
uint64_t physical_memory_bytes();
// Asks the system to keep between least and most bytes of the process in
// memory; false where the system has no such request.
bool set_working_set(uint64_t least, uint64_t most);
// Raises the process priority; false when the system refuses.
bool raise_process_priority();
