#pragma once

#include <cstdint>

namespace selvor::net {

// Told how far a download has written its target, so that a reader can follow the bytes as they
// arrive instead of reading the whole file after the download.
class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  // The target is about to be created anew from its first byte: whatever was read of it is gone.
  // Answers once nothing reads the old file any more.
  virtual void restart() = 0;
  // The first `length` bytes of the target are written and stay as they are (a longer length than
  // the last, or the same; a download that cuts the file off starts it anew).
  virtual void written(std::uint64_t length) = 0;
};

}  // namespace selvor::net
