#include <lzma.h>

#include <algorithm>
#include <array>
#include <string>

#include "zip/byte_order.h"
#include "zip/codec_decoders.h"
#include "zip/codec_driver.h"

namespace selvor::zip {
namespace {

// ZIP puts a small header before LZMA data: the encoder's version (2 bytes), the size of the
// properties (2 bytes, always 5), then the properties (lc/lp/pb byte and dictionary size).
constexpr std::size_t kZipLzmaHeaderSize = 9;

// Both LZMA (raw LZMA1 behind ZIP's header) and XZ streams go through liblzma; they differ only
// in how the decoder is set up: an XZ stream describes itself, LZMA is set up from ZIP's header
// once that has been read.
class LiblzmaCodec {
 public:
  enum class Format { zip_lzma, xz };

  LiblzmaCodec(Format format, bool has_end_marker, std::uint64_t uncompressed_size)
      : format_(format), has_end_marker_(has_end_marker), uncompressed_size_(uncompressed_size) {}
  LiblzmaCodec(const LiblzmaCodec&) = delete;
  LiblzmaCodec& operator=(const LiblzmaCodec&) = delete;
  ~LiblzmaCodec() { lzma_end(&stream_); }

  Status start() {
    if (format_ == Format::zip_lzma) return {};
    // The memory limit makes liblzma refuse a stream whose dictionary is larger, before allocating.
    return check(lzma_stream_decoder(&stream_, kMaxDecoderMemory, 0));
  }

  Result<CodecStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (format_ == Format::zip_lzma && header_size_ < kZipLzmaHeaderSize) return read_header(in);
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
    if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) {
      if (auto failed = check(rc); !failed) return failed.failure();
    }
    return CodecStep{in.size() - stream_.avail_in, out.size() - stream_.avail_out,
                     rc == LZMA_STREAM_END};
  }

 private:
  // Takes what it can of ZIP's LZMA header from `in`, and sets the decoder up once it is whole.
  Result<CodecStep> read_header(std::span<const std::uint8_t> in) {
    const std::size_t count = std::min(kZipLzmaHeaderSize - header_size_, in.size());
    std::copy_n(in.begin(), count, header_.begin() + static_cast<std::ptrdiff_t>(header_size_));
    header_size_ += count;
    if (header_size_ == kZipLzmaHeaderSize) {
      if (auto started = start_zip_lzma(); !started) return started.failure();
    }
    return CodecStep{count, 0, false};
  }

  Status start_zip_lzma() {
    if (le16(header_, 2) != 5) return Error{"invalid LZMA header"};
    unsigned properties = header_[4];
    if (properties >= 9 * 5 * 5) return Error{"invalid LZMA header"};
    lzma_options_lzma options{};
    options.lc = properties % 9;
    properties /= 9;
    options.lp = properties % 5;
    options.pb = properties / 5;
    // No match reaches further back than the data produced so far, and more data than declared is
    // refused anyway: a dictionary larger than the entry is never needed.
    const std::uint64_t dictionary = std::min<std::uint64_t>(le32(header_, 5), uncompressed_size_);
    options.dict_size =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN));
    if (has_end_marker_) {
      lzma_set_ext_size(options, UINT64_MAX);  // the marker ends the stream
    } else {
      options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;  // tolerate a marker right at the end
      lzma_set_ext_size(options, uncompressed_size_);
    }
    const std::array<lzma_filter, 2> filters{
        {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
    if (lzma_raw_decoder_memusage(filters.data()) > kMaxDecoderMemory) {
      return Error{"the LZMA dictionary is larger than allowed"};
    }
    return check(lzma_raw_decoder(&stream_, filters.data()));
  }

  Status check(lzma_ret rc) const {
    const char* kind = format_ == Format::xz ? "XZ" : "LZMA";
    switch (rc) {
      case LZMA_OK:
        return {};
      case LZMA_MEM_ERROR:
        return Error{std::string("out of memory for ") + kind + " data"};
      case LZMA_MEMLIMIT_ERROR:
        return Error{std::string("the ") + kind + " dictionary is larger than allowed"};
      default:
        return Error{std::string("invalid ") + kind + " data"};
    }
  }

  Format format_;
  bool has_end_marker_;
  std::uint64_t uncompressed_size_;
  std::array<std::uint8_t, kZipLzmaHeaderSize> header_{};
  std::size_t header_size_ = 0;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_lzma_decoder(ByteSource& source, bool has_end_marker,
                                                   std::uint64_t uncompressed_size) {
  return make_codec_decoder<LiblzmaCodec>(source, LiblzmaCodec::Format::zip_lzma, has_end_marker,
                                          uncompressed_size);
}

Result<std::unique_ptr<Decoder>> make_xz_decoder(ByteSource& source) {
  return make_codec_decoder<LiblzmaCodec>(source, LiblzmaCodec::Format::xz, false,
                                          std::uint64_t{0});
}

}  // namespace selvor::zip
