#pragma once

#include <cstdint>
#include <string>

namespace selvor::zip::test {

// The last bytes of an archive `length` bytes long whose end records (Zip64, with its locator and
// the classic record that points to it) claim `entries` entries in a central directory just
// large enough to hold that many headers, ending where the records begin. The bytes before are
// whatever the caller serves: the claim alone decides what a reader sets out to read.
inline std::string end_records_claiming(std::uint64_t length, std::uint64_t entries) {
  constexpr std::uint64_t kHeader = 46;
  constexpr std::uint64_t kRecords = 56 + 20 + 22;
  const std::uint64_t directory_size = entries * kHeader;
  const std::uint64_t zip64_end = length - kRecords;
  std::string tail;
  const auto put = [&tail](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) tail.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(0x06064b50, 4);  // Zip64 end of central directory record
  put(44, 8);
  put(45, 2);
  put(45, 2);
  put(0, 4);
  put(0, 4);
  put(entries, 8);
  put(entries, 8);
  put(directory_size, 8);
  put(zip64_end - directory_size, 8);
  put(0x07064b50, 4);  // its locator
  put(0, 4);
  put(zip64_end, 8);
  put(1, 4);
  put(0x06054b50, 4);  // end of central directory record, every value in the Zip64 one
  put(0, 2);
  put(0, 2);
  put(0xFFFF, 2);
  put(0xFFFF, 2);
  put(0xFFFFFFFF, 4);
  put(0xFFFFFFFF, 4);
  put(0, 2);
  return tail;
}

}  // namespace selvor::zip::test
