/*
 * Checks the text helpers: trimming white space, checking and repairing UTF-8, appending code
 * points and comparing without regard to ASCII case. Inputs are written as byte escapes, so the
 * tests do not depend on how the source is encoded. Broken input is part of each UTF-8 and
 * trimming contract tested here: it is kept or replaced, never dropped.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace selvor {
namespace {

// Every code point of the White_Space property, as UTF-8.
const char* const kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Look-alikes outside the set: zero width space, byte order mark, Mongolian vowel separator,
// word joiner, and a four-byte letter.
const char* const kNotWhiteSpace[] = {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE1\xA0\x8E",
                                      "\xE2\x81\xA0", "\xF0\x9D\x90\x80"};

TEST(TrimTest, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  for (const char* space : kWhiteSpace) {
    // One character in front, two behind and one in the middle: for a blank, " 1.0 b  " must
    // become "1.0 b".
    const std::string text = std::string(space) + "1.0" + space + "b" + space + space;
    EXPECT_EQ(trim_unicode_white_space(text), std::string("1.0") + space + "b") << text;
  }
}

TEST(TrimTest, KeepsCharactersOutsideTheSet) {
  for (const char* other : kNotWhiteSpace) {
    const std::string text = std::string(other) + "1.0" + other;
    EXPECT_EQ(trim_unicode_white_space(" " + text + "\n"), text) << text;
  }
  // Nothing but white space, in characters of one and three bytes, trims to an empty text.
  EXPECT_EQ(trim_unicode_white_space(" \xE3\x80\x80\r\n"), "");
}

TEST(TrimTest, StopsAtBytesThatAreNotUtf8) {
  // The first blank goes, then E2 80 is no complete character and stops the trimming. At the end
  // the lone C2 stops it at once, so the blank before it stays.
  EXPECT_EQ(trim_unicode_white_space(" \xE2\x80 1.0 \xC2"), "\xE2\x80 1.0 \xC2");
  // trim takes its set from the caller: the newline is not in it and shields everything before it.
  EXPECT_EQ(trim(" \t1.0 b\r\n", " \t"), "1.0 b\r\n");
  EXPECT_EQ(trim(" \t ", " \t"), "");
}

struct Utf8Case {
  const char* label;
  std::string bytes;
  bool valid;
  std::string made_valid;  // with U+FFFD written as "?"
};

// Overlong forms spell a value that fits fewer bytes: C1 BF would be 0x7F, E0 9F BF 0x7FF and F0
// 8F BF BF 0xFFFF. ED A0 80 would be the surrogate 0xD800, and F4 90 80 80 would be 0x110000, one
// past the last code point.
TEST(Utf8Test, AcceptsShortestFormsOnlyAndReplacesByteByByte) {
  const Utf8Case cases[] = {
      {"ascii and nul", std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"each length at its limits",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"overlong two bytes", "\xC1\xBF", false, "??"},
      {"overlong three bytes", "\xE0\x9F\xBF", false, "???"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, "????"},
      {"surrogate", "\xED\xA0\x80", false, "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, "????"},
      {"lone continuation", "a\x80z", false, "a?z"},
      {"cut off at the end", "1\xE2\x82", false, "1??"},
      {"cut off before ascii", "\xF0\x9F\x98x", false, "???x"},
      {"never a lead", "\xF5\xFF", false, "??"},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.label;
    std::string expected;
    // No input holds a real question mark, so each "?" here stands for one replaced byte.
    for (const char byte : c.made_valid) {
      if (byte == '?') {
        expected += "\xEF\xBF\xBD";
      } else {
        expected += byte;
      }
    }
    EXPECT_EQ(to_valid_utf8(c.bytes), expected) << c.label;
  }
}

// One, two, three and four bytes go into the same string, so this also shows that earlier text is
// kept.
TEST(Utf8Test, AppendsEachLength) {
  std::string text;
  for (const char32_t code_point : {U'\x41', U'\xE9', U'\x20AC', U'\x1F600'}) {
    append_utf8(text, code_point);
  }
  EXPECT_EQ(text, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(CaseTest, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equals_ignoring_ascii_case("utf-8", "utf8"));
  // The second bytes, 84 and A4, differ just by 0x20, so setting that bit on every byte would
  // wrongly make them equal.
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));  // Ä, ä
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));  // 0x5B and 0x7B differ by the case bit
}

}  // namespace
}  // namespace selvor
