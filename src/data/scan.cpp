/*
 * Reads formatted input from a Stream in the manner of scanf. vscan walks the format, matches
 * white space and literal characters itself, and hands each conversion to a helper that takes
 * characters through a Scanner. The Scanner counts characters taken minus those pushed back, which
 * %n reports, and each helper pushes back the one character that ended its field. Helpers consume
 * the caller's arguments from one shared va_list in format order; %s and %[ take a buffer and an
 * int capacity. The result is the number of stored conversions, or -1 when the input ends before
 * any is stored or a literal does not match.
 */
#include "data/scan.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Kept apart from -1 (end of input). finish() pushes back neither, but only -1 turns an empty
// field into ended: "%1d" on "-5" takes the sign, hits the width and fails instead of ending.
constexpr int not_read = -2;  // the width stopped us before reading a character
// Used as the width when the format gives none, and as the ceiling for widths it does give.
constexpr int default_width = 1000000;
// Exponent digits stop growing here, so 1e999999 cannot overflow int and still saturates to the
// largest value.
constexpr int exponent_limit = 100000;

struct Scanner {
  Stream* stream;
  int consumed;  // characters taken by this call
};

// Negative results (end of input) are passed on without being counted.
int get(Scanner& s) {
  int c = read_char(s.stream);
  if (c >= 0) ++s.consumed;
  return c;
}

