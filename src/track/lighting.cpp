#include "track/lighting.h"

// Until the lighting file is read every track has these built-in values.
TrackLighting g_lighting = {{0.5f, 0.70710677f, 0.5f}, {1.2f, 1.15f, 1.05f}, {0.45f, 0.47f, 0.55f}};

void load_lighting(const char*) {}
void load_cameras(const char*) {}
void free_lighting() {}
