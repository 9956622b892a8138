#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/result.h"

namespace selvor::zip {

struct ZipEntry;

// An entry's compressed bytes as a decoder pulls them, piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next piece of input, valid until the next call; empty once the input has ended.
  virtual Result<std::span<const std::uint8_t>> next() = 0;
};

// Turns compressed bytes into an entry's data, a buffer at a time, in bounded memory whatever the
// data claims.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Fills as much of `out` as it can; 0 only once the compressed stream has ended. Fails with a
  // description of the fault (corrupt data, input ending early, a read failure).
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// Largest dictionary or window a decoder may allocate. The biggest presets of the compressors
// stay well below it; a crafted header asking for more is refused rather than allocated.
inline constexpr std::uint64_t kMaxDecoderMemory = std::uint64_t{256} << 20;

// The decoder for `entry`'s compression method reading from `source`; fails for a method this
// reader does not know, naming its number.
Result<std::unique_ptr<Decoder>> make_decoder(const ZipEntry& entry, ByteSource& source);

}  // namespace selvor::zip
