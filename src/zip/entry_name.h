#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace selvor::zip {

// An entry's stored name as UTF-8. General-purpose bit 11 marks a UTF-8 name; without it a
// Unicode path extra field that belongs to the stored name supplies the name; otherwise a name
// that is valid UTF-8 is taken as it is (tools on Linux and macOS write UTF-8 without the bit),
// and any other is read as code page 437, the format's original character set.
std::string decode_entry_name(std::span<const std::uint8_t> stored, std::uint16_t flags,
                              std::span<const std::uint8_t> extra);

}  // namespace selvor::zip
