#include "sim/world.h"

// The world arrives with the physics.
bool create_world() { return true; }
void destroy_world() {}
void clear_bike_slots() {}
void free_bikes() {}
