/*
 * Splits an entry name at either separator and keeps its components as a stack, so that ".." takes
 * back the last one and the result holds no ".", ".." or empty component.
 */
#include "zip/safe_path.h"

#include "platform/file_names.h"

namespace selvor::zip {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const auto letter = static_cast<unsigned char>(name[0]);
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

std::optional<std::vector<std::string>> safe_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (is_separator(name[0]) || has_drive_prefix(name))) return std::nullopt;

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    // Checked before any ".." can remove the component, so "x/../b" is refused when "x" is a
    // refused name.
    if (part != "." && part != ".." && platform::is_refused_file_name(part)) return std::nullopt;
    if (part == "..") {
      // In "a/../../b" the first ".." removes "a" and the second finds nothing left.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace selvor::zip
