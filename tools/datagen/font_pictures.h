// The bitmap fonts: "font.png" (the 94 characters "!" to "~") and the number
// fonts "numbers.png" and "numbers-condensed.png" ("0" to "9").
//
// Grid layout the game reads: the top-left pixel holds the separator colour;
// separator pixels in the top row mark column boundaries and in the left
// column row boundaries; glyphs fill the cells between boundaries in
// character order, left to right. Glyphs are white with coverage as alpha.
#pragma once
#include <string>

#include "archive_writer.h"
#include "picture_bytes.h"

// A grid of one row of cells for the characters; empty on failure.
Pixels font_grid(const std::string& font_file, int pixel_size, double x_scale, const std::string& characters,
                 int max_width);

// Adds the three font pictures to the archive; false when a font is missing.
bool add_font_pictures(ArchiveBuilder& archive);
