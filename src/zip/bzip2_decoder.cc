/*
 * Decodes bzip2 entries by fitting libbz2 to the shared codec driver. The factory wraps Bzip2Codec
 * in a CodecDecoder and runs start() before handing it out, so step() always has an initialised
 * stream. Each step() points the stream at the caller's spans, makes one library call and reports
 * how far it got; the driver then drops the consumed input.
 */
#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

class Bzip2Codec {
 public:
  Bzip2Codec() = default;
  // libbz2's state points back to its bz_stream, so the stream must neither be copied nor change
  // address after start().
  Bzip2Codec(const Bzip2Codec&) = delete;
  Bzip2Codec& operator=(const Bzip2Codec&) = delete;
  ~Bzip2Codec() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }

  Status start() {
    // The fast variant: at most about 3.6 MiB, fixed by the format's largest block size.
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return Error{"libbz2 cannot start"};
    started_ = true;
    return {};
  }

  Result<CodecStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    // libbz2 takes char pointers and never writes through next_in.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    // Counts are 32-bit here: a longer span is offered in part, and the rest follows in later
    // steps because only consumed bytes are dropped.
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT_MAX));
    const unsigned in_before = stream_.avail_in;
    const unsigned out_before = stream_.avail_out;
    const int rc = BZ2_bzDecompress(&stream_);
    if (rc == BZ_MEM_ERROR) return Error{"out of memory for bzip2 data"};
    if (rc != BZ_OK && rc != BZ_STREAM_END) return Error{"invalid bzip2 data"};
    return CodecStep{in_before - stream_.avail_in, out_before - stream_.avail_out,
                     rc == BZ_STREAM_END};
  }

 private:
  bz_stream stream_{};
  bool started_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2_decoder(ByteSource& source) {
  return make_codec_decoder<Bzip2Codec>(source);
}

}  // namespace selvor::zip
