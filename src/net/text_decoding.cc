#include "net/text_decoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

namespace selvor::net {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHttpBlanks = " \t";

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(kHttpBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kHttpBlanks) - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_utf8_name(std::string_view charset) {
  return charset.empty() || equals_ignoring_case(charset, "utf-8") ||
         equals_ignoring_case(charset, "utf8");
}

struct IconvCloser {
  void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter open_converter_to_utf8(std::string_view charset) {
  const std::string from = is_utf8_name(charset) ? std::string("UTF-8") : std::string(charset);
  iconv_t descriptor = iconv_open("UTF-8", from.c_str());
  // A charset the system does not know is read as UTF-8 rather than failing the whole check.
  if (descriptor == reinterpret_cast<iconv_t>(-1)) descriptor = iconv_open("UTF-8", "UTF-8");
  return Converter(descriptor);
}

// White_Space property of the Unicode Character Database (PropList.txt).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// The code point whose UTF-8 sequence starts at `text[0]` (the text is known to be valid).
char32_t decode_code_point(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = sequence_length(lead);
  if (length == 1) return lead;
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length && i < text.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return value;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string charset_parameter(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view parameter = content_type.substr(start + 1, end - start - 1);
    start = end;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim_blanks(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = trim_blanks(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  if (is_utf8_name(charset) && bytes.starts_with(kUtf8ByteOrderMark)) {
    bytes.remove_prefix(kUtf8ByteOrderMark.size());
  }
  const Converter converter = open_converter_to_utf8(charset);
  const auto descriptor = static_cast<iconv_t>(converter.get());

  std::string out;
  // iconv's interface takes non-const input although it never writes to it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out_position = buffer;
    std::size_t out_left = sizeof buffer;
    const bool stopped =
        iconv(descriptor, &in, &in_left, &out_position, &out_left) == static_cast<std::size_t>(-1);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(out_position - buffer));
    if (stopped && error != E2BIG) {
      // An invalid or cut-off sequence: one replacement character, then go on after its first byte.
      out += kReplacementCharacter;
      ++in;
      --in_left;
      iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // A stateful charset may still hold a shift sequence.
  char* out_position = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(descriptor, nullptr, nullptr, &out_position, &out_left);
  out.append(buffer, static_cast<std::size_t>(out_position - buffer));
  return out;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty() && is_white_space(decode_code_point(text))) {
    text.remove_prefix(std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size()));
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation_byte(text[start])) --start;
    if (!is_white_space(decode_code_point(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace selvor::net
