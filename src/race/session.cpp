#include "race/session.h"

// The race arrives with the race session; until then no slot holds a bike.
void race_tic() {}
bool slot_has_bike(int) { return false; }
bool slot_simulated_locally(int) { return false; }
void reset_bikes_onto_terrain() {}
void reset_race() {}
void free_race() {}
