#pragma once

#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor {

// The update server's game archive, and the name it is downloaded under in the install folder.
inline constexpr char kArchiveName[] = "SelvorLite_windows.zip";
inline constexpr char kTemporaryArchiveName[] = "_download_temp.zip";
// What the partial temporary archive is part of, so that the next run can continue it.
inline constexpr char kDownloadRecordName[] = "_download_temp.json";

// The answer of an installation the player paused (`options.cancelled` set while it ran).
inline constexpr char kPausedText[] = "Download pausiert";

// Downloads the game archive into `install_path`, checks its release signature, unpacks it there,
// records what was written and the installed version, tells the page, and answers the version.
// A download that an earlier run left unfinished in the folder is continued where it stopped,
// and one that breaks off is continued within the same run a few times. From the archive's first
// byte until the installation succeeds (or the archive is refused), the settings name the folder
// as an unfinished installation, so that a later start can offer to go on. Once `options.cancelled`
// is set the transfer stops within about a second, keeps what it fetched and the command answers
// kPausedText (unpacking that has begun runs to its end).
Result<std::string> download_and_install(AppContext& context, const std::string& install_path,
                                         const net::TransferOptions& options = {});

}  // namespace selvor
