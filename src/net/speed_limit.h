#pragma once

#include <cstddef>

#include "net/transfer_options.h"

namespace selvor::net {

// Holds the calling download back after it wrote `bytes`, as long as the limit of
// `options.max_bytes_per_second` asks: every download under a limit shares one budget, so that
// the pieces of a changed-files update fetched side by side stay within it together. Returns at
// once without a limit, and within about 100 ms once `options.cancelled` is set or the limit
// changes. A download that came slower than the limit for a while may catch up for a quarter of a
// second, no more.
void hold_to_speed_limit(std::size_t bytes, const TransferOptions& options);

}  // namespace selvor::net
