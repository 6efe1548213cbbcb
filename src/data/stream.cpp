/*
 * Byte streams over a stdio FILE, limited to a window of limit bytes starting at base, with a
 * one-character pushback slot. After start_gzip, reads come through zlib raw inflate instead; the
 * gzip header is parsed here by hand. Memory streams read a private copy through fmemopen. Write
 * calls record any failure in a sticky flag, and close_data combines that flag with a flush, an
 * fsync and a rename for streams that replace a file. It deletes the temporary file whenever
 * anything failed.
 */
#include "data/stream.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdarg>
#include <cstring>

#include "base/memory.h"
#include "platform/log.h"

// The size of each compressed chunk read from the file; start_gzip's header must also fit in the
// first chunk.
constexpr int gzip_input_bytes = 16384;
// The decompressed bytes produced per inflate call and then handed out by read_gzip.
constexpr int gzip_window_bytes = 1024;

struct GzipReader {
  z_stream z;
  unsigned char input[gzip_input_bytes];
  unsigned char window[gzip_window_bytes];
  int cursor;             // next byte of the window to deliver
  int filled;             // bytes in the window
  // Starts as the bytes left in the window after the first chunk. It drops to zero on a short or
  // failed read, so a truncated file ends the data.
  int64_t compressed_left;  // compressed bytes not yet read from the file
  bool ended;
};

// A negative limit becomes 0, so every read on the stream returns nothing. A pushed value of -1
// marks the pushback slot as empty, and the zeroed allocation leaves gz, memory and both paths
// null.
Stream* stream_from_file(FILE* file, int64_t base, int64_t limit) {
  auto* s = static_cast<Stream*>(allocate_zeroed(1, sizeof(Stream)));
  if (!s) return nullptr;
  s->file = file;
  s->base = base;
  s->limit = limit < 0 ? 0 : limit;
  s->pushed = -1;
  return s;
}

// The stream owns the copy, which free_stream releases. The limit is count, so the spare byte is
// never delivered. For example, empty text gives a 1-byte buffer, limit 0, and -1 from the first
// read_char.
Stream* open_memory_stream(const void* bytes, size_t count) {
  // fmemopen refuses an empty buffer, so keep one spare byte.
  void* copy = allocate(count + 1);
  if (!copy) return nullptr;
  if (count) memcpy(copy, bytes, count);
  FILE* file = fmemopen(copy, count + 1, "rb");
  if (!file) {
    release(copy);
    return nullptr;
  }
  Stream* s = stream_from_file(file, 0, int64_t(count));
  if (!s) {
    fclose(file);
    release(copy);
    return nullptr;
  }
  s->memory = copy;
  return s;
}

// Never returns null: it calls fatal_out_of_memory instead.
Stream* open_memory_stream_or_die(const void* bytes, size_t count) {
  Stream* s = open_memory_stream(bytes, count);
  if (!s) fatal_out_of_memory();
  return s;
}

Stream* open_text_stream(const char* text) { return open_memory_stream(text, strlen(text)); }

// inflateEnd must come before the reader is released, because the z_stream lives inside it.
static void free_stream(Stream* s) {
  if (s->gz) {
    inflateEnd(&s->gz->z);
    release(s->gz);
  }
  release(s->memory);
  release(s->final_path);
  release(s->temp_path);
  release(s);
}

// A null stream returns false. A write failed earlier stops the flush, the fsync and the rename,
// and the temporary file is removed. The final file is replaced only when every step succeeds.
bool close_data(Stream* s) {
  if (!s) return false;
  bool ok = !s->write_failed;
  if (s->file) {
    if (s->final_path && ok) {
      // The data must be on the disk before the name points at them.
      ok = fflush(s->file) == 0 && fsync(fileno(s->file)) == 0;
    }
    if (fclose(s->file) != 0) ok = false;
  }
  if (s->final_path) {
    if (ok && rename(s->temp_path, s->final_path) != 0) {
      log_printf("Can't replace %s\n", s->final_path);
      ok = false;
    }
    if (!ok) remove(s->temp_path);
  }
  free_stream(s);
  return ok;
}

// Closes without reporting anything and never renames, so a half-written replacement is discarded.
void abandon_data(Stream* s) {
  if (!s) return;
  if (s->file) fclose(s->file);
  if (s->final_path) remove(s->temp_path);
  free_stream(s);
}

