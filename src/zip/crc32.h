#pragma once

#include <cstdint>
#include <span>

namespace selvor::zip {

// ZIP's CRC-32 of `bytes` continued from `crc` (0 to begin): crc32(crc32(0, a), b) is the CRC-32
// of a followed by b.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace selvor::zip
