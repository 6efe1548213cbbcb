// A scratch home and data directory for the picture tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/files.h"
#include "test_support.h"

struct DataDirectories : testing::Test {
  std::string root, data, home;  // data and home end with "/"

  void SetUp() override {
    root = make_scratch_dir("graphics");
    data = root + "/data/";
    home = root + "/xdg/ZQ Simulator/";
    make_directories(data.c_str());
    make_directories(home.c_str());
    saved_environment = point_data_search(root + "/xdg", root + "/data");
    reset_data_directories();
  }
  void TearDown() override {
    restore_data_search(saved_environment);
    reset_data_directories();
  }
  DataEnvironment saved_environment;

  // Writes raw bytes into the data directory.
  void put(const std::string& name, const std::string& bytes) {
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) make_directories((data + name.substr(0, slash)).c_str());
    write_text_file(data + name, bytes);
  }
};
