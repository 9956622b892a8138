#pragma once

#include <cstdint>
#include <memory>

#include "zip/decoder.h"

namespace selvor::zip {

// One decoder per compression method, each reading from `source` (which must outlive it).
// Construction fails only when the codec library cannot set itself up.

// Method 0: the data as stored.
std::unique_ptr<Decoder> make_stored_decoder(ByteSource& source);

// Method 8: raw Deflate (ISA-L; zlib on Windows).
Result<std::unique_ptr<Decoder>> make_deflate_decoder(ByteSource& source);

// Method 12: a bzip2 stream (libbz2).
Result<std::unique_ptr<Decoder>> make_bzip2_decoder(ByteSource& source);

// Method 14: LZMA behind ZIP's small header (liblzma). `has_end_marker` is general-purpose bit 1;
// without the marker the stream ends after `uncompressed_size` bytes.
Result<std::unique_ptr<Decoder>> make_lzma_decoder(ByteSource& source, bool has_end_marker,
                                                   std::uint64_t uncompressed_size);

// Method 93: Zstandard frames (libzstd).
Result<std::unique_ptr<Decoder>> make_zstd_decoder(ByteSource& source);

// Method 95: an XZ stream (liblzma).
Result<std::unique_ptr<Decoder>> make_xz_decoder(ByteSource& source);

}  // namespace selvor::zip
