// The scanf-style scanner as one table: format, input, result, values, rest.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "data/scan.h"

namespace {

// Selects which destinations run passes to scan, so one table covers every conversion type.
enum class Kind { none, ints, shorts, floats, doubles, words, chars3 };

struct ScanCase {
  const char* format;
  const char* input;
  Kind kind;
  // What scan returns: the count of assigned values, or -1 in the cases the table marks.
  int result;
  const char* values;  // assigned values joined by "|"
  const char* rest;    // what remains unread
};

// Reads until read_char gives a negative value at the end of the input.
std::string rest_of(Stream* s) {
  std::string out;
  for (int c; (c = read_char(s)) >= 0;) out += char(c);
  return out;
}

// Destinations start at sentinels (7777, 77, "-", "---") so an unassigned one shows; the result
// joins values and unread input with "#" so one comparison checks both.
std::string run(const ScanCase& c, int* result) {
  Stream* s = open_text_stream(c.input);
  std::string values;
  int n = -9;
  switch (c.kind) {
    case Kind::none:
      n = scan(s, c.format);
      break;
    case Kind::ints: {
      int a = 7777, b = 7777;
      n = scan(s, c.format, &a, &b);
      values = std::to_string(a) + "|" + std::to_string(b);
      break;
    }
    case Kind::shorts: {
      short a = 77;
      n = scan(s, c.format, &a);
      values = std::to_string(a);
      break;
    }
    case Kind::floats: {
      float a = 77;
      n = scan(s, c.format, &a);
      char text[64];
      snprintf(text, sizeof text, "%g", double(a));
      values = text;
      break;
    }
    case Kind::doubles: {
      double a = 77;
      n = scan(s, c.format, &a);
      char text[64];
      snprintf(text, sizeof text, "%.17g", a);
      values = text;
      break;
    }
    case Kind::words: {
      char a[8] = "-", b[8] = "-";
      // Each word buffer is followed by its capacity as an int; with char[8] a twelve-letter word
      // keeps seven letters plus the terminator.
      n = scan(s, c.format, a, int(sizeof a), b, int(sizeof b));
      values = std::string(a) + "|" + b;
      break;
    }
    case Kind::chars3: {
      char a[4] = "---";
      n = scan(s, c.format, a);
      values = a;
      break;
    }
  }
  *result = n;
  std::string rest = rest_of(s);
  close_data(s);
  return values + "#" + rest;
}

// A literal that fails to match gives -1 even after assignments ("1;2" against "%d,%d"), while an
// unknown conversion such as %y ends the scan with the count so far. Overflow saturates: twenty
// decimal digits give INT_MAX and INT_MIN, twelve hex digits read back as -1, and an out-of-range
// %f gives the largest float.
const ScanCase cases[] = {
    // Counting and the -1 rules.
    {"%d %d", "12x", Kind::ints, 1, "12|7777", "x"},
    {"%d %d", "x12", Kind::ints, 0, "7777|7777", "x12"},
    {"%d %d", "", Kind::ints, -1, "7777|7777", ""},
    {"%d %d", "   ", Kind::ints, -1, "7777|7777", ""},
    {"%d %d", "5 ", Kind::ints, 1, "5|7777", ""},
    {"a=%d", "b=3", Kind::ints, -1, "7777|7777", "b=3"},
    {"a=%d", "a=3", Kind::ints, 1, "3|7777", ""},
    {"%d,%d", "1;2", Kind::ints, -1, "1|7777", ";2"},
    {"%d,%d", "1,2", Kind::ints, 2, "1|2", ""},
    {"%3d", "12345", Kind::ints, 1, "123|7777", "45"},
    {"%d%n", "  42z", Kind::ints, 1, "42|4", "z"},
    {"%*d %d", "1 2", Kind::ints, 1, "2|7777", ""},
    {"%d%%", "5%", Kind::ints, 1, "5|7777", ""},
    {"%d%%", "5x", Kind::ints, -1, "5|7777", "x"},
    {"%d%y", "5x", Kind::ints, 1, "5|7777", "x"},
    // Integer bases and signs; a failed number leaves its character unread.
    {"%i %i", "0x1F 017", Kind::ints, 2, "31|15", ""},
    {"%x %o", "ff 777", Kind::ints, 2, "255|511", ""},
    {"%d %d", "-7 +8", Kind::ints, 2, "-7|8", ""},
    {"%d", "-", Kind::ints, -1, "7777|7777", ""},
    {"%d", "-q", Kind::ints, 0, "7777|7777", "q"},
    // Saturation instead of overflow.
    {"%d %d", "99999999999999999999 -99999999999999999999", Kind::ints, 2, "2147483647|-2147483648", ""},
    {"%x", "123456789abc", Kind::ints, 1, "-1|7777", ""},
    {"%hd", "70000", Kind::shorts, 1, "32767", ""},
    {"%hd", "-70000", Kind::shorts, 1, "-32768", ""},
    // Floating point.
    {"%f", "1.5e3", Kind::floats, 1, "1500", ""},
    {"%f", "-.25", Kind::floats, 1, "-0.25", ""},
    {"%f", "3.", Kind::floats, 1, "3", ""},
    {"%f", ".x", Kind::floats, 0, "77", "x"},
    {"%f", "1e999", Kind::floats, 1, "3.40282e+38", ""},
    {"%f", "-1e999", Kind::floats, 1, "-3.40282e+38", ""},
    {"%f", "1e-999", Kind::floats, 1, "0", ""},
    {"%f", "inf", Kind::floats, 0, "77", "inf"},
    {"%lf", "0.1", Kind::doubles, 1, "0.10000000000000001", ""},
    {"%lf", "123456789012345678901234567890", Kind::doubles, 1, "1.2345678901234568e+29", ""},
    {"%lf", "1e99999999999999", Kind::doubles, 1, "1.7976931348623157e+308", ""},
    {"%4f", "12.345", Kind::floats, 1, "12.3", "45"},
    // Words and scan sets fill at most their capacity.
    {"%s %s", "  alpha beta", Kind::words, 2, "alpha|beta", ""},
    {"%s %s", "abcdefghijkl xy", Kind::words, 2, "abcdefg|xy", ""},
    {"%3s%s", "abcdef", Kind::words, 2, "abc|def", ""},
    {"%[^\n]", "rest of line\nnext", Kind::words, 1, "rest of|-", "\nnext"},
    {"%[^\n]", "\nnext", Kind::words, 0, "-|-", "\nnext"},
    {"%[^\n]", "", Kind::words, -1, "-|-", ""},
    {"%[a-c]%s", "abcabcd", Kind::words, 2, "abcabc|d", ""},
    {"%[]x]", "]]x!", Kind::words, 1, "]]x|-", "!"},
    {"%[-a]", "a-b", Kind::words, 1, "a-|-", "b"},
    {"%*s %s", "skip keep", Kind::words, 1, "keep|-", ""},
    // Characters.
    {"%3c", " ab cd", Kind::chars3, 1, " ab", " cd"},
    {"%3c", "ab", Kind::chars3, -1, "ab-", ""},
    // Skipping comments the way skip_comments does.
    {" #%*[^\n]%n", "  # note\nx", Kind::ints, 0, "8|7777", "\nx"},
};

}  // namespace

