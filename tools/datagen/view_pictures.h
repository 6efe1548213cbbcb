// The pictures the renderer needs before any track: fonts, sky, title.
#pragma once
#include "archive_writer.h"

// False when a font file is missing.
bool add_view_pictures(ArchiveBuilder& archive);
