#pragma once

// The text helpers the whole back end shares. Text is UTF-8 throughout; the ASCII helpers are for
// protocol tokens (header names, charset names, schemes), which are ASCII by definition.

#include <string>
#include <string_view>

namespace selvor {

// True when `bytes` is well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as well-formed UTF-8: each byte that does not start a well-formed sequence becomes
// U+FFFD, and reading goes on with the byte after it.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& text, char32_t code_point);

// Equal when compared with 'A'-'Z' taken as 'a'-'z'; other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` without the leading and trailing bytes that occur in `characters`.
std::string_view trim(std::string_view text, std::string_view characters);

// `text` without the leading and trailing characters of the Unicode White_Space set. Bytes that
// are not well-formed UTF-8 count as no white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace selvor
