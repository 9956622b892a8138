#include "net/text_decoding.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace selvor::net {
namespace {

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

TEST(DecodeTest, AnswerIsWellFormedUtf8WhateverTheSystemsConverterWrites) {
  // Beyond U+10FFFF: the old long forms are no UTF-8 any more.
  EXPECT_EQ(decode_text("\xF4\x90\x80\x80", "utf-8"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // UCS-4 holds numbers up to 2^31; the system may not know the charset at all.
  const std::string beyond_unicode("\x00\x11\x00\x00\x7F\xFF\xFF\xFF", 8);
  EXPECT_TRUE(is_valid_utf8(decode_text(beyond_unicode, "UCS-4")));
}

TEST(CharsetTest, FindsTheParameterAmongOthers) {
  EXPECT_EQ(charset_parameter("text/plain"), "");
  EXPECT_EQ(charset_parameter("text/plain; format=flowed; CHARSET = \"latin1\" "), "latin1");
  EXPECT_EQ(charset_parameter("text/plain;charset=windows-1252"), "windows-1252");
}

}  // namespace
}  // namespace selvor::net
