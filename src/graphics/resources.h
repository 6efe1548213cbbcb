// Fonts, HUD pictures, textures and models shared by name.
#pragma once

void load_fonts_and_hud();
void delete_textures();
void delete_models();
void free_fonts();
