// The physics work of one race tic for the bikes in the slots.
#pragma once

struct Terrain;

// Contacts of every locally simulated bike with the terrain, then every pair
// of them, fastest first, against each other. The terrain passes run on the
// worker pool (platform/workers.h); the results do not depend on its width.
// Brings the terrain's height bounds up to date first.
void bike_contacts_tic(Terrain& terrain, int clock);
// The buffers the terrain passes fill (shutdown).
void free_contact_buffers();
// The bike step of every occupied slot, in slot order.
void bike_steps_tic(const Terrain& terrain, int clock, int gate_drop_tic);
