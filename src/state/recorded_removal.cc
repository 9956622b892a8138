#include "state/recorded_removal.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <system_error>

#include "core/launcher_log.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

// A link to a folder (on Windows also a junction or a mount point) is no real folder.
bool is_real_folder(const fs::path& path) {
  auto kind = platform::entry_kind(path);
  return kind && *kind == platform::EntryKind::folder;
}

// Whether every folder between `root` and `relative` is a real folder. Going through a link would
// reach files outside the install folder, which the record never gives licence to delete.
bool reachable_without_links(const fs::path& root, const fs::path& relative) {
  fs::path current = root;
  for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end();
       ++part) {
    current /= *part;
    if (!is_real_folder(current)) return false;
  }
  return true;
}

constexpr std::size_t kProgressEvery = 64;

size_t depth_of(const fs::path& relative) {
  return static_cast<size_t>(std::distance(relative.begin(), relative.end()));
}

}  // namespace

Status remove_folder_if_empty(const fs::path& folder) {
  if (!is_real_folder(folder)) return {};
  std::error_code error;
  // Asked first: removing a folder that is not empty fails with an error that differs between
  // systems (on Windows the library's fallback reports "access denied").
  const bool empty = fs::is_empty(folder, error);
  if (error) return Error{platform::error_code_text(error)};
  if (!empty) return {};
  fs::remove(folder, error);
  if (error && error != std::errc::directory_not_empty && error != std::errc::file_exists) {
    return Error{platform::error_code_text(error)};
  }
  return {};
}

Status remove_recorded_entries(const fs::path& root, const std::vector<fs::path>& entries,
                               const RemovalProgress& on_progress) {
  std::set<fs::path> folders;  // recorded folders and the folders holding recorded entries
  std::size_t done = 0;
  for (const fs::path& entry : entries) {
    // Often enough for a bar to move, seldom enough to cost nothing beside the removals.
    if (on_progress && done++ % kProgressEvery == 0) on_progress(done - 1, entries.size());
    for (fs::path parent = entry.parent_path(); !parent.empty(); parent = parent.parent_path()) {
      folders.insert(parent);
    }
    if (!reachable_without_links(root, entry)) continue;
    const fs::path path = root / entry;
    auto kind = platform::entry_kind(path);
    if (!kind) return kind.failure();
    if (*kind == platform::EntryKind::missing) continue;  // already gone
    if (*kind == platform::EntryKind::folder) {
      folders.insert(entry);
      continue;
    }
    // Files, links (as links, never their targets) and anything else the installation wrote.
    if (Status removed = platform::remove_entry(path); !removed) return removed;
  }

  std::vector<fs::path> deepest_first(folders.begin(), folders.end());
  std::stable_sort(deepest_first.begin(), deepest_first.end(),
                   [](const fs::path& a, const fs::path& b) { return depth_of(a) > depth_of(b); });
  for (const fs::path& folder : deepest_first) {
    if (!reachable_without_links(root, folder)) continue;
    if (const auto removed = remove_folder_if_empty(root / folder); !removed) return removed;
  }
  log_line("install", std::to_string(entries.size()) + " recorded entries removed");
  if (on_progress) on_progress(entries.size(), entries.size());
  return {};
}

}  // namespace selvor
