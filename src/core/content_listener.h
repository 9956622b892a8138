#pragma once

#include <cstdint>
#include <span>

namespace selvor {

// Sees the bytes of a file in order from its first, as a download writes them, so that a check
// over the whole file (the signature's hash) needs no pass of its own after the download.
class ContentListener {
 public:
  virtual ~ContentListener() = default;
  // The file is written anew from its first byte: forget what was seen.
  virtual void restart() = 0;
  virtual void consume(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace selvor
