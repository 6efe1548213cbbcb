// The program's scanf-style text scanner, reading straight from a stream. It
// is the parser behind nearly every text format of the program.
//
// Format rules:
// - white space in the format skips any white space in the input;
// - any other character except "%" must be the next input character, else
//   scan returns -1 at once (even when values were already assigned);
// - a conversion is "%", then in any order "*" (read, do not assign), a width,
//   "h" (16-bit integers), "l" (double), "ll"/"L"/"q" (long double), then one of
//     d  decimal int          i  int with "0x"/"0" prefix for hex/octal
//     o  octal int            x X  hexadecimal int
//     f  float (double with "l", long double with "L")
//     s  a word:   TWO arguments, char* buffer and int capacity (bytes, the
//        terminating zero included). The whole word is consumed; what does
//        not fit is dropped, so no input can overflow the buffer.
//     [  a scan set ("[^\n]", "[a-z_]"): TWO arguments as for "s"
//     c  exactly width characters (default 1), no terminating zero
//     n  characters consumed so far by this call (int*, or short* with "h")
//     %  a literal "%"
//   "*" conversions take no argument.
// - Integers are always stored as int (short with "h") and saturate at the
//   limits of that type instead of wrapping; "o", "x" and prefixed "i" values
//   saturate at the unsigned range and are stored as its bit pattern. Floating
//   values saturate at the largest finite value of the stored type.
// - Result: the number of values assigned. A conversion that fails (no digits,
//   no matching character) ends the scan there, and the character that failed
//   stays unread. The end of the input before or during a conversion returns
//   the count, or -1 when nothing was assigned.
#pragma once
#include <cstdarg>

#include "data/stream.h"

int scan(Stream* stream, const char* format, ...);
int vscan(Stream* stream, const char* format, va_list args);

// scan with "%d": the value, or -2147483648 when no integer could be read.
int read_int(Stream* stream);

// Skips white space and every line that begins with "#", stopping before the
// next other character.
void skip_comments(Stream* stream);
