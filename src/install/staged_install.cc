#include "install/staged_install.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/failure_texts.h"
#include "install/move_into_place.h"
#include "install/space_check.h"
#include "platform/file_names.h"
#include "platform/file_tree.h"
#include "platform/platform.h"
#include "state/install_record.h"
#include "state/recorded_removal.h"
#include "zip/archive_file.h"
#include "zip/extract_archive.h"
#include "zip/safe_path.h"
#include "zip/zip_archive.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// The bytes the archive's files take once unpacked; nullopt when the archive cannot be read, the
// extraction then says why.
std::optional<std::uint64_t> unpacked_size_of(const fs::path& archive) {
  auto file = zip::ArchiveFile::open(archive);
  if (!file) return std::nullopt;
  auto zip = zip::ZipArchive::open(*file);
  if (!zip) return std::nullopt;
  return unpacked_size(*zip);
}

// Removes what the previous installation recorded and the new one no longer holds. Answers those
// of them that are still there (a folder that holds the user's files, a file that could not be
// deleted), so that the record keeps them.
std::vector<fs::path> remove_obsolete(const fs::path& folder, const RecordedEntries& previous,
                                      const std::vector<fs::path>& installed,
                                      const fs::path& archive_name) {
  if (!previous) return {};
  // Compared as the file system compares names: on Windows a release that only changes a name's
  // case ("Data.pak" to "data.pak") holds the file still, and must not delete it.
  std::set<std::string, platform::FileNameLess> now;
  for (const fs::path& path : installed) now.insert(path.lexically_normal().generic_string());
  std::vector<fs::path> obsolete;
  for (const fs::path& entry : *previous) {
    if (!now.contains(entry.lexically_normal().generic_string()) &&
        !is_reserved(entry, archive_name)) {
      obsolete.push_back(entry);
    }
  }
  (void)remove_recorded_entries(folder, obsolete);  // what stays is counted below
  std::vector<fs::path> left;
  for (const fs::path& entry : obsolete) {
    auto kind = platform::entry_kind(folder / entry);
    if (!kind || *kind != platform::EntryKind::missing) left.push_back(entry);
  }
  return left;
}

// The moves into `folder` of an installation staged in its staging folder: new files from its
// kStagedFilesFolder, replaced ones aside into "old", the list of moves beside them.
MoveIntoPlace moves_into(const fs::path& folder) {
  const fs::path staging = folder / kStagingFolderName;
  return MoveIntoPlace(staging / kStagedFilesFolder, folder, staging / "old",
                       staging / "moves.json");
}

// Leaves out of `staged` and `installed` each staged folder whose place in `folder` holds a file
// that `previous` does not name: a player's save, say. The file stays, as it did when archives
// were unpacked straight into the install folder; a folder entry of an archive must not move aside
// and delete what nobody installed. A link there (on Windows any reparse point) is no such file:
// the files staged below it would be written through it, so it is moved aside as a link and a
// real folder takes its place.
void keep_unrecorded_files(const fs::path& folder, const RecordedEntries& previous,
                           std::vector<fs::path>& staged, std::vector<fs::path>& installed) {
  std::set<std::string, platform::FileNameLess> recorded;
  if (previous) {
    for (const fs::path& entry : *previous) recorded.insert(entry.generic_string());
  }
  const fs::path staged_root = folder / kStagingFolderName / kStagedFilesFolder;
  std::set<fs::path> kept;
  for (const fs::path& path : staged) {
    auto staged_kind = platform::entry_kind(staged_root / path);
    if (!staged_kind || *staged_kind != platform::EntryKind::folder) continue;
    auto there = platform::entry_kind(folder / path);
    if (!there || (*there != platform::EntryKind::file && *there != platform::EntryKind::other)) {
      continue;
    }
    if (!recorded.contains(path.lexically_normal().generic_string())) kept.insert(path);
  }
  if (kept.empty()) return;
  std::erase_if(staged, [&kept](const fs::path& path) { return kept.contains(path); });
  std::erase_if(installed, [&kept](const fs::path& path) { return kept.contains(path); });
}

// Asks an ArchiveTrust once, however often its answer is needed.
class TrustVerdict {
 public:
  explicit TrustVerdict(const ArchiveTrust& trust) : trust_(trust) {}
  const Result<ContentHashes>& operator()() {
    if (!verdict_) verdict_.emplace(trust_());
    return *verdict_;
  }

 private:
  const ArchiveTrust& trust_;
  std::optional<Result<ContentHashes>> verdict_;
};

