// The trackside dressing of "rabbithill", placed from its layout: tree lines
// and bushes, fencing and banners along the straights, hay bales and tyre
// walls outside the turns, tuff blocks and stakes on the track edge, a flag
// marshal at each jump, the starter and lap board, the start gate's frame and
// a grandstand with spectators by the start. Nothing stands on the riding line.
#pragma once
#include <string>
#include <vector>

#include "rabbithill_layout.h"
#include "trackside_models.h"

struct TracksideFiles {
  std::string statues, billboards, flaggers;
  std::vector<NamedFile> objects;  // models and pictures for the "objects" folder
};

// The track's folder name is used in the "@" names the files hold; gates is
// the "timing_gates" text (its checkpoints place the marshals and the lap
// board). False when a picture can't be made.
bool rabbithill_objects(const TrackLayout& layout, const std::string& gates, float extent, const char* track,
                        TracksideFiles& out);

// The least distance from a point to the layout's centre line.
float centre_line_distance(const TrackLayout& layout, float x, float z);
