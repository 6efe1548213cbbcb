// Points the data search at the build's game folder (the generated data) with
// a scratch home, for tests that read the stock pictures and tracks.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "data/files.h"
#include "test_support.h"

struct StockData : testing::Test {
  void SetUp() override {
    std::string root = make_scratch_dir("stock");
    saved_environment = point_data_search(root + "/xdg", game_dir());
    reset_data_directories();
  }
  void TearDown() override {
    restore_data_search(saved_environment);
    reset_data_directories();
  }
  DataEnvironment saved_environment;
};
