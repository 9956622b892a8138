// ISA-L's CRC-32 uses the processor's carry-less multiply: every unpacked byte passes through it.
#include <isa-l/crc.h>

#include "zip/crc32.h"

namespace selvor::zip {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace selvor::zip
