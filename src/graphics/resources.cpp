/*
 * Loads the fonts and HUD pictures at start-up into the shared g_hud_textures and gives the title
 * picture to the loading screen. The delete functions purge every texture or model and reset those
 * handles.
 */
#include "graphics/resources.h"

#include "graphics/loading_screen.h"
#include "graphics/models.h"
#include "graphics/text.h"
#include "graphics/textures.h"

HudTextures g_hud_textures;

void load_fonts_and_hud() {
  load_fonts();
  g_hud_textures.tach = load_texture("!@tach.png");
  g_hud_textures.shifter = load_texture("!@shifter.png");
  g_hud_textures.pitboard = load_texture("!@pitboard.png");
  g_hud_textures.title = load_texture("!@title.png");
  set_loading_title_texture(g_hud_textures.title);
}

void delete_textures() {
  purge_textures(true);
  g_hud_textures = {};
  // Cleared so the loading screen no longer holds the handle of the purged title picture.
  set_loading_title_texture(0);
}

void delete_models() { purge_models(true); }
