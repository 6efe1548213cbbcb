// The physics world, its contact group and the 160 bike slots.
#pragma once

bool create_world();
void destroy_world();
void clear_bike_slots();
void free_bikes();
