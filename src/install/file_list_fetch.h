#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
// key, the same texts). Only a failed check fails, with "Signaturprüfung fehlgeschlagen: " and the
// reason: a list that comes without a valid signature must not decide what is installed. The list
// passes through `scratch_file` for the check.
Result<FileListFetch> fetch_file_list(const BuildSettings& settings,
                                      const std::filesystem::path& scratch_file,
                                      const net::TransferOptions& options);

}  // namespace selvor
