// One billboard slot: an upright picture facing the eye (trees, crowds, signs,
// the start gate and lap board, flaggers) or a roost particle.
#pragma once
#include <cstdint>

struct Billboard {
  float x, y, z;        // base point; y = ground height plus the offset
  float size;           // height of the picture
  float height_offset;  // the base's height above the ground, as given
  float aspect;         // width / height
  uint32_t sort_key;    // written each frame by the frame renderer
  unsigned texture;     // 0 hides the billboard
  uint8_t colour[4];    // red, green, blue, alpha
};

// The first slots of every track belong to the roost particles.
constexpr int runtime_billboard_slots = 2000;
