#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/result.h"
#include "zip/archive_source.h"
#include "zip/decoder.h"

namespace selvor::zip {

struct ZipEntry;
class FileRangeSource;

// The data of one entry, read from the file through a fixed buffer and decoded a buffer at a
// time. The data must come to exactly the declared size, and its CRC-32 must match when it ends:
// so a crafted entry never produces more than it declares and corrupt data never passes as good.
class EntryReader {
 public:
  // Reads `entry`'s compressed bytes starting at `data_offset` of `file`, which must outlive the
  // reader; or takes them from `held` when they have been read already (then `held` is exactly
  // those bytes). Fails for a compression method this reader does not know.
  static Result<EntryReader> open(const ArchiveSource& file, const ZipEntry& entry,
                                  std::uint64_t data_offset, std::vector<std::uint8_t> held = {});

  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // The next piece of data in `buffer`; 0 once the data has ended with the declared size and
  // CRC-32. Fails with a description of corrupt data, a size or CRC-32 that does not match, or a
  // failed read.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  EntryReader(std::unique_ptr<FileRangeSource> source, std::uint64_t declared_size,
              std::uint32_t declared_crc32);

  std::unique_ptr<FileRangeSource> source_;  // the decoder reads from it: kept at a fixed address
  std::unique_ptr<Decoder> decoder_;
  std::uint64_t declared_size_;
  std::uint32_t declared_crc32_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc32_ = 0;
  bool verified_ = false;
};

}  // namespace selvor::zip
