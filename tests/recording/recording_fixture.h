// A physics world over a gentle generated slope, bikes driven by fixed
// controls through the physics tic, and a scratch home directory for demos.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "recording/history.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "track/terrain.h"

struct RecordingFixture : testing::Test {
  Terrain terrain{};
  std::string home;

  void SetUp() override;
  void TearDown() override;

  // A bike at (x, z) on the ground, heading -z, locally simulated or replayed.
  BikeState* place_bike(int slot, float x, float z, bool local = true);
  // One physics tic; local bikes ride with throttle and a slow weave.
  void run_tic(int clock);
};

// The newest message shown.
std::string last_message();
