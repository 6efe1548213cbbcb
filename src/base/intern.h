// Interned strings: one immutable copy of each distinct text, kept until shutdown.
#pragma once

// Returns the stored copy equal to text, adding one when new. Out of memory is fatal.
const char* intern(const char* text);

// Releases every interned string (shutdown).
void free_interned();

int interned_count();
