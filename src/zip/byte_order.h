#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace selvor::zip {

// ZIP stores every number little-endian; these read one at `offset` of `bytes`, which the caller
// has checked to be long enough.
inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(le16(bytes, offset)) |
         (static_cast<std::uint32_t>(le16(bytes, offset + 2)) << 16);
}

inline std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint64_t>(le32(bytes, offset)) |
         (static_cast<std::uint64_t>(le32(bytes, offset + 4)) << 32);
}

}  // namespace selvor::zip
