#pragma once

// The update server's word on the newest version: "version.txt" for the game,
// "launcher-version.txt" for the launcher. With a release key in the build, the text counts only
// when its signature binds it to its file name and to the version it states, and when it is no
// older than the newest statement the launcher already accepted: a server that replays an old
// statement cannot keep players on an old release unnoticed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::sign {

struct VersionStatement {
  std::string version;         // the text, trimmed
  std::int64_t published = 0;  // Unix seconds of its signature; 0 when the build has no key
};

// Reads `file_name` from the update server and checks it as above; `accepted_file` (in the data
// folder) keeps the newest publication time accepted per file name. Fails with
// `request_error_prefix` when no response arrives, "Version lesen fehlgeschlagen: " when the body
// cannot be read, the download's text when the signature cannot be fetched, and
// "Signaturprüfung fehlgeschlagen: " with the reason when the statement is refused, out of date
// included (BuildSettings::release_max_age_days).
Result<VersionStatement> fetch_version_statement(const BuildSettings& settings,
                                                 std::string_view file_name,
                                                 const std::filesystem::path& accepted_file,
                                                 std::string_view request_error_prefix,
                                                 const net::TransferOptions& options = {});

// Where the launcher keeps the accepted statements' times, inside its data folder.
std::filesystem::path accepted_statements_file(const std::filesystem::path& app_data_dir);

}  // namespace selvor::sign