// Ignores negative values, so callers can push back whatever get returned, end of input included.
void unget(Scanner& s, int c) {
  if (c < 0) return;
  unread_char(s.stream, c);
  --s.consumed;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads past white space; returns the first other character (read) or -1.
int skip_space(Scanner& s) {
  int c = get(s);
  while (is_space(c)) c = get(s);
  return c;
}

// Letters give 10 to 35 and anything else gives 99, so one comparison with the base rejects both:
// 'g' is 16 and ends a hex field.
int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A field of at most `width` characters whose first character is already read.
struct Field {
  Scanner& s;
  int c;
  int used;
  int width;
  // used counts characters taken, sign and prefix included. Once it reaches width, the next
  // character is left unread: "%3d" on "12345" stores 123 and leaves "45".
  void advance() {
    ++used;
    c = used < width ? get(s) : not_read;
  }
  // Returns the character that ended the field to the stream.
  void finish() {
    if (c >= 0) unget(s, c);
  }
};

// ended means the input ran out before the field had any characters; vscan turns it into -1 when
// nothing was stored yet.
enum class Result { ok, failed, ended };

Result scan_integer(Scanner& s, char conversion, int width, bool suppress, int h, va_list& args) {
  int first = skip_space(s);
  if (first < 0) return Result::ended;
  Field f = {s, first, 0, width};
  bool negative = false;
  if (f.c == '+' || f.c == '-') {
    negative = f.c == '-';
    f.advance();
  }
  int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  bool is_signed = conversion == 'd' || conversion == 'i';
  int digits = 0;
  // With %i, a leading 0 means octal, or hex after 0x. The 0 counts as a digit, so "0" alone
  // stores 0.
  if (conversion == 'i' && f.c == '0') {
    digits = 1;
    base = 8;
    is_signed = false;
    f.advance();
    if (f.c == 'x' || f.c == 'X') {
      base = 16;
      f.advance();
    }
  }
  // Sets the magnitude limit for the target type, one larger for negatives. The value sticks at
  // the cap instead of wrapping: "%hd" on "-40000" stores -32768, and "%d" on "99999999999" stores
  // 2147483647.
  uint64_t cap = is_signed ? (h ? (negative ? 32768u : 32767u) : (negative ? 2147483648u : 2147483647u))
                           : (h ? 65535u : 4294967295u);
  uint64_t value = 0;
  while (f.c >= 0 && digit_value(f.c) < base) {
    value = value * base + digit_value(f.c);
    if (value > cap) value = cap;
    ++digits;
    f.advance();
  }
  int stop = f.c;
  f.finish();
  if (digits == 0) return stop == -1 ? Result::ended : Result::failed;
  if (suppress) return Result::ok;
  // Stores through unsigned truncation, so unsigned conversions keep their bits: "%x" on
  // "ffffffff" stores -1 in the int.
  int64_t signed_value = negative ? -int64_t(value) : int64_t(value);
  if (h)
    *va_arg(args, short*) = static_cast<short>(static_cast<uint16_t>(signed_value));
  else
    *va_arg(args, int*) = static_cast<int>(static_cast<uint32_t>(signed_value));
  return Result::ok;
}

// 10^1, 10^2, 10^4, ... 10^4096.
const long double* powers_of_ten() {
  static long double table[13];
  static bool built = false;
  // table[i] is 10 to the power 2^i, made by repeated squaring and built on the first call.
  if (!built) {
    long double p = 10.0L;
    for (int i = 0; i < 13; ++i) {
      table[i] = p;
      p *= p;
    }
    built = true;
  }
  return table;
}

// Applies the exponent bit by bit: 13 is binary 1101, so the value is scaled by 10^1, 10^4 and
// 10^8.
long double scale_by_ten(long double value, int exponent) {
  const long double* powers = powers_of_ten();
  bool down = exponent < 0;
  unsigned e = unsigned(down ? -exponent : exponent);
  // Exponents above 8191 need more bits than the table has, so 10^4096 is taken off first. The
  // loop quits early once the value is 0 or infinite, which further scaling cannot change.
  while (e > 8191 && value != 0 && std::isfinite(value)) {
    value = down ? value / powers[12] : value * powers[12];
    e -= 4096;
  }
  for (int i = 0; i < 13 && e; ++i, e >>= 1)
    if (e & 1) value = down ? value / powers[i] : value * powers[i];
  return value;
}

template <typename T>
T saturate(long double value, T largest) {
  // Out-of-range results, infinity included, become the largest finite value of the target type
  // with the same sign.
  if (value > largest) return largest;
  if (value < -largest) return -largest;
  return static_cast<T>(value);
}

// Reads decimal only, with optional sign, fraction and exponent: "1.25e2" gives mantissa 125 and
// exponent -2 + 2 = 0, so 125.
Result scan_float(Scanner& s, int width, bool suppress, int l, va_list& args) {
  int first = skip_space(s);
  if (first < 0) return Result::ended;
  Field f = {s, first, 0, width};
  bool negative = false;
  if (f.c == '+' || f.c == '-') {
    negative = f.c == '-';
    f.advance();
  }
  long double mantissa = 0;
  int exponent = 0;
  int digits = 0;
  // Digits beyond what the mantissa can hold only move the exponent.
  auto take_digit = [&](bool fraction) {
    // Once the mantissa reaches 1e19, fraction digits are dropped and each further integer digit
    // adds one to the exponent instead.
    if (mantissa < 1e19L) {
      mantissa = mantissa * 10 + (f.c - '0');
      if (fraction) --exponent;
    } else if (!fraction) {
      ++exponent;
    }
    ++digits;
    f.advance();
  };
  while (f.c >= '0' && f.c <= '9') take_digit(false);
  if (f.c == '.') {
    f.advance();
    while (f.c >= '0' && f.c <= '9') take_digit(true);
  }
  // A bare sign or "." has no digits and fails.
  if (digits == 0) {
    int stop = f.c;
    f.finish();
    return stop == -1 ? Result::ended : Result::failed;
  }
  if (f.c == 'e' || f.c == 'E') {
    f.advance();
    int sign = 1;
    if (f.c == '+' || f.c == '-') {
      sign = f.c == '-' ? -1 : 1;
      f.advance();
    }
    int e = 0;
    while (f.c >= '0' && f.c <= '9') {
      e = e * 10 + (f.c - '0');
      if (e > exponent_limit) e = exponent_limit;
      f.advance();
    }
    exponent += sign * e;
  }
  f.finish();
  if (suppress) return Result::ok;
  // A zero mantissa skips scaling, so "0e99999" stays 0.
  long double value = mantissa == 0 ? 0.0L : scale_by_ten(mantissa, exponent);
  if (negative) value = -value;
  // No l stores a float, one l a double, and two l, L or q a long double.
  if (l == 0)
    *va_arg(args, float*) = saturate<float>(value, FLT_MAX);
  else if (l == 1)
    *va_arg(args, double*) = saturate<double>(value, DBL_MAX);
  else
    *va_arg(args, long double*) = saturate<long double>(value, LDBL_MAX);
  return Result::ok;
}

// Stores what fits of a field into the caller's buffer of `capacity` bytes.
struct Sink {
  char* buffer;
  int capacity;
  int length;
  // Keeps one byte for the terminator and drops what does not fit while still consuming it:
  // capacity 4 and "hello" store "hel".
  void put(int c) {
    if (buffer && length < capacity - 1) buffer[length++] = char(c);
  }
  // A missing buffer or zero capacity writes nothing.
  void end() {
    if (buffer && capacity > 0) buffer[length] = 0;
  }
};

// Each stored %s or %[ takes two arguments, the buffer and then its int capacity; suppressed
// fields take none.
Sink take_sink(bool suppress, va_list& args) {
  if (suppress) return {nullptr, 0, 0};
  char* buffer = va_arg(args, char*);
  int capacity = va_arg(args, int);
  return {buffer, capacity, 0};
}

// Any non-space character makes the field succeed, even if the sink kept nothing.
Result scan_word(Scanner& s, int width, bool suppress, va_list& args) {
  int first = skip_space(s);
  if (first < 0) return Result::ended;
  Sink sink = take_sink(suppress, args);
  Field f = {s, first, 0, width};
  while (f.c >= 0 && !is_space(f.c)) {
    sink.put(f.c);
    f.advance();
  }
  f.finish();
  sink.end();
  return Result::ok;
}

// Unlike %s, this does not skip leading white space. format is moved past the closing ']' through
// the reference, so vscan resumes after the set.
Result scan_set(Scanner& s, const char*& format, int width, bool suppress, va_list& args) {
  bool in_set[256] = {};
  const char* p = format;
  bool negate = *p == '^';
  if (negate) ++p;
  const char* start = p;
  // A ']' first in the set (after any '^') is a member, and 'a-z' adds a range. A '-' before ']'
  // or at the end is itself a member. "%[^,]" reads up to a comma.
  while (*p && (*p != ']' || p == start)) {
    unsigned char a = static_cast<unsigned char>(*p);
    if (p[1] == '-' && p[2] && p[2] != ']') {
      unsigned char b = static_cast<unsigned char>(p[2]);
      for (int c = a; c <= b; ++c) in_set[c] = true;
      p += 3;
    } else {
      in_set[a] = true;
      ++p;
    }
  }
  if (!*p) return Result::failed;  // no closing "]"
  format = p + 1;
  Sink sink = take_sink(suppress, args);
  Field f = {s, get(s), 0, width};
  int count = 0;
  while (f.c >= 0 && in_set[f.c] != negate) {
    sink.put(f.c);
    ++count;
    f.advance();
  }
  int stop = f.c;
  f.finish();
  // An empty match leaves the buffer unterminated.
  if (count == 0) return stop == -1 ? Result::ended : Result::failed;
  sink.end();
  return Result::ok;
}

// Takes exactly width characters, with no white-space skip, no terminator and no capacity
// argument.
Result scan_chars(Scanner& s, int width, bool suppress, va_list& args) {
  char* out = suppress ? nullptr : va_arg(args, char*);
  for (int i = 0; i < width; ++i) {
    int c = get(s);
    if (c < 0) return Result::ended;
    if (out) out[i] = char(c);
  }
  return Result::ok;
}

}  // namespace

