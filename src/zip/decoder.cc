/*
 * Chooses an entry's decoder by its ZIP method number and passes the byte source on to it; a
 * failure to set up a codec library reaches the caller unchanged.
 */
#include "zip/decoder.h"

#include <string>

#include "zip/codec_decoders.h"
#include "zip/inflate64.h"
#include "zip/zip_archive.h"

namespace selvor::zip {
namespace {

// General-purpose bit 1 for LZMA: the stream ends with an end marker.
constexpr std::uint16_t kLzmaEndMarkerFlag = 1u << 1;

}  // namespace

Result<std::unique_ptr<Decoder>> make_decoder(const ZipEntry& entry, ByteSource& source) {
  switch (entry.method) {
    case 0:
      return make_stored_decoder(source);
    case 8:
      return make_deflate_decoder(source);
    case 9:
      return make_inflate64_decoder(source);
    case 12:
      return make_bzip2_decoder(source);
    case 14:
      // LZMA alone needs more than the source: flags 0x0802 & 0x0002 is nonzero, so a marker ends
      // the stream, while 0x0800 gives false and the size decides.
      return make_lzma_decoder(source, (entry.flags & kLzmaEndMarkerFlag) != 0,
                               entry.uncompressed_size);
    case 93:
      return make_zstd_decoder(source);
    case 95:
      return make_xz_decoder(source);
    default:
      return Error{"unsupported compression method " + std::to_string(entry.method)};
  }
}

}  // namespace selvor::zip
