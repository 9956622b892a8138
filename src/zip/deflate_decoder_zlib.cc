/*
 * Adapts zlib's raw inflate to the shared codec driver. The factory has CodecDecoder run start()
 * once, after which each read() calls step() until there is output, the stream ends or an error
 * occurs. DeflateCodec keeps only the zlib state; input pieces and the finished flag belong to the
 * driver.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class DeflateCodec {
 public:
  DeflateCodec() = default;
  // zlib's internal state points back to its z_stream, so the stream has to stay at one address.
  DeflateCodec(const DeflateCodec&) = delete;
  DeflateCodec& operator=(const DeflateCodec&) = delete;
  ~DeflateCodec() {
    if (started_) inflateEnd(&stream_);
  }

  Status start() {
    // Negative window bits: raw Deflate, no zlib header or trailer, as ZIP stores it.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return Error{"zlib cannot start"};
    started_ = true;
    return {};
  }

  Result<CodecStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    stream_.next_in = const_cast<Bytef*>(in.data());  // zlib does not write it
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    const uInt in_before = stream_.avail_in;
    const uInt out_before = stream_.avail_out;
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    // Z_BUF_ERROR passes as a step without progress: the driver then tells input that ended early
    // from corrupt data.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return Error{std::string("invalid Deflate data: ") +
                   (stream_.msg != nullptr ? stream_.msg : "zlib error")};
    }
    return CodecStep{in_before - stream_.avail_in, out_before - stream_.avail_out,
                     rc == Z_STREAM_END};
  }

 private:
  z_stream stream_{};
  bool started_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate_decoder(ByteSource& source) {
  return make_codec_decoder<DeflateCodec>(source);
}

}  // namespace selvor::zip
