#include "sim/dabbing.h"

// Dabbing and walking arrive with their own model.
void back_up_and_dab(BikeState&, int) {}
void dab_support(BikeState&, int) {}
