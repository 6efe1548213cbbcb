/*
 * Supplies the start-up option defaults.
 */
#include "base/start_options.h"

#include <cstring>

const char* const program_version = "2019-04-21-1494 snapshot";

StartOptions g_options;

void default_start_options(StartOptions& o) {
  // Clearing first leaves every field not named below at zero, false or null.
  memset(&o, 0, sizeof o);
  o.width = 640;
  o.height = 480;
  o.colour_depth = 16;
  o.depth_bits = 16;
  o.chase_center[0] = 0;
  o.chase_center[1] = 2.52f;
  o.chase_center[2] = 0.52f;
  o.show_paused = true;
  o.show_hud = true;
  o.mmx = true;
  o.batch_robots = -1;
  o.batch_laps = -1;
}
