#pragma once

// The record of what installations wrote into an install folder: a small file inside the folder
// listing files and folders relative to it. Removal deletes by this record only, so files the user
// put into the folder survive an uninstall. It travels with the folder when the user moves it.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.h"

namespace selvor {

// The record's file name inside the install folder. Archive entries of this name must not be
// extracted over it.
inline constexpr char kInstallManifestName[] = ".selvor-installed-files.json";

// The folder inside the install folder where an installation unpacks its new files before they
// take their places. Only a run that was killed leaves it behind; the next one, or a removal,
// clears it.
inline constexpr char kStagingFolderName[] = ".selvor-staging";

// Adds `relative_paths` (the files and folders an installation wrote, relative to
// `install_folder`) to the folder's record, keeping what earlier installations recorded. Names
// that would leave the folder, and the record's own name, are not recorded. Each call rewrites
// the whole record in one step: call it once per installation with everything written. Fails with
// the system's message.
Status record_installed_files(const std::filesystem::path& install_folder,
                              const std::vector<std::filesystem::path>& relative_paths);

// Replaces the folder's record with exactly `relative_paths` (filtered as above): what an update
// that took the place of everything earlier leaves behind. Fails with the system's message.
Status replace_installed_files(const std::filesystem::path& install_folder,
                               const std::vector<std::filesystem::path>& relative_paths);

// The recorded entries of `install_folder`, each a relative path that stays inside the folder, in
// a fixed order. nullopt when the folder holds no usable record (none at all, or one that is not
// a list of names). Fails with the system's message when a record exists but cannot be read.
using RecordedEntries = std::optional<std::vector<std::filesystem::path>>;
Result<RecordedEntries> read_install_manifest(const std::filesystem::path& install_folder);

}  // namespace selvor
