// A physics world, a generated terrain and bikes with the stock collision
// shapes of the build's game data.
#pragma once
#include <gtest/gtest.h>

#include "sim/bike.h"
#include "sim/world.h"
#include "test_support.h"
#include "track/terrain.h"

struct SimFixture : testing::Test {
  Terrain terrain{};
  DataEnvironment saved_environment;

  void SetUp() override;
  void TearDown() override;

  // Terrain of level 5 (129 ft square) with heights from a function of (x, z).
  void make_terrain(float (*height)(float x, float z));
  // A bike in its rest pose turned by heading and moved so that its rest
  // ground point (0, 0, 0) lands at (x, y, z); with the stock shapes.
  BikeState* place_bike(int slot, const char* model, float x, float y, float z, float heading = 0);
  // Contacts of every occupied bike, bike against bike, the world step and the bike steps.
  void run_tic(int clock);
};

// True when every body position, velocity and rotation of the bike is finite.
bool bike_is_finite(const BikeState& bike);
