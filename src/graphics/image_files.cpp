/*
 * Writes rows of 8-bit RGB pixels to a PNG file through libpng. Names that begin with "@" are
 * first resolved through home_path, and any other name is used as the path.
 */
#include "graphics/image_files.h"

#include <png.h>

#include <cstdio>

#include "data/files.h"

bool write_png_rgb(const char* name, int width, int height, const uint8_t* pixels) {
  char path[max_path_length + 1];
  if (name[0] == '@') {
    if (!home_path(name, path, sizeof path)) return false;
  } else {
    snprintf(path, sizeof path, "%s", name);
  }
  FILE* file = fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by longjmp back to this setjmp, so a failed setup and any later write
  // error both run this cleanup and return false.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed at three bytes a pixel. The offset is computed in size_t so large images do
  // not overflow int.
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * size_t(width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes are flushed on close, so a failing fclose also counts as a failed write.
  return fclose(file) == 0;
}
