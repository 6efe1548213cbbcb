// Our rider in motocross gear: the skinned body (nine bones, bound in the
// pose of the bike at rest), the body seen from the rider's own eyes, the
// helmet with goggles and the number on the back.
#pragma once
#include <string>

#include "archive_writer.h"

// detail 0 ... 2 as for the bikes; first_person leaves out the torso and neck.
std::string rider_body_text(bool first_person, int detail);
std::string rider_head_text(int detail);
std::string rider_plate_text();

// "rider_body.jm", "rider_body_fp.jm", "rider_head.jm", "rider_plate.jm" with
// their "_lod" files, and the gear, helmet and roost pictures.
void add_rider_models(ArchiveBuilder& archive);
