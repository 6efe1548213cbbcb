// A scratch data tree for the data tests: a home directory and a game-data
// directory of their own, selected through the environment.
#pragma once
#include <string>

struct DataTree {
  std::string root;
  std::string home;  // ends with "/"
  std::string data;  // ends with "/"
};

// Points the home directory and the data directory at fresh scratch folders
// and forgets any earlier directories and index.
DataTree make_data_tree(const char* tag);
// Data directory = the given folder (the build's game folder, say), home = scratch.
DataTree make_data_tree_over(const char* tag, const std::string& data_directory);
void end_data_tree();

// Writes a file, creating its directories.
void put_file(const std::string& path, const std::string& bytes);
// A gzip file image of the bytes; with a stored file name when name is given.
std::string gzip_image(const std::string& bytes, const char* name = nullptr);
