#include "data/bike_setup.h"

// The setup controls arrive with the bike setup file.
void setup_defaults() {}
void apply_stability_preset(double) {}
void build_texture_choice_lists() {}
void free_texture_choice_lists() {}
