// The program's icon for the desktop: a round badge of sky, a dirt hill and
// "ZQ", with a transparent outside (RGBA).
#pragma once
#include <string>

#include "picture_bytes.h"

Pixels icon_picture(int size);
bool write_icon(const std::string& path);
