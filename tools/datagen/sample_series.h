// A sample points series over "rabbithill".
#pragma once
#include "archive_writer.h"

// Adds "rabbithill_cup.series".
void add_sample_series(ArchiveBuilder& archive);