TEST(Scan, Table) {
  for (const ScanCase& c : cases) {
    int result;
    std::string got = run(c, &result);
    // Both checks name the format and input so a failing row can be found in the table.
    EXPECT_EQ(result, c.result) << c.format << " on \"" << c.input << "\"";
    EXPECT_EQ(got, std::string(c.values) + "#" + c.rest) << c.format << " on \"" << c.input << "\"";
  }
}

TEST(Scan, ReadIntAndSkipComments) {
  Stream* s = open_text_stream("  \n# one\n#\n   # two\n\t 42 # after\nzz");
  // skip_comments passes blank lines, lines starting with "#" even after indentation, and a
  // trailing comment, so after 42 the next character is 'z'.
  skip_comments(s);
  EXPECT_EQ(read_int(s), 42);
  skip_comments(s);
  EXPECT_EQ(peek_char(s), 'z');
  // read_int fails on "zz" and reports it as INT_MIN.
  EXPECT_EQ(read_int(s), INT_MIN);
  close_data(s);
}

TEST(Scan, HugeInputsNeverOverflowTheBuffers) {
  std::string big(1000005, 'w');
  Stream* s = open_text_stream((big + " 5").c_str());
  char word[16];
  int n = 0;
  // The default width stops a word at a million characters; nothing spills.
  EXPECT_EQ(scan(s, "%s", word, int(sizeof word)), 1);
  // The first word gets 15 letters, one less than its 16-byte buffer.
  EXPECT_EQ(strlen(word), 15u);
  // The default width leaves 1000005 - 1000000 = 5 letters, which "%*s" discards before the number
  // is read.
  EXPECT_EQ(scan(s, "%*s %d", &n), 1);
  EXPECT_EQ(n, 5);
  close_data(s);
}
