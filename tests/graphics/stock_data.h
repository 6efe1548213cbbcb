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
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("ZQ_HOME", game_dir().c_str(), 1);
    reset_data_directories();
  }
  void TearDown() override { reset_data_directories(); }
};
