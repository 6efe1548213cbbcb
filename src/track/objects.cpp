#include "track/objects.h"

// Track objects arrive with their own work; until then a track has none.
void create_track_objects() {}
void create_runtime_billboards() {}
void load_flaggers(const char*) {}
bool read_billboard(Stream*) { return false; }
bool read_statue(Stream*) { return false; }
void bucket_statues() {}
int statue_count() { return 0; }
const char* statue_model(int) { return nullptr; }
void load_decals(Terrain&, const char*) {}
void free_track_objects() {}
