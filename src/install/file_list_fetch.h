#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"
#include "install/file_list.h"
#include "net/transfer_options.h"

namespace selvor {

// The outcome of asking the update server for the signed list of the archive's files.
struct FileListFetch {
  std::optional<FileList> list;  // checked against its signature
  // Why a list could not be fetched or read; empty when it is there or when the server has none,
  // as servers of releases published before the list have none.
  std::string problem;
};

// Fetches the list and then its signature, and checks the list as a download is checked (the same
// keys, the same texts), as part of release `version`: its signature and its own game_version must
// name that version. Only a failed check fails, with "Signaturprüfung fehlgeschlagen: " and the
// reason: a list that comes without a valid signature must not decide what is installed.
Result<FileListFetch> fetch_file_list(const BuildSettings& settings, std::string_view version,
                                      const net::TransferOptions& options);

}  // namespace selvor
