// Track objects: billboards, statues (models placed on the terrain, the
// starting gate pieces among them), flaggers and decals.
#pragma once

struct Stream;
struct Terrain;

// Empty object lists (room for 16 each) and empty 8 x 8 statue buckets.
void create_track_objects();
// The 2000 billboard slots kept for runtime use (no position, 1 x 1, no texture).
void create_runtime_billboards();
void load_flaggers(const char* track_dir);
// One entry of "billboards" / "statues"; false when it does not parse.
bool read_billboard(Stream* stream);
bool read_statue(Stream* stream);
// Enters every statue into the 8 x 8 buckets.
void bucket_statues();
int statue_count();
// The model file a statue is drawn with, or none.
const char* statue_model(int statue);
// Reads "decals" and enters every decal.
void load_decals(Terrain& terrain, const char* track_dir);
// Frees every object list, the buckets and the statues' buffers.
void free_track_objects();
