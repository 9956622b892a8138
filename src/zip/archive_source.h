#pragma once

#include <cstdint>
#include <span>

#include "core/result.h"

namespace selvor::zip {

// The bytes of an archive, read at explicit offsets: the directory sits at the end, the entries'
// data before it. A file on disk serves them, or the parts of a remote archive fetched so far.
// Reads may come from several threads at once.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;

  virtual std::uint64_t size() const = 0;

  // Fills all of `buffer` from `offset`. Fails with a description, also when the bytes end first.
  virtual Status read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;

  // Says that `length` bytes from `offset` are about to be read in pieces, so that a source that
  // must fetch them can do so in one go. A failure shows in the reads that follow.
  virtual void will_read(std::uint64_t /*offset*/, std::uint64_t /*length*/) const {}
};

}  // namespace selvor::zip