// Plain bytes from the file, within the limit.
static int64_t read_plain(Stream* s, void* buffer, int64_t count) {
  int64_t left = s->limit - s->position;
  if (count > left) count = left;
  if (count <= 0) return 0;
  size_t n = fread(buffer, 1, size_t(count), s->file);
  s->position += int64_t(n);
  return int64_t(n);
}

// Runs the decoder until the window holds something or the data end.
static bool refill_window(Stream* s) {
  GzipReader* g = s->gz;
  g->cursor = g->filled = 0;
  while (!g->ended) {
    if (g->z.avail_in == 0 && g->compressed_left > 0) {
      int64_t want = g->compressed_left < gzip_input_bytes ? g->compressed_left : gzip_input_bytes;
      size_t n = fread(g->input, 1, size_t(want), s->file);
      g->compressed_left = n ? g->compressed_left - int64_t(n) : 0;
      g->z.next_in = g->input;
      g->z.avail_in = unsigned(n);
    }
    g->z.next_out = g->window;
    g->z.avail_out = gzip_window_bytes;
    int result = inflate(&g->z, Z_NO_FLUSH);
    g->filled = gzip_window_bytes - int(g->z.avail_out);
    // Corrupt or truncated data end the stream where they go wrong.
    if (result != Z_OK) g->ended = true;
    if (g->filled > 0) return true;
    if (g->z.avail_in == 0 && g->compressed_left == 0) g->ended = true;
  }
  return g->filled > 0;
}

// Copies out of the window and refills it as it empties. position counts decompressed bytes, so it
// starts at 0 after the header.
static int64_t read_gzip(Stream* s, void* buffer, int64_t count) {
  GzipReader* g = s->gz;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (g->cursor == g->filled && !refill_window(s)) break;
    int64_t n = g->filled - g->cursor;
    if (n > count - done) n = count - done;
    memcpy(out + done, g->window + g->cursor, size_t(n));
    g->cursor += int(n);
    done += n;
  }
  s->position += done;
  return done;
}

static int64_t read_raw(Stream* s, void* buffer, int64_t count) {
  if (!s->file) return 0;
  return s->gz ? read_gzip(s, buffer, count) : read_plain(s, buffer, count);
}

// Must be called with the stream positioned at a gzip header. It checks the magic bytes, deflate
// method 8 and the reserved flag bits. It then skips the optional extra field (length stored low
// byte first), the zero-terminated name and comment, and the 2-byte header check. The window bits
// of -15 select raw deflate because the header is handled here; the trailer is never checked.
bool start_gzip(Stream* s) {
  auto* g = static_cast<GzipReader*>(allocate_zeroed(1, sizeof(GzipReader)));
  if (!g) return false;
  int64_t n = read_plain(s, g->input, gzip_input_bytes);
  const unsigned char* b = g->input;
  int64_t h = 10;
  bool ok = n >= 10 && b[0] == 0x1F && b[1] == 0x8B && b[2] == 8 && !(b[3] & 0xE0);
  int flags = ok ? b[3] : 0;
  if (ok && (flags & 0x04)) {
    ok = h + 2 <= n;
    if (ok) h += 2 + (b[h] | b[h + 1] << 8);
  }
  static const int name_flags[] = {0x08, 0x10};  // file name, comment
  for (int flag : name_flags) {
    if (!ok || !(flags & flag)) continue;
    while (h < n && b[h]) ++h;
    ok = h < n;
    // Steps past the terminating zero. For example, flag 0x08 with the name "a" moves h from 10 to
    // 12.
    ++h;
  }
  if (ok && (flags & 0x02)) h += 2;
  ok = ok && h <= n;
  if (!ok || inflateInit2(&g->z, -15) != Z_OK) {
    release(g);
    return false;
  }
  g->z.next_in = g->input + h;
  g->z.avail_in = unsigned(n - h);
  // Everything after the first chunk within the old limit is left to read. The limit is then
  // lifted, because decompressed sizes are unknown; seek and stream_bytes_left refuse gzip
  // streams.
  g->compressed_left = s->limit - s->position;
  s->gz = g;
  s->gzip = true;
  s->limit = stream_no_limit;
  s->position = 0;
  s->pushed = -1;
  return true;
}

// Returns 0 to 255, or -1 at the end of the data. The pushback slot is served first, and plain
// files take a getc fast path that checks the limit.
int read_char(Stream* s) {
  if (s->pushed >= 0) {
    int c = s->pushed;
    s->pushed = -1;
    return c;
  }
  if (!s->gz && s->file) {
    if (s->position >= s->limit) return -1;
    int c = getc(s->file);
    if (c == EOF) return -1;
    ++s->position;
    return c;
  }
  unsigned char c;
  return read_raw(s, &c, 1) == 1 ? c : -1;
}

