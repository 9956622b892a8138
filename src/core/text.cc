/*
 * Checks, repairs, builds and trims UTF-8 on raw bytes, independent of any locale. Reading goes
 * through decode_front, which judges only the sequence at the front of a view: validation, repair
 * and trimming cut off the length it reports and ask again, and length 0 means malformed. Trimming
 * at the end first steps back to a likely character start, then lets the same decoder confirm it.
 * No state is kept between calls, and both trim functions return views into the caller's text,
 * which must outlive them.
 */
#include "core/text.h"

#include <cstddef>
#include <cstdint>

namespace selvor {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The well-formed UTF-8 sequence at the front of `bytes`; length 0 when there is none.
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// `bytes` must not be empty, since its front is read unchecked. E2 82 AC decodes as 2, then 2 << 6
// | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC, with length 3.
Utf8Sequence decode_front(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes.front());
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint8_t low = 0x80;   // the allowed range of the second byte rules out overlong forms,
  std::uint8_t high = 0xBF;  // surrogates and code points above U+10FFFF
  // 80 to BF are continuation bytes and C0 and C1 could only begin overlong forms, so as leads
  // they end in the empty result, like F5 and above.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // A sequence cut off by the end of the view is malformed; this also keeps the loop below within
  // bounds.
  if (bytes.size() < length) return {};
  // The shift leaves the lead's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

// The start of the last character of `text` (not empty): the last byte that is no continuation
// byte, looking back at most as far as a sequence reaches.
std::size_t last_character_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return start;
}

// White_Space property of the Unicode Character Database (PropList.txt).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Whether `text` is exactly one well-formed character of the White_Space set.
bool is_white_space_character(std::string_view text) {
  const Utf8Sequence sequence = decode_front(text);
  // The sequence must fill `text`: a space followed by a stray continuation byte decodes with
  // length 1 of 2, so trimming stops there.
  return sequence.length == text.size() && is_white_space(sequence.code_point);
}

// Bytes from 0x80 up pass through unchanged, whether char is signed or not.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = decode_front(bytes).length;
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = decode_front(bytes).length;
    if (length == 0) {
      text += kReplacementCharacter;
      // Skipping just one byte keeps a good character that follows a broken one: E2 82 41 becomes
      // two U+FFFD and "A".
      bytes.remove_prefix(1);
    } else {
      text += bytes.substr(0, length);
      bytes.remove_prefix(length);
    }
  }
  return text;
}

// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& text, char32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text, std::string_view characters) {
  const std::size_t first = text.find_first_not_of(characters);
  // Empty text and text made up wholly of `characters` end here, so the search from the back below
  // is sure to find a byte.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    const Utf8Sequence front = decode_front(text);
    if (front.length == 0 || !is_white_space(front.code_point)) break;
    text.remove_prefix(front.length);
  }
  while (!text.empty()) {
    const std::size_t start = last_character_start(text);
    if (!is_white_space_character(text.substr(start))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace selvor
