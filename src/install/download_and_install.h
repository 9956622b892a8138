#pragma once

#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor {

// Downloads the game archive into `install_path`, checks its release signature, unpacks it there,
// records what was written and the installed version, tells the page, and answers the version.
// A download that an earlier run left unfinished in the folder is continued where it stopped,
// and one that breaks off is continued within the same run a few times.
Result<std::string> download_and_install(AppContext& context, const std::string& install_path,
                                         const net::TransferOptions& options = {});

}  // namespace selvor
