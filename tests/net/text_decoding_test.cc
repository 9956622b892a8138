#include "net/text_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace selvor::net {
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
    const std::string text = std::string(space) + "1.0" + space + "b" + space + space;
    EXPECT_EQ(trim_unicode_white_space(text), std::string("1.0") + space + "b") << text;
  }
}

TEST(TrimTest, KeepsCharactersOutsideTheSet) {
  for (const char* other : kNotWhiteSpace) {
    const std::string text = std::string(other) + "1.0" + other;
    EXPECT_EQ(trim_unicode_white_space(" " + text + "\n"), text) << text;
  }
  EXPECT_EQ(trim_unicode_white_space(" \xE3\x80\x80\r\n"), "");
}

TEST(DecodeTest, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_text("a\xC0\xAF"
                        "b",
                        ""),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");  // overlong
  EXPECT_EQ(decode_text("a\xED\xA0\x80", "utf-8"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");                             // surrogate
  EXPECT_EQ(decode_text("1.0\xE2\x82", "UTF-8"), "1.0\xEF\xBF\xBD\xEF\xBF\xBD");  // cut off
  EXPECT_EQ(decode_text("\x82\xA0", "Shift_JIS"), "\xE3\x81\x82");  // a valid multi-byte charset
}

TEST(CharsetTest, FindsTheParameterAmongOthers) {
  EXPECT_EQ(charset_parameter("text/plain"), "");
  EXPECT_EQ(charset_parameter("text/plain; format=flowed; CHARSET = \"latin1\" "), "latin1");
  EXPECT_EQ(charset_parameter("text/plain;charset=windows-1252"), "windows-1252");
}

}  // namespace
}  // namespace selvor::net
