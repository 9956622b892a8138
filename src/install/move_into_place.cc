#include "install/move_into_place.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/json.h"
#include "core/launcher_log.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

using platform::EntryKind;

// What stands at `path`, a link (on Windows any reparse point, a junction too) taken as itself: a
// link to a folder is moved aside like a file and never entered, so nothing is written through
// it. Unknown (nullopt) when it cannot be looked at.
std::optional<EntryKind> kind_of(const fs::path& path) {
  auto kind = platform::entry_kind(path);
  if (!kind) return std::nullopt;
  return *kind;
}

std::string utf8_text(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

Status write_journal(const fs::path& journal, const std::vector<fs::path>& entries) {
  Json list = Json::array();
  for (const fs::path& entry : entries) list.push_back(utf8_text(entry));
  return platform::write_file_atomically(journal, list.dump());
}

// The entries a journal lists; empty when there is none or it cannot be read (a run killed while
// writing it had moved nothing yet: the journal is written whole before the first move).
std::vector<fs::path> read_journal(const fs::path& journal) {
  auto text = platform::read_file(journal);
  if (!text) return {};
  const Json list = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  std::vector<fs::path> entries;
  if (!list.is_array()) return entries;
  for (const Json& entry : list) {
    if (!entry.is_string()) continue;
    const fs::path relative = platform::path_from_utf8(entry.get<std::string>()).lexically_normal();
    // Only names below the folders, as the run wrote them; anything else is not followed.
    if (relative.empty() || relative.is_absolute() || relative.has_root_name() ||
        *relative.begin() == "..") {
      continue;
    }
    entries.push_back(relative);
  }
  return entries;
}

}  // namespace

MoveIntoPlace::MoveIntoPlace(fs::path staged_root, fs::path install_folder, fs::path aside_root,
                             fs::path journal)
    : staged_root_(std::move(staged_root)),
      install_folder_(std::move(install_folder)),
      aside_root_(std::move(aside_root)),
      journal_(std::move(journal)) {}

Status MoveIntoPlace::move(const std::vector<fs::path>& entries) {
  if (Status written = write_journal(journal_, entries); !written) return written;
  for (const fs::path& relative : entries) {
    if (Status placed = place(relative); !placed) {
      undo();
      log_line("install",
               "moves into " + utf8_text(install_folder_) + " undone: " + placed.error());
      std::error_code ignored;
      fs::remove(journal_, ignored);
      return placed;
    }
  }
  std::error_code ignored;
  fs::remove(journal_, ignored);
  log_line("install",
           std::to_string(entries.size()) + " entries moved into " + utf8_text(install_folder_));
  return {};
}

Status MoveIntoPlace::place(const fs::path& relative) {
  const fs::path source = staged_root_ / relative;
  const fs::path target = install_folder_ / relative;
  auto staged = platform::entry_kind(source);
  if (!staged) return staged.failure();
  const bool folder = *staged == EntryKind::folder;
  auto existing = platform::entry_kind(target);
  if (!existing) return existing.failure();

  if (folder && *existing == EntryKind::folder) return {};
  // Renaming aside rather than over the old file: Windows refuses to replace a file that is open
  // or read-only, but lets it be renamed, and this way it can also be put back.
  const bool replaced = *existing != EntryKind::missing && *existing != EntryKind::folder;
  std::error_code error;
  if (replaced) {
    const fs::path aside = aside_root_ / relative;
    fs::create_directories(aside.parent_path(), error);
    if (error) return Error{platform::error_code_text(error)};
    if (Status moved = platform::replace_file(target, aside); !moved) return moved;
  }

  Status placed;
  if (folder) {
    fs::create_directory(target, error);
    if (error) placed = Error{platform::error_code_text(error)};
  } else {
    // A real folder where the new file belongs stays: the rename fails with the system's word.
    placed = platform::replace_file(source, target);
  }
  if (!placed) {
    if (replaced) (void)platform::replace_file(aside_root_ / relative, target);
    return placed;
  }
  done_.push_back({relative, replaced});
  return {};
}

void MoveIntoPlace::undo() {
  for (auto done = done_.rbegin(); done != done_.rend(); ++done) {
    const fs::path target = install_folder_ / done->relative;
    // Best effort: each step that can be undone is. A created folder is empty again by now.
    (void)platform::remove_entry(target);
    if (done->replaced) (void)platform::replace_file(aside_root_ / done->relative, target);
  }
  done_.clear();
}

void MoveIntoPlace::undo_interrupted() {
  const std::vector<fs::path> entries = read_journal(journal_);
  for (auto relative = entries.rbegin(); relative != entries.rend(); ++relative) {
    const fs::path staged = staged_root_ / *relative;
    const fs::path target = install_folder_ / *relative;
    const fs::path aside = aside_root_ / *relative;
    // A file that is no longer staged has taken its place (a rename moves it whole); a folder
    // stays staged, and a folder the run made in the install folder is left: it holds nothing new
    // once the files are undone.
    const auto at_target = kind_of(target);
    if (kind_of(staged) == EntryKind::missing && at_target && *at_target != EntryKind::folder &&
        !platform::remove_entry(target)) {
      continue;
    }
    const auto put_aside = kind_of(aside);
    if (!put_aside || *put_aside == EntryKind::missing) continue;
    // Where a file stood and the run made a folder, the folder is empty again by now.
    if (kind_of(target) == EntryKind::folder) (void)platform::remove_entry(target);
    (void)platform::replace_file(aside, target);
  }
  std::error_code ignored;
  fs::remove(journal_, ignored);
}

}  // namespace selvor
