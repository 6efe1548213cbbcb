// Pictures of the bikes and riders: paint per model name, wheels, the
// riders' gear and helmets per team colour, and the roost particle.
#pragma once
#include <string>

#include "archive_writer.h"

struct PaintScheme {
  const char* team;  // "red", "green", "yellow", "blue", "orange", "white"
  float primary[3], secondary[3], accent[3];
  float frame[3], fork[3];
  float plate_background[3], plate_foreground[3];
  unsigned pattern;  // picks the graphics of a model year
};

// The team colours of a graphics name ("crf250v2014") and its class.
PaintScheme paint_scheme(const std::string& stem, const char* bike_class);
// The paint picture: eight rows (plastic, second plastic, seat, frame,
// engine, black parts, exhaust, fork) of 256 x 32 texels.
std::string paint_picture_bytes(const PaintScheme& scheme);
std::string wheel_picture_bytes();

// "gear_<team>.png", "helmet_<team>.png" for every team, the default
// "rider_body.png" and "rider_head.png", and "roost.png".
void add_rider_pictures(ArchiveBuilder& archive);
