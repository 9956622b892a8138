#include <zstd.h>

#include <bit>
#include <string>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class ZstdCodec {
 public:
  ZstdCodec() = default;
  ZstdCodec(const ZstdCodec&) = delete;
  ZstdCodec& operator=(const ZstdCodec&) = delete;
  ~ZstdCodec() { ZSTD_freeDCtx(context_); }

  Status start() {
    context_ = ZSTD_createDCtx();
    if (context_ == nullptr) return Error{"libzstd cannot start"};
    // A frame asking for a larger window is refused instead of allocated.
    const int window_log = std::countr_zero(kMaxDecoderMemory);
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window_log))) {
      return Error{"libzstd cannot start"};
    }
    return {};
  }

  Result<CodecStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // The data may hold several frames one after the other; it ends where the input ends between
    // two frames.
    if (between_frames_ && in.empty()) return CodecStep{0, 0, true};
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(rc)) {
      return Error{std::string("invalid Zstandard data: ") + ZSTD_getErrorName(rc)};
    }
    between_frames_ = rc == 0;
    return CodecStep{input.pos, output.pos, false};
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
  bool between_frames_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd_decoder(ByteSource& source) {
  return make_codec_decoder<ZstdCodec>(source);
}

}  // namespace selvor::zip
