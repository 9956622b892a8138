#pragma once

#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor {

// The update server's game archive, and the name it is downloaded under in the install folder.
inline constexpr char kArchiveName[] = "SelvorLite_windows.zip";
inline constexpr char kTemporaryArchiveName[] = "_download_temp.zip";

// Downloads the game archive into `install_path`, checks its release signature, unpacks it there,
// records what was written and the installed version, tells the page, and answers the version.
// A download that an earlier run left unfinished in the folder is continued where it stopped,
// and one that breaks off is continued within the same run a few times.
Result<std::string> download_and_install(AppContext& context, const std::string& install_path,
                                         const net::TransferOptions& options = {});

}  // namespace selvor
