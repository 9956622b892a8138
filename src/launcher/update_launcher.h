#pragma once

#include <cstdint>
#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor {

// Downloads the launcher's installer into a private temporary folder, checks its release
// signature, starts it with "/S" and ends the process. Answers only when something failed, except
// in a packaged build (SELVOR_PACKAGED_BUILD), which answers at once and replaces nothing.
Status update_launcher(AppContext& context, const net::TransferOptions& options = {});

// "Launcher-Update: 42%  (3.5 MB/s)" for one received chunk.
std::string launcher_progress_text(std::uint64_t downloaded, std::uint64_t total,
                                   double speed_mbps);

}  // namespace selvor
