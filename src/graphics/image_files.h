// Picture files: readers and writers.
#pragma once
#include <cstdint>

// Writes 8-bit RGB rows (top first) as a PNG; the name may begin with "@".
bool write_png_rgb(const char* name, int width, int height, const uint8_t* pixels);
