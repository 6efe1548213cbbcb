// Where files live: the home directory (everything the program writes), the
// game-data directory, ".saf" archives inside them, and the sorted file index.
//
// A name that starts with "@" is a path inside the data tree ("@config",
// "@tracks/rabbithill/desc"); any other name is a real path. Reading an "@"
// name tries the home directory, then the data directory (each also with
// ".gz" added), then the members of the ".saf" archives.
#pragma once
#include <cstdint>

#include "data/stream.h"

// Real paths made here are at most this long; longer ones fail, never cut.
constexpr int max_path_length = 511;

// The k-th data directory ("/" terminated), or none. k = 0 is the home directory.
const char* data_directory(int k);
int data_directory_count();
// Forgets the directories (and the index) so the next call computes them again (tests).
void reset_data_directories();

// Creates the directory and every missing parent; returns success.
bool make_directories(const char* path);

// Whether a name taken from outside (a data file, a demo, a script, the
// network, the console) stays inside the data tree: no absolute path, drive
// letter, UNC form or ".." part. A leading "@" is allowed. Shows a message
// naming it when it does not.
bool safe_data_name(const char* name);
// The same test without the message.
bool is_safe_data_name(const char* name);

// Opens a name for reading or writing. `mode` is a C open mode ("rb", "wb",
// "ab", ...), optionally preceded by "~" to keep a numbered backup
// ("name.~1~", "name.~2~", ...) of an existing file first. A read mode has
// "r" and no "+". Writing an "@" name creates the missing directories and
// lands in the home directory. None when the name cannot be opened.
Stream* open_data(const char* name, const char* mode);

// Opens a write stream on a temporary file beside the name's real file;
// close_data renames it onto the real file only when every write succeeded,
// so a crash or a full disk mid-write leaves the old file whole.
// abandon_data drops it. Only "@" names (the home directory) and real paths.
Stream* open_replacing(const char* name);

// Whether a file name (without directories) is one of open_replacing's
// temporaries, "name.XXXXXX.zqnew": never data, left out of the file index.
bool is_replacing_temporary(const char* file_name);
// How old a temporary must be before start-up removes it as a crash's leftover
// (a write still going on in another instance is younger).
constexpr int stale_temporary_seconds = 3600;

// Renames a file; "@" names stand for the home directory only. An existing
// target is replaced in one step. Returns success.
bool rename_data(const char* from, const char* to);

// The whole content of a file (read through open_data) as zero-terminated
// text owned by the caller (release()), or none. Files of 16 MiB or more give none.
char* file_to_string(const char* name);
constexpr int64_t file_to_string_limit = 16777216;

// The null-terminated list of every name in the data tree, in index order,
// without case-insensitive duplicates. Builds the index on first use.
const char* const* file_index();
// Whether the name (without "@") is in the index, compared case-insensitively.
bool file_exists(const char* name);
int file_index_size();
// Writes entry i as "name -> path to open" (cut to fit); false when there is no entry i.
bool describe_index_entry(int i, char* buffer, int size);
// Releases the index, the file list and the data-directory strings.
void free_file_index();

// The real path a written "@name" goes to (the home directory), or false when
// the name is unsafe or too long.
bool home_path(const char* name, char* path, int size);

// Creates the home directory, sends the log to its "lastlog.txt" and returns
// whether a data directory holds the base archive "zzzz.saf".
bool find_game_data();

// Creates the home directory and opens it in the system's file browser.
bool open_home_folder();

// Asks for a large working set and a high priority (race reset); logs the outcome.
void tune_process();
