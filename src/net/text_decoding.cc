/*
 * Turns the bytes of an HTTP body into UTF-8 text. charset_parameter() picks the charset name out
 * of the Content-Type, and decode_text() takes such a name. UTF-8, or no name at all, is cleaned
 * up here; any other name goes to the platform's converter first.
 */
#include "net/text_decoding.h"

#include <cstddef>
#include <utility>

#include "core/text.h"
#include "platform/charset.h"

namespace selvor::net {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHttpBlanks = " \t";

bool is_utf8_name(std::string_view charset) {
  return charset.empty() || equals_ignoring_ascii_case(charset, "utf-8") ||
         equals_ignoring_ascii_case(charset, "utf8");
}

}  // namespace

std::string charset_parameter(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    // For the last parameter `end` is npos; the count is then far too large, and substr() cuts it
    // to what is left.
    const std::string_view parameter = content_type.substr(start + 1, end - start - 1);
    start = end;
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_ascii_case(trim(parameter.substr(0, equals), kHttpBlanks), "charset")) {
      continue;
    }
    std::string_view value = trim(parameter.substr(equals + 1), kHttpBlanks);
    // A lone quote is both front and back, hence the minimum of two.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return {};
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  if (is_utf8_name(charset)) {
    if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    return to_valid_utf8(bytes);
  }
  if (auto decoded = platform::decode_charset(bytes, charset)) return std::move(*decoded);
  // A charset the system does not know is read as UTF-8 rather than failing the whole check.
  return to_valid_utf8(bytes);
}

}  // namespace selvor::net
