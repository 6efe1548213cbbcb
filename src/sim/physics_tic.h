// The physics work of one race tic for the bikes in the slots.
#pragma once

struct Terrain;

// Contacts of every locally simulated bike with the terrain, then every pair
// of them, fastest first, against each other.
void bike_contacts_tic(const Terrain& terrain, int clock);
// The bike step of every occupied slot, in slot order.
void bike_steps_tic(const Terrain& terrain, int clock, int gate_drop_tic);
