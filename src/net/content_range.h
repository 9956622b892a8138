#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace selvor::net {

// A response's "Content-Range: bytes <first>-<last>/<length>".
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;    // inclusive
  std::uint64_t length = 0;  // of the whole file
};

// nullopt for any other form ("bytes */<length>", "*" as length, garbage).
std::optional<ContentRange> parse_content_range(std::string_view header);

}  // namespace selvor::net
