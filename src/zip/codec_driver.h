#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/result.h"
#include "zip/decoder.h"

namespace selvor::zip {

// The compressed input of a decoder: the piece the source last gave, less what has been taken
// from it.
class CodecInput {
 public:
  explicit CodecInput(ByteSource& source) : source_(source) {}

  // Fetches the next piece once the last one is used up, unless the input has ended.
  Status fill() {
    if (!pending_.empty() || ended_) return {};
    auto piece = source_.next();
    if (!piece) return piece.failure();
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

// A decoder over a codec library. `Codec` holds the library's state and frees it when destroyed;
// it has `Status start()`, which sets the library up, and `Result<CodecStep> step(in, out)`, which
// makes one call into it with what input there is (empty once the input has ended).
template <class Codec>
class CodecDecoder final : public Decoder {
 public:
  template <class... Args>
  explicit CodecDecoder(ByteSource& source, Args&&... codec_args)
      : input_(source), codec_(std::forward<Args>(codec_args)...) {}

  Status start() { return codec_.start(); }

  // Calls the codec until it produces output or its stream ends, feeding input as it is used up.
  // A codec that can make no progress although input and room are there, or that runs out of
  // input before its stream ends, is an error: so a read never loops for ever and never passes
  // truncated data as complete.
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (!finished_ && produced == 0) {
      if (auto filled = input_.fill(); !filled) return filled.failure();
      auto step = codec_.step(input_.pending(), out);
      if (!step) return step.failure();
      input_.consume(step->consumed);
      produced += step->produced;
      finished_ = step->finished;
      if (!finished_ && step->consumed == 0 && step->produced == 0) {
        if (input_.ended()) return Error{"the compressed data ends early"};
        return Error{"the compressed data is corrupt"};
      }
    }
    return produced;
  }

 private:
  CodecInput input_;
  Codec codec_;
  bool finished_ = false;
};

// A started decoder for `Codec` reading from `source`; fails when the codec library cannot set
// itself up.
template <class Codec, class... Args>
Result<std::unique_ptr<Decoder>> make_codec_decoder(ByteSource& source, Args&&... codec_args) {
  auto decoder = std::make_unique<CodecDecoder<Codec>>(source, std::forward<Args>(codec_args)...);
  if (auto started = decoder->start(); !started) return started.failure();
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace selvor::zip
