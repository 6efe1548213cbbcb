// Picture files: the readers (PNG, binary and text PPM/PGM, the predictive
// "J6"/"J7" format, ".seq" animations, "LINK" alias files) and the writers
// (PNG, PPM, PGM, J6/J7). Everything reads and writes through Streams, so
// ".gz" forms and archive members work everywhere.
//
// Readers fill a Picture (data/pixels.h) holding level 0 only and return
// false with a reason ("Can't parse PPM header", ...) on bad data; they never
// show messages themselves, so the caller can name the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/pixels.h"
#include "data/stream.h"

constexpr int picture_reason_bytes = 160;

// 16-bit grey samples (terrain heights), rows top to bottom.
struct GreyPicture {
  uint16_t* samples;  // from allocate()
  int width, height;
};
void free_grey_picture(GreyPicture& picture);

// The first word of a picture file, which chooses its reader. The bytes it
// consumed are kept so the PNG reader can start from the real beginning.
struct PictureHead {
  char word[16];  // at most 15 characters; empty at once-white or empty data
  uint8_t consumed[64];
  int consumed_count;
};
void read_picture_head(Stream* stream, PictureHead* head);

// PNG as 8-bit RGB (3 channels) or RGBA (4, when the picture has alpha or a
// transparency chunk). `info`, when given, receives every text chunk in file
// order as one allocate()d text (none without text). `head` may be none.
bool read_png(Stream* stream, const PictureHead* head, Picture* picture, char** info, char* reason);
// PNG as 16-bit grey: colour converted with the standard weights, 8-bit
// samples widened by repeating the byte, alpha dropped.
bool read_png_grey16(Stream* stream, GreyPicture* picture, char* reason);

// Binary ("P6", "P5") or text ("P3", "P2") PPM/PGM, magic included: 3 or 1
// channels. Samples scale to 0..255 when the maximum value is not 255;
// binary files with a maximum above 255 hold two bytes per sample.
bool read_pnm(Stream* stream, Picture* picture, char* reason);
// The same after the magic word was read: `digit` is '2', '3', '5' or '6'.
bool read_pnm_body(Stream* stream, char digit, Picture* picture, char* reason);

// "J6" (3 channels) or "J7" (4) after the magic word.
bool read_j_body(Stream* stream, int channels, Picture* picture, char* reason);

// Any single picture after its head: J6, J7, PPM, PGM, else PNG.
bool read_picture_stream(Stream* stream, const PictureHead* head, Picture* picture, char** info, char* reason);
// Appends the text of name + ".info", when that file exists, to the info text.
void append_info_companion(const char* name, char** info);

// Any single picture by name (through the data search): J6, J7, PPM, PGM or
// PNG by its first word. `info` as for read_png, with the name + ".info"
// companion appended. False when the file cannot be opened (reason empty) or
// read (reason set).
bool read_picture_file(const char* name, Picture* picture, char** info, char* reason);
// The same for a picture held in memory (no companion).
bool read_picture_bytes(const void* bytes, size_t count, Picture* picture, char** info, char* reason);

// A ".seq" animation after its magic word "ANIM1".
struct SequenceFile {
  int order_length;   // L
  int frame_count;    // F
  int tics_per_step;  // at least 1
  bool loop;
  int* order;         // L frame indices, each 0..F-1
  Picture* frames;    // F pictures of one size and channel count
};
constexpr int max_sequence_frames = 1024;
constexpr int max_sequence_order = 65536;
bool read_sequence_body(Stream* stream, SequenceFile* sequence, char* reason);
void free_sequence(SequenceFile& sequence);

// A "LINK" file after its magic word: the rest of the file (at most 1023
// bytes) trimmed. False when nothing names a target.
bool read_link_body(Stream* stream, char* target, int size);

// Writers. The Stream forms write to an open stream; the name forms write an
// "@" name (the home directory) or a real path through a temporary file that
// replaces the old one only when every byte got there. Rows run top to bottom.
//
// PNG of 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA) channels at 8 or 16
// bits; 16-bit samples are uint16_t values. `text` (optional) goes into a text
// chunk: the directives ("[mip_max_alpha]", ...) the texture loader looks for.
bool write_png(Stream* stream, int width, int height, int channels, int bits, const void* samples,
               const char* text);
bool write_png_file(const char* name, int width, int height, int channels, int bits, const void* samples,
                    const char* text);
// 8-bit RGB (screenshots, pictures made by the tools).
bool write_png_rgb(const char* name, int width, int height, const uint8_t* pixels);
// 16-bit grey (terrain heights).
bool write_png_grey16(const char* name, int width, int height, const uint16_t* samples);
// "P6\n%d %d\n255\n" and the RGB bytes; "P5" and grey bytes for PGM.
bool write_ppm(Stream* stream, int width, int height, const uint8_t* rgb);
bool write_ppm_file(const char* name, int width, int height, const uint8_t* rgb);
bool write_pgm(Stream* stream, int width, int height, const uint8_t* grey);
bool write_pgm_file(const char* name, int width, int height, const uint8_t* grey);
// "J6" (3 channels) or "J7" (4).
bool write_j_image(Stream* stream, int width, int height, int channels, const uint8_t* pixels);
bool write_j_image_file(const char* name, int width, int height, int channels, const uint8_t* pixels);

// The same encodings into memory, for the data generator's archive members.
bool encode_png(int width, int height, int channels, int bits, const void* samples, const char* text,
                std::string* bytes);
bool encode_ppm(int width, int height, const uint8_t* rgb, std::string* bytes);
bool encode_pgm(int width, int height, const uint8_t* grey, std::string* bytes);
bool encode_j_image(int width, int height, int channels, const uint8_t* pixels, std::string* bytes);
