/*
 * Adds the sky, font and title pictures to one archive; only fonts and title report failure.
 */
#include "view_pictures.h"

#include "font_pictures.h"
#include "sky_pictures.h"
#include "title_picture.h"

bool add_view_pictures(ArchiveBuilder& archive) {
  add_sky_pictures(archive);
  // When the fonts fail, the title picture is never added.
  return add_font_pictures(archive) && add_title_picture(archive);
}
