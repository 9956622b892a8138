#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zip/byte_order.h"

namespace selvor::zip {

// The data of the first extra field with `id` in an entry's extra block (a sequence of id, size,
// data); nullopt when there is none. A field running past the block's end counts as absent.
inline std::optional<std::span<const std::uint8_t>> find_extra_field(
    std::span<const std::uint8_t> extra, std::uint16_t id) {
  while (extra.size() >= 4) {
    const std::uint16_t field_id = le16(extra, 0);
    const std::size_t size = le16(extra, 2);
    if (size > extra.size() - 4) return std::nullopt;
    if (field_id == id) return extra.subspan(4, size);
    extra = extra.subspan(4 + size);
  }
  return std::nullopt;
}

}  // namespace selvor::zip
