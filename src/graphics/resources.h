// Fonts, HUD pictures, textures and models shared by name.
#pragma once

// The pictures loaded at start-up (0 when missing).
struct HudTextures {
  unsigned tach, shifter, pitboard, title;
};

extern HudTextures g_hud_textures;

// Start-up: the fonts, then the HUD pictures and the title picture (which
// also goes behind the loading screen).
void load_fonts_and_hud();
void delete_textures();
void delete_models();
void free_fonts();
