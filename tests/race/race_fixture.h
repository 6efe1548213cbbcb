// The race on the build's "rabbithill": game data, a scratch home, the
// physics world, and a race reset with a lineup.
#pragma once
#include <gtest/gtest.h>

#include "race/session.h"

struct RaceFixture : testing::Test {
  std::string home;
  void SetUp() override;
  void TearDown() override;
  // Resets the race with the codes given for the first slots (the rest empty).
  bool start(std::initializer_list<int> codes, int finish_time = 0, int laps = 3);
  // Runs tics of the race.
  void run(int tics);
};

// A rider's timing made up: the tics at which it passed each index.
void set_passes(int slot, std::initializer_list<int> tics);
