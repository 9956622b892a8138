#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.h"

namespace selvor {

// Removes `entries` (paths relative to `root` that installations recorded, see install_record.h)
// from `root`: files go, links as links and never their targets, then the recorded folders and the
// folders that held entries, each only when it is empty, deepest first. Nothing is reached through
// a link, so no file outside `root` is ever deleted. Entries already gone count as removed. Stops
// at the first failure with the system's message. `on_progress`, when given, hears how many of
// the entries are done now and then and once all are.
using RemovalProgress = std::function<void(std::size_t done, std::size_t total)>;
Status remove_recorded_entries(const std::filesystem::path& root,
                               const std::vector<std::filesystem::path>& entries,
                               const RemovalProgress& on_progress = {});

// Removes `folder` when it is a real, empty folder; one that still holds something stays, and so
// does a link. Fails with the system's message.
Status remove_folder_if_empty(const std::filesystem::path& folder);

}  // namespace selvor
