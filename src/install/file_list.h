#pragma once

// The signed list of the game archive's files that the publishing tool writes beside the archive
// (docs/releases.md): what lets an update fetch single files and check each one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "state/install_record.h"
#include "zip/zip_archive.h"

namespace selvor {

inline constexpr char kFileListName[] = "SelvorLite_windows.manifest.json";

struct ListedFile {
  std::string name;  // as stored in the archive
  std::uint64_t size = 0;
  std::string hash;  // BLAKE2b-256 of the content, lower-case hex (sign/content_hash.h)
  // Whether the file is installed executable; the archive's own mode bits are not signed when
  // single files are fetched. False in lists written before the flag.
  bool executable = false;
};

struct FileList {
  std::string game_version;
  std::uint64_t archive_length = 0;
  std::string archive_hash;       // BLAKE2b-512 of the whole archive, lower-case hex
  std::vector<ListedFile> files;  // the archive's files in its order; folders are left out
  // The archive's folder entries, names as stored. nullopt in lists written before folders were
  // listed: their archives' folder entries are accepted only as folders above listed files.
  std::optional<std::vector<std::string>> folders;
};

// Reads the list's JSON text. Fails with a short description when it is not a list of format 1
// with BLAKE2b-256 hashes.
Result<FileList> parse_file_list(std::string_view text);

// The folders above the listed files, as extraction places them ("data", "data/maps", ...).
std::vector<std::filesystem::path> parent_folders(const FileList& list);

// The most entries and directory bytes the archive the list describes can have: each listed
// entry's fixed header and name, with room for the extra fields a ZIP tool adds.
zip::DirectoryLimits directory_limits(const FileList& list);

// Where the archive entry `name` goes, relative to the install folder, as extraction places it;
// nullopt for a name extraction skips as unsafe.
std::optional<std::filesystem::path> entry_path(std::string_view name);

// The listed files' hashes by the names the install record gives them.
ContentHashes content_hashes_of(const FileList& list);

}  // namespace selvor
