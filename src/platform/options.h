// Platform options from VESK_OPTIONS ("[name:value]..."), name aliases and the
// sorted set of interned input names.
#pragma once

// Reads the options text from the environment on first use.
const char* options_text();
// For tests: replaces the options text (nullptr re-reads the environment).
void set_options_text(const char* text);

int option_flag(const char* name, int default_value);
int option_number(const char* name, int default_value);

void add_alias(const char* name, const char* value);
// The alias of name, or name itself (exact, case-sensitive).
const char* resolve_alias(const char* name);
void clear_aliases();

// The unique stored copy of text, or none when memory runs out.
const char* intern_name(const char* text);

// Compares ignoring case, with white space and "_" taken as a space.
int names_equal(const char* a, const char* b);
