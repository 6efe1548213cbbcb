// The default sky: five box faces "sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
// "sky-w.ppm", "sky-u.ppm" and the reflection picture "sky-env.ppm", all
// drawn from one function of direction so the faces meet without seams.
//
// Face orientation (the frame renderer draws them the same way): north looks
// along -z, east along +x, south along +z, west along -x, each with its top
// row up; the up face has its top row toward north and its left toward west.
// The reflection picture maps a direction with polar angle a from straight
// up and heading (x, z) to the point 0.5 + (x, z) / |(x, z)| * a / (2 pi).
#pragma once
#include "archive_writer.h"
#include "picture_bytes.h"

// The direction a face pixel shows (face 0 north, 1 east, 2 south, 3 west,
// 4 up); u and v run from -1 (left, top) to 1.
void sky_face_direction(int face, double u, double v, double direction[3]);
// The sky's colour in a direction (not necessarily unit), 0 ... 1 per channel.
void sky_colour(const double direction[3], double rgb[3]);
// The same with the sun in another direction (unit vector toward it).
void sky_colour_lit(const double direction[3], const double sun[3], double rgb[3]);
// The haze the distant country fades into; a track's fog of this colour
// blends its far ground into the sky's lower band.
constexpr double sky_fog_colour[3] = {0.66, 0.72, 0.74};

Pixels sky_face(int face, int size);
Pixels sky_face_lit(int face, int size, const double sun[3]);
Pixels sky_reflection(int size);

void add_sky_pictures(ArchiveBuilder& archive);
