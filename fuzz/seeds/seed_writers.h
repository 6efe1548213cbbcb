// The seed makers, one per group of harnesses; each calls add_seed for its files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes seeds/<harness>/<name>; exits on failure.
void add_seed(const char* harness, const char* name, const std::string& bytes);

// A small test picture: a gradient with a few hard edges, `channels` 1 ... 4.
std::vector<uint8_t> seed_pixels(int width, int height, int channels);

void add_picture_seeds();
void add_data_seeds();
void add_sound_seeds();
void add_erosion_seeds();
void add_model_seeds();
void add_demo_seeds();
void add_lines_seeds();
void add_race_seeds();
void add_lighting_seeds();
void add_object_seeds();

// A palette PNG with a transparency chunk (a layout our writer does not make).
std::string palette_png(bool interlaced);
