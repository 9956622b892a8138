/*
 * Splits a Content-Range value at its first dash and first slash, yielding nullopt unless all
 * three parts are plain decimal numbers.
 */
#include "net/content_range.h"

#include <charconv>
#include <system_error>

namespace selvor::net {
namespace {

// from_chars stops at the first non-digit without an error, so comparing `end` is what rejects
// "12x"; overflow arrives as an error.
bool parse_number(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view header) {
  constexpr std::string_view kUnit = "bytes ";
  if (!header.starts_with(kUnit)) return std::nullopt;
  header.remove_prefix(kUnit.size());
  const std::size_t dash = header.find('-');
  const std::size_t slash = header.find('/');
  // With the slash after the dash, slash - dash - 1 cannot wrap: "5-9/10" has them at 1 and 3,
  // leaving one character, "9".
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  ContentRange range;
  if (!parse_number(header.substr(0, dash), range.first) ||
      !parse_number(header.substr(dash + 1, slash - dash - 1), range.last) ||
      !parse_number(header.substr(slash + 1), range.length)) {
    return std::nullopt;
  }
  return range;
}

}  // namespace selvor::net
