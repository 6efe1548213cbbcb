#include "graphics/resources.h"

#include "graphics/textures.h"

// Models and fonts arrive with their readers.
void load_fonts_and_hud() {}
void delete_textures() { purge_textures(true); }
void delete_models() {}
void free_fonts() {}
