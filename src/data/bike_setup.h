// The bike setup: model, rider, graphics, assists, suspension and gearing.
#pragma once

// Chooses "yz250f(2017)" and applies the stability preset for the default Stability.
void setup_defaults();
void apply_stability_preset(double stability);
// The rider, helmet, bike and wheel texture choice lists.
void build_texture_choice_lists();
void free_texture_choice_lists();
