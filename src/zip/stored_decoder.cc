/*
 * Passes an entry's bytes on unchanged, copying them from the buffered input to the caller.
 */
#include <algorithm>
#include <cstring>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(ByteSource& source) : input_(source) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (auto filled = input_.fill(); !filled) return filled.failure();
    // May be less than asked for: 10 bytes pending and room for 64 give 10.
    const std::size_t count = std::min(out.size(), input_.pending().size());
    std::memcpy(out.data(), input_.pending().data(), count);
    // Consumes just what was copied, so a small `out` skips nothing.
    input_.consume(count);
    return count;
  }

 private:
  CodecInput input_;
};

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(ByteSource& source) {
  return std::make_unique<StoredDecoder>(source);
}

}  // namespace selvor::zip