// A -1 result is stored as an empty slot, so reaching the end is checked again on the next call.
int peek_char(Stream* s) {
  if (s->pushed < 0) s->pushed = read_char(s);
  return s->pushed;
}

// There is only one slot: a second unread replaces the first, and a negative value is ignored.
void unread_char(Stream* s, int c) {
  if (c >= 0) s->pushed = c & 0xFF;
}

// The newline is kept. With size 4, "abcdef\n" comes back as "abc", then "def", then "\n". The
// result is null only when nothing at all could be read.
char* read_line(Stream* s, char* buffer, int size) {
  if (size < 2) return nullptr;  // no room for a character: nothing could ever be read
  int n = 0;
  int c = 0;
  while (n < size - 1 && (c = read_char(s)) >= 0) {
    buffer[n++] = char(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  if (n == 0 && c < 0) return nullptr;
  return buffer;
}

// A pushed-back character counts as the first byte of the block.
int64_t read_block(Stream* s, void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  if (s->pushed >= 0) {
    out[done++] = static_cast<unsigned char>(s->pushed);
    s->pushed = -1;
  }
  return done + read_raw(s, out + done, count - done);
}

// The position must be below the limit, so seeking exactly to the end fails. A successful seek
// drops any pushed-back character.
bool seek(Stream* s, int64_t position) {
  if (s->gz || !s->file || position < 0 || position >= s->limit) return false;
  if (fseeko(s->file, off_t(s->base + position), SEEK_SET) != 0) return false;
  s->position = position;
  s->pushed = -1;
  return true;
}

// Returns -1 when the length is unknown: for gzip streams, streams without a file, and unlimited
// streams over a file that is not a regular file. The count includes any pushed-back byte.
int64_t stream_bytes_left(Stream* s) {
  if (!s->file || s->gz) return -1;
  int64_t pushed = s->pushed >= 0 ? 1 : 0;
  if (s->limit != stream_no_limit) return s->limit - s->position + pushed;
  struct stat status;
  int descriptor = fileno(s->file);
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  int64_t left = int64_t(status.st_size) - s->base - s->position;
  return (left < 0 ? 0 : left) + pushed;
}

// Returns a block the caller must release, or null. *got tells how many bytes were available or
// read. A count of 0 still returns a 1-byte block.
void* read_exact_block(Stream* s, int64_t count, int64_t* got) {
  if (got) *got = 0;
  if (count < 0) return nullptr;
  int64_t left = stream_bytes_left(s);
  if (left >= 0 && left < count) {
    if (got) *got = left;
    return nullptr;
  }
  // Unknown length: grow from 1 MiB, doubling, as the data arrive.
  int64_t room = left >= 0 || count <= (int64_t(1) << 20) ? count : int64_t(1) << 20;
  auto* block = static_cast<unsigned char*>(allocate(size_t(room > 0 ? room : 1)));
  int64_t done = 0;
  while (block) {
    int64_t n = read_block(s, block + done, room - done);
    done += n;
    if (done < room || room == count) break;
    int64_t grown = room * 2 < count ? room * 2 : count;
    auto* bigger = static_cast<unsigned char*>(reallocate(block, size_t(grown)));
    if (!bigger) break;
    block = bigger;
    room = grown;
  }
  if (got) *got = done;
  if (done == count && block) return block;
  release(block);
  return nullptr;
}

// Every write call sets write_failed on error. The flag is never cleared, and close_data reports
// it.
bool write_char(Stream* s, int c) {
  if (putc(c, s->file) == EOF) {
    s->write_failed = true;
    return false;
  }
  return true;
}

bool write_text(Stream* s, const char* text) {
  size_t n = strlen(text);
  return write_block(s, text, int64_t(n)) == int64_t(n);
}

int64_t write_block(Stream* s, const void* bytes, int64_t count) {
  if (count <= 0) return 0;
  size_t n = fwrite(bytes, 1, size_t(count), s->file);
  if (int64_t(n) != count) s->write_failed = true;
  return int64_t(n);
}

// A negative vfprintf result counts as a failure. Short writes that stdio buffers may show up only
// at flush or close.
int print(Stream* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfprintf(s->file, format, args);
  va_end(args);
  if (n < 0) s->write_failed = true;
  return n;
}

bool flush(Stream* s) {
  if (fflush(s->file) != 0) {
    s->write_failed = true;
    return false;
  }
  return true;
}