int vscan(Stream* stream, const char* format, va_list args) {
  Scanner s = {stream, 0};
  int assigned = 0;
  va_list ap;
  // Works on a copy of the list, passed by reference to every helper so each conversion consumes
  // its arguments in turn.
  va_copy(ap, args);
  auto finish = [&](int result) {
    va_end(ap);
    return result;
  };
  const char* f = format;
  while (*f) {
    unsigned char fc = static_cast<unsigned char>(*f);
    // Any white space in the format matches any amount of input white space, none included.
    if (is_space(fc)) {
      unget(s, skip_space(s));
      ++f;
      continue;
    }
    if (fc != '%') {
      int c = get(s);
      if (c != fc) {
        unget(s, c);
        return finish(-1);
      }
      ++f;
      continue;
    }
    ++f;
    bool suppress = false;
    int width = 0, h = 0, l = 0;
    // Reads '*', width digits and size letters in any order until the conversion letter.
    for (;; ++f) {
      if (*f == '*') {
        suppress = true;
      } else if (*f >= '0' && *f <= '9') {
        width = width * 10 + (*f - '0');
        if (width > default_width) width = default_width;
      } else if (*f == 'h') {
        h = 1;
      } else if (*f == 'l') {
        ++l;
      } else if (*f == 'L' || *f == 'q') {
        l = 2;
      } else {
        break;
      }
    }
    char conversion = *f;
    // A format that ends right after '%' stops with the count so far.
    if (!conversion) break;
    ++f;
    int field_width = width > 0 ? width : default_width;
    Result r;
    bool counts = !suppress;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'o':
      case 'x':
      case 'X':
        r = scan_integer(s, conversion, field_width, suppress, h, ap);
        break;
      case 'f':
        r = scan_float(s, field_width, suppress, l, ap);
        break;
      case 's':
        r = scan_word(s, field_width, suppress, ap);
        break;
      case '[':
        r = scan_set(s, f, field_width, suppress, ap);
        break;
      case 'c':
        // %c defaults to one character rather than the unbounded field width.
        r = scan_chars(s, width > 0 ? width : 1, suppress, ap);
        break;
      case 'n':
        if (!suppress) {
          if (h)
            *va_arg(ap, short*) = static_cast<short>(s.consumed);
          else
            *va_arg(ap, int*) = s.consumed;
        }
        r = Result::ok;
        counts = false;
        break;
      case '%': {
        int c = get(s);
        if (c != '%') {
          unget(s, c);
          return finish(-1);
        }
        r = Result::ok;
        counts = false;
        break;
      }
      default:
        return finish(assigned);
    }
    // Running out of input gives -1 only before the first stored value; a failed field returns the
    // count so far.
    if (r == Result::ended) return finish(assigned ? assigned : -1);
    if (r == Result::failed) return finish(assigned);
    if (counts) ++assigned;
  }
  return finish(assigned);
}

int scan(Stream* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vscan(stream, format, args);
  va_end(args);
  return n;
}

// INT_MIN marks failure, so input that really is -2147483648 cannot be told apart from it.
int read_int(Stream* stream) {
  int value;
  return scan(stream, "%d", &value) == 1 ? value : INT_MIN;
}

// Skips white space and whole lines that start with '#', repeating for consecutive comment lines.
// The newline is consumed, and the first other character is only peeked, so it stays for the next
// read.
void skip_comments(Stream* stream) {
  for (;;) {
    int c = peek_char(stream);
    while (is_space(c)) {
      read_char(stream);
      c = peek_char(stream);
    }
    if (c != '#') return;
    while (c >= 0 && c != '\n') c = read_char(stream);
  }
}
