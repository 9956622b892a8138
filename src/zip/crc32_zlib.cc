/*
 * Computes ZIP's CRC-32 with zlib; crc32_z takes a size_t length, so long spans need no splitting.
 */
#include <zlib.h>

#include "zip/crc32.h"

namespace selvor::zip {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace selvor::zip
