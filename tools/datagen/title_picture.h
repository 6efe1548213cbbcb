// "title.png": the picture behind the loading screen and the title view, a
// 2:1 landscape of sky and dirt hills with the program's name.
#pragma once
#include "archive_writer.h"
#include "picture_bytes.h"

Pixels title_picture(int width, int height);
bool add_title_picture(ArchiveBuilder& archive);
