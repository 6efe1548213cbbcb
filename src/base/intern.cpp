/*
 * Keeps one heap copy of each distinct string in a global list, so equal texts share one pointer
 * until free_interned releases them all.
 */
#include "base/intern.h"

#include <cstring>

#include "base/memory.h"
#include "base/vector.h"

static Vector<char*> g_interned;

const char* intern(const char* text) {
  // Lookup is a linear strcmp scan, so each call costs time in proportion to the number of strings
  // already interned.
  for (int i = 0; i < g_interned.count; ++i)
    if (strcmp(g_interned.data[i], text) == 0) return g_interned.data[i];
  size_t length = strlen(text);
  auto* copy = static_cast<char*>(allocate_or_die(length + 1));
  memcpy(copy, text, length + 1);
  if (!vector_append(g_interned, copy)) fatal_out_of_memory();
  return copy;
}

void free_interned() {
  for (int i = 0; i < g_interned.count; ++i) release(g_interned.data[i]);
  vector_free(g_interned);
}

int interned_count() { return g_interned.count; }
