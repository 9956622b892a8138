/*
 * Decodes raw Deflate through zlib in a Decoder of its own. The factory constructs the object and
 * runs init() before handing it out, since read() needs an initialised stream. The input piece,
 * the zlib state and the finished flag live in the object, so decoding resumes where the previous
 * read() stopped.
 */
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class DeflateDecoder final : public Decoder {
 public:
  explicit DeflateDecoder(ByteSource& source) : input_(source) {}
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;
  ~DeflateDecoder() override {
    // A failed inflateInit2 leaves nothing to free, so only a successful one is paired with
    // inflateEnd.
    if (initialised_) inflateEnd(&stream_);
  }

  Status init() {
    // Negative window bits: raw Deflate, no zlib header or trailer, as ZIP stores it.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return Error{"zlib cannot start"};
    initialised_ = true;
    return {};
  }

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    return drive_codec(
        input_, finished_, out,
        [this](std::span<const std::uint8_t> in,
               std::span<std::uint8_t> room) -> Result<CodecStep> {
          stream_.next_in = const_cast<Bytef*>(in.data());  // zlib does not write it
          stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
          stream_.next_out = room.data();
          stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(room.size(), UINT_MAX));
          const uInt in_before = stream_.avail_in;
          const uInt out_before = stream_.avail_out;
          const int rc = inflate(&stream_, Z_NO_FLUSH);
          // Z_BUF_ERROR only means that this call could make no progress; zlib can go on once it
          // has more input or room, so it is reported as a step with zero counts.
          if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            // zlib may leave msg null, which must not be made into a string.
            return Error{std::string("invalid Deflate data: ") +
                         (stream_.msg != nullptr ? stream_.msg : "zlib error")};
          }
          return CodecStep{in_before - stream_.avail_in, out_before - stream_.avail_out,
                           rc == Z_STREAM_END};
        });
  }

 private:
  CodecInput input_;
  z_stream stream_{};
  bool initialised_ = false;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate_decoder(ByteSource& source) {
  auto decoder = std::make_unique<DeflateDecoder>(source);
  if (auto started = decoder->init(); !started) return Error{started.error()};
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace selvor::zip
