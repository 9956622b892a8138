#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.h"
#include "zip/decoder.h"

namespace selvor::zip {

// The compressed input of a codec library: the piece the source last gave, less what the codec
// has taken from it.
class CodecInput {
 public:
  explicit CodecInput(ByteSource& source) : source_(source) {}

  // Fetches the next piece once the last one is used up, unless the input has ended.
  Status fill() {
    if (!pending_.empty() || ended_) return {};
    auto piece = source_.next();
    if (!piece) return Error{piece.error()};
    pending_ = *piece;
    ended_ = pending_.empty();
    return {};
  }
  std::span<const std::uint8_t> pending() const { return pending_; }
  void consume(std::size_t count) { pending_ = pending_.subspan(count); }
  bool ended() const { return ended_; }

 private:
  ByteSource& source_;
  std::span<const std::uint8_t> pending_;
  bool ended_ = false;
};

// What one call into a codec library did.
struct CodecStep {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool finished = false;  // the compressed stream has ended
};

// Calls `step(input, out)` (which returns Result<CodecStep>) until it produces output or the
// stream ends, feeding input as it is used up. A codec that can make no progress although input
// and room are there, or that runs out of input before its stream ends, is an error: so a read
// never loops for ever and never passes truncated data as complete.
template <class Step>
Result<std::size_t> drive_codec(CodecInput& input, bool& finished, std::span<std::uint8_t> out,
                                Step step) {
  std::size_t produced = 0;
  while (!finished && produced == 0) {
    if (auto filled = input.fill(); !filled) return Error{filled.error()};
    auto result = step(input.pending(), out);
    if (!result) return Error{result.error()};
    input.consume(result->consumed);
    produced += result->produced;
    finished = result->finished;
    if (!finished && result->consumed == 0 && result->produced == 0) {
      if (input.ended()) return Error{"the compressed data ends early"};
      return Error{"the compressed data is corrupt"};
    }
  }
  return produced;
}

}  // namespace selvor::zip
