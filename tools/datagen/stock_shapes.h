// The seven stock collision shapes of a bike and rider, as ".shp" files.
#pragma once
#include "archive_writer.h"

// Adds "generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
// "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp" and
// "generic_rider.shp".
void add_stock_shapes(ArchiveBuilder& archive);
