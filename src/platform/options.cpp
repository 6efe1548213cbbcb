/*
 * Reads bracketed options from VESK_OPTIONS, keeps a first-wins table of name aliases, interns
 * input names so that equal texts share one pointer, and compares names loosely. The options text
 * is read from the environment once and cached until set_options_text replaces it.
 */
#include "platform/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/log.h"

// The platform layer allocates with the standard library directly: its threads
// never use the program's checked wrappers.

static bool g_options_read = false;
static std::string g_options;

const char* options_text() {
  if (!g_options_read) {
    const char* env = getenv("VESK_OPTIONS");
    g_options = env ? env : "";
    g_options_read = true;
  }
  return g_options.c_str();
}

void set_options_text(const char* text) {
  g_options_read = text != nullptr;
  g_options = text ? text : "";
}

// The text after "[name:" or none.
static const char* find_option(const char* name) {
  char key[64];
  // The name is cut to 60 characters, and the first "[name:" in the text wins.
  snprintf(key, sizeof key, "[%.60s:", name);
  const char* at = strstr(options_text(), key);
  return at ? at + strlen(key) : nullptr;
}

int option_flag(const char* name, int default_value) {
  const char* value = find_option(name);
  if (!value) return default_value;
  // The word must be followed at once by "]": "[vsync:on]" gives 1, while "[vsync:On]" is logged
  // and gives the default.
  if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0) return 1;
  if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0) return 0;
  log_printf("unrecognized setting for %s\n", name);
  return default_value;
}

int option_number(const char* name, int default_value) {
  const char* value = find_option(name);
  if (!value) return default_value;
  int number = 0;
  // Only a leading integer is read, so "[width:640px]" gives 640.
  if (sscanf(value, "%d", &number) != 1) {
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
  }
  return number;
}

struct Alias {
  std::string name;
  std::string value;
};
static std::vector<Alias> g_aliases;

void add_alias(const char* name, const char* value) {
  for (const Alias& a : g_aliases)
    if (a.name == name) {
      log_printf("Second alias for '%s' ('%s') ignored\n", name, value);
      return;
    }
  g_aliases.push_back({name, value});
}

const char* resolve_alias(const char* name) {
  for (const Alias& a : g_aliases)
    if (a.name == name) return a.value.c_str();
  // One lookup only: an alias's value is not itself resolved.
  return name;
}

void clear_aliases() { g_aliases.clear(); }

// Sorted by byte order; a set's nodes never move, so the texts stay put until
// the process ends.
static std::set<std::string> g_names;

const char* intern_name(const char* text) {
  try {
    // A duplicate insert returns the existing node, so equal texts always give the same pointer.
    return g_names.insert(text).first->c_str();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

static int fold(unsigned char c) {
  if (isspace(c) || c == '_') return ' ';
  return tolower(c);
}

int names_equal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = fold(static_cast<unsigned char>(*a));
    int cb = fold(static_cast<unsigned char>(*b));
    // Returns the folded difference at the first mismatch, or 0 at the common end: "Left_Shift"
    // equals "left shift".
    if (ca != cb || !ca) return ca - cb;
  }
}
