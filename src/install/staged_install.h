#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/result.h"
#include "state/install_record.h"
#include "zip/zip_archive.h"

namespace selvor {

// Answers, once the archive is unpacked into the staging folder and before anything moves into the
// install folder, whether the archive can be trusted: the hashes to record its files with, or the
// failure that ends the installation with the install folder as it was.
using ArchiveTrust = std::function<Result<ContentHashes>()>;

// Installs the game archive `archive` (which lies in `install_folder`) so that nothing
// that fails leaves a broken game, for a first installation and an update alike. The new files
// are unpacked into the staging folder (kStagingFolderName) first, on the install folder's own
// file system, so that they can be renamed into place:
//   - a staging folder left by an earlier run that was killed is cleared;
//   - the space the unpacked files need is checked against the file system's free space;
//   - the archive is unpacked into the staging folder, every entry checked on the way, while the
//     download's signature check may still be hashing the archive: nothing from the staging
//     folder is started or moved before `trust` has answered;
//   - only then are the new files moved into place; a move that fails puts back what was moved;
//   - files the previous installation recorded and the new archive no longer holds are removed,
//     files nobody installed (saved games, settings the game wrote) stay;
//   - the install record then lists exactly the new files, and the archive is deleted.
// Any failure before the last move leaves the install folder as it was and keeps the archive, so
// that a retry needs no new download. Fails with the unpacking's error texts
// (zip::extract_archive), "Nicht genug Speicherplatz: ...", "Ordner erstellen fehlgeschlagen: "
// when the staging folder cannot be made, or "Datei erstellen fehlgeschlagen: " when a new file
// cannot take its place, or with what `trust` answered. Files named in the hashes `trust` answers
// are recorded with their hash (see replace_installed_files). Blocks: run it on a worker.
//
// `unpacked_ahead`, when given, says that all of `archive` is unpacked into the staging folder's
// kStagedFilesFolder already (while it was downloaded) and lists what that wrote, as
// zip::extract_archive records it: the installation then goes on from the trust check.
Status install_archive(const std::filesystem::path& archive,
                       const std::filesystem::path& install_folder, const ArchiveTrust& trust,
                       std::optional<std::vector<std::filesystem::path>> unpacked_ahead = {});

// The steps every installation shares, a full one and one of single files alike.

// The bytes the archive's files take once unpacked, by its central directory: every file entry
// that the extraction writes.
std::uint64_t unpacked_size(const zip::ZipArchive& zip);

// The folder inside the staging folder that receives the new files before they move in.
inline constexpr char kStagedFilesFolder[] = "new";

// Names of the install folder's own that no archive entry may take: the install record, the
// staging folder and the archive being installed (`archive_name`).
bool is_reserved(const std::filesystem::path& relative, const std::filesystem::path& archive_name);

// Clears what a killed run left in the staging folder of `install_folder` and answers the staging
// folder's path. Fails with "Ordner erstellen fehlgeschlagen: " and the system's message.
Result<std::filesystem::path> begin_staging(const std::filesystem::path& install_folder);

// Deletes the staging folder once the installation has ended, well or not.
void end_staging(const std::filesystem::path& staging);

// Moves `staged` (paths below the staging folder's kStagedFilesFolder, each at its place relative
// to the install folder) into `install_folder`; a move that fails puts back what was moved and
// fails with "Datei erstellen fehlgeschlagen: ". A staged folder whose place holds a file the
// previous install record does not name (the player's) is left out, and that file stays. Then
// removes what the previous install record names and `installed` (every file and folder of the
// new version, those that did not change included) lacks, except reserved names, and records
// `installed` with `content_hashes`.
Status move_in_and_record(const std::filesystem::path& install_folder,
                          std::vector<std::filesystem::path> staged,
                          std::vector<std::filesystem::path> installed,
                          const ContentHashes& content_hashes,
                          const std::filesystem::path& archive_name);

}  // namespace selvor
