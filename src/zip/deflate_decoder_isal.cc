// Raw Deflate through ISA-L's inflate, which decodes about twice as fast as zlib on the same
// processor: the Deflate entries of a game archive are what its unpacking waits for. Windows
// builds keep zlib (deflate_decoder_zlib.cc); the two give the same bytes and the same errors
// bar the library's own wording after "invalid Deflate data".
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

std::string inflate_error_text(int rc) {
  switch (rc) {
    case ISAL_INVALID_BLOCK:
      return "invalid block";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_NEED_DICT:
      return "needs a preset dictionary";
    default:
      return "error " + std::to_string(rc);
  }
}

class DeflateCodec {
 public:
  DeflateCodec() = default;
  DeflateCodec(const DeflateCodec&) = delete;
  DeflateCodec& operator=(const DeflateCodec&) = delete;

  Status start() {
    // About 85 KiB of tables and window: on the heap, not on a worker's stack.
    state_ = std::make_unique<inflate_state>();
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw Deflate, as ZIP stores it; the reader checks the CRC
    return {};
  }

  Result<CodecStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    inflate_state& state = *state_;
    // The library takes 32-bit lengths and does not write the input.
    state.next_in = const_cast<std::uint8_t*>(in.data());
    state.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(in.size(), UINT32_MAX));
    state.next_out = out.data();
    state.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), UINT32_MAX));
    const std::uint32_t in_before = state.avail_in;
    const std::uint32_t out_before = state.avail_out;
    const int rc = isal_inflate(&state);
    // Negative answers are corrupt data; so is a stream that asks for a preset dictionary.
    if (rc < 0 || rc == ISAL_NEED_DICT) {
      return Error{"invalid Deflate data: " + inflate_error_text(rc)};
    }
    // At the stream's end the library hands back the whole bytes it had read ahead.
    return CodecStep{in_before - state.avail_in, out_before - state.avail_out,
                     state.block_state == ISAL_BLOCK_FINISH};
  }

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate_decoder(ByteSource& source) {
  return make_codec_decoder<DeflateCodec>(source);
}

}  // namespace selvor::zip
