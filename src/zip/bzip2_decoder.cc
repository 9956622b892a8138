#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(ByteSource& source) : input_(source) {}
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
  ~Bzip2Decoder() override {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }

  Status init() {
    // The fast variant: at most about 3.6 MiB, fixed by the format's largest block size.
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return Error{"libbz2 cannot start"};
    initialised_ = true;
    return {};
  }

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    return drive_codec(
        input_, finished_, out,
        [this](std::span<const std::uint8_t> in,
               std::span<std::uint8_t> room) -> Result<CodecStep> {
          // libbz2 takes char pointers and never writes through next_in.
          stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
          stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
          stream_.next_out = reinterpret_cast<char*>(room.data());
          stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(room.size(), UINT_MAX));
          const unsigned in_before = stream_.avail_in;
          const unsigned out_before = stream_.avail_out;
          const int rc = BZ2_bzDecompress(&stream_);
          if (rc == BZ_MEM_ERROR) return Error{"out of memory for bzip2 data"};
          if (rc != BZ_OK && rc != BZ_STREAM_END) return Error{"invalid bzip2 data"};
          return CodecStep{in_before - stream_.avail_in, out_before - stream_.avail_out,
                           rc == BZ_STREAM_END};
        });
  }

 private:
  CodecInput input_;
  bz_stream stream_{};
  bool initialised_ = false;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2_decoder(ByteSource& source) {
  auto decoder = std::make_unique<Bzip2Decoder>(source);
  if (auto started = decoder->init(); !started) return Error{started.error()};
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace selvor::zip
