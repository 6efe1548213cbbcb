// The HUD pictures: the tachometer dial, the gear indicator atlas and the
// pitboard.
#pragma once
#include "archive_writer.h"

// Adds "tach.png", "shifter.png" and "pitboard.png"; false when the font is missing.
bool add_hud_pictures(ArchiveBuilder& archive);
