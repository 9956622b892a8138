#include <zstd.h>

#include <bit>
#include <string>
#include <utility>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(ByteSource& source) : input_(source) {}
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  Status init() {
    context_ = ZSTD_createDCtx();
    if (context_ == nullptr) return Error{"libzstd cannot start"};
    // A frame asking for a larger window is refused instead of allocated.
    const int window_log = std::countr_zero(kMaxDecoderMemory);
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window_log))) {
      return Error{"libzstd cannot start"};
    }
    return {};
  }

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    return drive_codec(
        input_, finished_, out,
        [this](std::span<const std::uint8_t> in,
               std::span<std::uint8_t> room) -> Result<CodecStep> {
          // The data may hold several frames one after the other; it ends where the input ends
          // between two frames.
          if (between_frames_ && in.empty()) return CodecStep{0, 0, true};
          ZSTD_inBuffer input{in.data(), in.size(), 0};
          ZSTD_outBuffer output{room.data(), room.size(), 0};
          const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
          if (ZSTD_isError(rc)) {
            return Error{std::string("invalid Zstandard data: ") + ZSTD_getErrorName(rc)};
          }
          between_frames_ = rc == 0;
          return CodecStep{input.pos, output.pos, false};
        });
  }

 private:
  CodecInput input_;
  ZSTD_DCtx* context_ = nullptr;
  bool between_frames_ = false;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd_decoder(ByteSource& source) {
  auto decoder = std::make_unique<ZstdDecoder>(source);
  if (auto started = decoder->init(); !started) return Error{started.error()};
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace selvor::zip
