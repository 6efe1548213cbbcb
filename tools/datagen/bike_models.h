// Our motocross bikes: part models per class (shared by every model name of
// the class), wheels, and a paint picture per model name.
#pragma once
#include <string>

#include "archive_writer.h"
#include "mesh_builder.h"

// Detail levels written for every part: the model itself and "_lod5" / "_lod7".
constexpr int bike_detail_levels = 3;
constexpr int bike_lod_exponents[bike_detail_levels] = {0, 5, 7};

// The ".jm" texts of one class's part ("frame", "fork_upper", "fork_lower",
// "swingarm", "side_plates", "front_plate") at a detail level (0 ... 2); empty
// for an unknown part.
std::string bike_part_text(const std::string& bike_class, const std::string& part, int detail);
// "front_wheel" or "rear_wheel".
std::string wheel_text(bool front, int detail);

// Adds every part and wheel model with its LOD files, "wheels.png", and per
// graphics name of the bike table its paint picture, ".info" plate colours
// and gear links.
void add_bike_models(ArchiveBuilder& archive);
