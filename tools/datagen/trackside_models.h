// The trackside dressing's models and pictures: hay bales, tyre stacks, tuff
// blocks, stakes, fencing, banners, a grandstand and the start gate's frame
// (".jm" models sharing one picture of material rows), and the billboard
// pictures of trees, bushes, spectators, flag marshals, the starter and the
// lap board.
#pragma once
#include <string>
#include <vector>

struct NamedFile {
  std::string name;  // relative to the track's "objects" folder
  std::string bytes;
};

// The start gate frame spans this many feet across the track.
std::vector<NamedFile> trackside_models(float gate_width);
// Every billboard picture (PNG with alpha); false when the font is missing.
bool trackside_pictures(std::vector<NamedFile>& files);

// A hinged gate bar: hinge along x at the origin, the bar lying flat toward
// +z (the riders) as it does once dropped; the race raises it about x.
std::string start_gate_bar_model();
