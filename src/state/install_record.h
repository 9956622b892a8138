#pragma once

// The record of what installations wrote into an install folder: a small file inside the folder
// listing files and folders relative to it. Removal deletes by this record only, so files the user
// put into the folder survive an uninstall. It travels with the folder when the user moves it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace selvor {

// The record's file name inside the install folder. Archive entries of this name must not be
// extracted over it.
inline constexpr char kInstallRecordName[] = ".selvor-installed-files.json";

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

// Takes `relative_paths` off the folder's record, the stamps of the others kept; a record left
// empty is deleted, as a folder without an installation has none. Fails with the system's message.
Status forget_installed_files(const std::filesystem::path& install_folder,
                              const std::vector<std::filesystem::path>& relative_paths);

// Content hashes of installed files by recorded name ("data/world.pak"), as the signed list of
// the archive's files gives them.
using ContentHashes = std::map<std::string, std::string>;

// Replaces the folder's record with exactly `relative_paths` (filtered as above): what an update
// that took the place of everything earlier leaves behind. A file named in `content_hashes` is
// recorded with that hash and the size and modification time it has now, so that a later update
// knows its content without reading it while both stay the same. Fails with the system's message.
Status replace_installed_files(const std::filesystem::path& install_folder,
                               const std::vector<std::filesystem::path>& relative_paths,
                               const ContentHashes& content_hashes = {});

// What the record knows of one installed file's content.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds of the file system's clock
  std::string hash;           // the content's hash when size and time were taken

  bool operator==(const FileStamp&) const = default;
};

// The size and modification time `file` has now, with an empty hash; nullopt for anything but a
// regular file (a link is not followed).
std::optional<FileStamp> stamp_of(const std::filesystem::path& file);

// The stamps the folder's record holds, by recorded name; records written before stamps were
// kept, and files recorded without a hash, have none. Fails as read_install_record does.
Result<std::map<std::string, FileStamp>> read_file_stamps(
    const std::filesystem::path& install_folder);

// The recorded entries of `install_folder`, each a relative path that stays inside the folder, in
// a fixed order. nullopt when the folder holds no usable record (none at all, or one that is not
// a list of names). Fails with the system's message when a record exists but cannot be read.
using RecordedEntries = std::optional<std::vector<std::filesystem::path>>;
Result<RecordedEntries> read_install_record(const std::filesystem::path& install_folder);

}  // namespace selvor
