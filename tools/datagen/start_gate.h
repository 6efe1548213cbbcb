// The starting gate piece: one hinged bar of a motocross gate. Its pieces
// stand side by side across the start straight; each bar lies flat toward the
// riders in the model's rest pose and is raised about its hinge (the model's
// x axis) while the gate is up.
#pragma once
#include "archive_writer.h"

// Adds "startgate.jm" (the bar), "startgate.ppm" (its picture) and
// "startgate.shp" (the collision shape).
void add_start_gate(ArchiveBuilder& archive);
