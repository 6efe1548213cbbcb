#include "graphics/resources.h"

// Textures, models and fonts arrive with their readers.
void load_fonts_and_hud() {}
void delete_textures() {}
void delete_models() {}
void free_fonts() {}
