#include "sim/drivetrain.h"

// The engine and brakes arrive with the drivetrain.
void drivetrain_step(BikeState&, int) {}
