// Where files live: the home directory (everything the program writes), the
// game-data directory, ".saf" archives inside them, and the sorted file index.
#pragma once

constexpr int max_path_length = 511;

// The k-th data directory ("…/" terminated), or none. k = 0 is the home directory.
const char* data_directory(int k);
int data_directory_count();
// Forgets the directories so the next call computes them again (tests).
void reset_data_directories();

// Creates the directory and every missing parent; returns success.
bool make_directories(const char* path);

// Creates the home directory, sends the log to its "lastlog.txt" and returns
// whether a data directory holds the base archive "zzzz.saf".
bool find_game_data();

// Creates the home directory and opens it in the system's file browser.
bool open_home_folder();

// The real path a written "@name" goes to (the home directory), or false when
// the name is unsafe or too long.
bool home_path(const char* name, char* path, int size);

// The null-terminated list of every name in the data tree, in index order.
const char* const* file_index();
void free_file_index();
