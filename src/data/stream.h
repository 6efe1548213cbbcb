// One stream type for every file the program reads or writes: a plain file, a
// byte range inside a ".saf" archive, or gzip-compressed data, all read the
// same way with one character of look-ahead.
//
// Typical use:
//   Stream* s = open_data("@tracks/x/desc", "rb");   // data/files.h
//   if (!s) return false;
//   char line[256];
//   while (read_line(s, line, sizeof line)) ...;      // or scan(), data/scan.h
//   close_data(s);
//
// Reads never fail hard: the end of the data (or a read error, or corrupt
// gzip data) shows as -1, none or a short count. Writes remember a failure in
// `write_failed`, and close_data() reports it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct GzipReader;  // decoder state of a gzip stream (private to stream.cpp)

struct Stream {
  FILE* file;
  int64_t base;      // where the data begin in the file (an archive member's offset, else 0)
  int64_t limit;     // how many bytes may be read (an archive member's size, else no limit)
  int64_t position;  // bytes delivered so far, a pushed-back character included
  int pushed;        // the pushed-back character, -1 when none
  bool gzip;
  bool write_failed;  // some write did not reach the file
  GzipReader* gz;
  void* memory;       // the copied text of a memory stream (open_text_stream)
  char* final_path;   // a replacing stream: close_data renames temp_path onto this
  char* temp_path;
};

constexpr int64_t stream_no_limit = INT64_MAX;

// A stream over an already open file, reading from `base` for at most `limit`
// bytes. The stream owns the file from then on. None when memory is short.
Stream* stream_from_file(FILE* file, int64_t base, int64_t limit);

// Turns a plain stream into a gzip stream reading its (remaining) bytes as
// compressed data. False, leaving the stream untouched, when the gzip header
// is short or wrong.
bool start_gzip(Stream* stream);

// A read stream over a copy of the bytes (tests, and parsing text held in memory).
Stream* open_text_stream(const char* text);
Stream* open_memory_stream(const void* bytes, size_t count);

// Closes the file and frees the stream; a gzip decoder ends with it. A
// replacing stream (open_replacing, data/files.h) is renamed into place here.
// Returns false when a write failed or the replacement could not be renamed
// into place; the old file is then left whole. None is accepted and ignored.
bool close_data(Stream* stream);
// Closes a replacing stream without renaming it into place (its temporary
// file is removed); any other stream is simply closed.
void abandon_data(Stream* stream);

// Byte 0..255, or -1 at the end.
int read_char(Stream* stream);
// The next byte without consuming it, or -1.
int peek_char(Stream* stream);
// Puts back one character read last (at most one; c < 0 does nothing).
void unread_char(Stream* stream, int c);
// Reads up to and including a line feed, the end of the data, or size - 1
// bytes, and terminates the text. None when the data had already ended (or
// size is below 2).
char* read_line(Stream* stream, char* buffer, int size);
// Bytes read: at most count and at most what is left before the limit.
int64_t read_block(Stream* stream, void* buffer, int64_t count);
// Plain data only, and only to a position below the limit.
bool seek(Stream* stream, int64_t position);

// Bytes left to read when that is known (plain files, archive members,
// memory), else -1 (gzip data).
int64_t stream_bytes_left(Stream* stream);
// Reads exactly count bytes into a new allocate()d block, or gives none when
// the data end first (*got, when given, says how many there were). A header
// that promises more than the data hold costs no large allocation: the count
// is checked against what is left where that is known, and otherwise the
// block grows with the data read.
void* read_exact_block(Stream* stream, int64_t count, int64_t* got);

// Runs a stream reader over bytes held in memory: every reader's buffer
// entry point. Ends the program when memory is short.
Stream* open_memory_stream_or_die(const void* bytes, size_t count);
template <typename Read>
auto read_from_bytes(const void* bytes, size_t count, Read read) {
  Stream* stream = open_memory_stream_or_die(bytes, count);
  auto result = read(stream);
  close_data(stream);
  return result;
}

bool write_char(Stream* stream, int c);
bool write_text(Stream* stream, const char* text);
int64_t write_block(Stream* stream, const void* bytes, int64_t count);
int print(Stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool flush(Stream* stream);
