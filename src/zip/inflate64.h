#pragma once

#include <memory>

#include "zip/decoder.h"

namespace selvor::zip {

// Method 9, Deflate64: Deflate with a 64 KiB window, length code 285 standing for 3 plus 16 extra
// bits, and distance codes 30 and 31 (14 extra bits each) reaching back the whole window. No
// library on the system reads it, so this decoder is ours. It works in fixed memory (about
// 250 KiB) whatever the data, and reads `source` (which must outlive it) as it goes.
std::unique_ptr<Decoder> make_inflate64_decoder(ByteSource& source);

}  // namespace selvor::zip
