#pragma once

#include <filesystem>
#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "install/file_list.h"
#include "net/transfer_options.h"

namespace selvor {

// How the installed files are compared with the list: an update trusts the install record's stamp
// of a file whose size and time are unchanged; a check of the files reads every one.
enum class FileComparison { trust_recorded_stamps, read_every_file };

// Updates or repairs the installation in `install_folder` to the archive at `archive_url` by
// fetching only the entries whose installed file is missing or differs from the signed `list`:
// reads the archive's directory with ranged requests, checks that it lists the same files as
// `list`, decides which files changed (a file whose size and modification time are those the
// install record keeps counts as the content recorded with them; any other file is hashed),
// fetches the changed entries' byte ranges a few at a time, unpacks and checks each (CRC-32 and
// the list's hash) into `staging`, then moves them in, removes the files the previous installation
// wrote that the new one lacks, and records the new installation with its hashes. Sends a status
// line with the share of the archive it fetches, and download-progress over those bytes.
//
// Fails with a description when the update cannot be done this way (a server that ignores
// Range, a directory that does not match the list, a fetched file that does not match it, ...);
// the install folder is then as it was and the caller falls back to the whole archive.
// `staging` is the installation's staging folder (begin_staging), empty. Blocks. Answers how many
// files it fetched.
Result<std::size_t> install_changed_files(
    AppContext& context, const std::filesystem::path& install_folder,
    const std::filesystem::path& staging, const std::string& archive_url, const FileList& list,
    const net::TransferOptions& options,
    FileComparison comparison = FileComparison::trust_recorded_stamps);

}  // namespace selvor