// Once `trust` has answered, moves the files unpacked from `archive` into the staging folder
// (`installed`, as the extraction recorded them) into `folder`.
Status place_unpacked(const fs::path& archive, const fs::path& folder, TrustVerdict& trust,
                      std::vector<fs::path> installed) {
  const Result<ContentHashes>& content_hashes = trust();
  if (!content_hashes) return content_hashes.failure();
  const fs::path archive_name = archive.filename();
  std::erase_if(installed,
                [&archive_name](const fs::path& path) { return is_reserved(path, archive_name); });
  if (Status placed =
          move_in_and_record(folder, installed, installed, content_hashes.value(), archive_name);
      !placed) {
    return placed;
  }
  std::error_code error;
  fs::remove(archive, error);
  if (platform::path_exists(archive)) (void)record_installed_files(folder, {archive_name});
  return {};
}

// Unpacks `archive` into `staging`, then places what it wrote.
Status install_through(const fs::path& staging, const fs::path& archive, const fs::path& folder,
                       TrustVerdict& trust) {
  const fs::path unpacked = staging / kStagedFilesFolder;
  std::error_code error;
  fs::create_directories(unpacked, error);
  if (error) return fail(kCreateFolderFailed, platform::error_code_text(error));
  std::vector<fs::path> installed;
  if (Status extracted = zip::extract_archive(archive, unpacked, &installed); !extracted) {
    return extracted;
  }
  return place_unpacked(archive, folder, trust, std::move(installed));
}

}  // namespace

std::uint64_t unpacked_size(const zip::ZipArchive& zip) {
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < zip.size(); ++index) {
    const zip::ZipEntry& entry = zip.entry(index);
    if (!entry.is_folder() && zip::safe_relative_path(entry.name)) total += entry.uncompressed_size;
  }
  return total;
}

bool is_reserved(const fs::path& relative, const fs::path& archive_name) {
  if (relative.empty()) return true;
  // As the file system compares names: on Windows ".SELVOR-STAGING" is the staging folder.
  const std::string top = platform::file_name_key(relative.begin()->generic_string());
  return top == platform::file_name_key(kInstallRecordName) ||
         top == platform::file_name_key(kStagingFolderName) ||
         top == platform::file_name_key(archive_name.generic_string());
}

Result<fs::path> begin_staging(const fs::path& install_folder) {
  const fs::path staging = install_folder / kStagingFolderName;
  // A run that was killed leaves its staging folder behind. Killed while moving the new files in,
  // it left a mix of both versions: the old files go back first. Nothing else in it is needed.
  moves_into(install_folder).undo_interrupted();
  // A link planted in its place or inside it goes as a link, its target untouched. The new one is
  // private: nobody else can plant anything in it while the installation runs.
  Status made = platform::remove_tree(staging);
  if (made) made = platform::create_private_folder(staging);
  if (!made) return fail(kCreateFolderFailed, made.error());
  return staging;
}

void end_staging(const fs::path& staging) {
  // What stays (a file Windows holds open) goes with the next run.
  (void)platform::remove_tree(staging);
}

Status move_in_and_record(const fs::path& install_folder, std::vector<fs::path> staged,
                          std::vector<fs::path> installed, const ContentHashes& content_hashes,
                          const fs::path& archive_name) {
  // In path order every folder comes before what it holds, as the moves need.
  std::sort(staged.begin(), staged.end());
  // Read before anything moves: the record of the installation being replaced.
  const auto previous = read_install_record(install_folder);
  keep_unrecorded_files(install_folder, previous ? previous.value() : RecordedEntries{}, staged,
                        installed);
  if (Status moved = moves_into(install_folder).move(staged); !moved) {
    return fail(kCreateFileFailed, moved.error());
  }

  // The new version is in place. Nothing below undoes it; what fails leaves extra files at worst.
  std::vector<fs::path> recorded = remove_obsolete(
      install_folder, previous ? previous.value() : RecordedEntries{}, installed, archive_name);
  recorded.insert(recorded.end(), installed.begin(), installed.end());
  (void)replace_installed_files(install_folder, recorded, content_hashes);
  return {};
}

Status install_archive(const fs::path& archive, const fs::path& install_folder,
                       const ArchiveTrust& trust,
                       std::optional<std::vector<fs::path>> unpacked_ahead) {
  TrustVerdict verdict(trust);
  Status installed = [&]() -> Status {
    if (unpacked_ahead) {
      Status placed = place_unpacked(archive, install_folder, verdict, std::move(*unpacked_ahead));
      end_staging(install_folder / kStagingFolderName);
      return placed;
    }
    auto staging = begin_staging(install_folder);
    if (!staging) return staging.failure();
    if (const auto needed = unpacked_size_of(archive)) {
      if (Status room = require_free_space(install_folder, *needed); !room) {
        end_staging(*staging);
        return room;
      }
    }
    Status through = install_through(*staging, archive, install_folder, verdict);
    end_staging(*staging);
    return through;
  }();
  // An archive that cannot be trusted explains any failure: its signature error is the answer.
  if (!installed && !verdict()) return verdict().failure();
  return installed;
}

}  // namespace selvor
