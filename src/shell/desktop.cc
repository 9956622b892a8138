/*
 * Finds where a folder picker can start by climbing from a proposed path to an existing folder.
 */
#include "shell/desktop.h"

#include "platform/platform.h"

namespace selvor::shell {

std::optional<std::filesystem::path> nearest_existing_folder(const std::string& proposed) {
  if (proposed.empty()) return std::nullopt;
  std::filesystem::path folder = platform::path_from_utf8(proposed);
  std::error_code error;
  while (!std::filesystem::is_directory(folder, error)) {
    // A root is its own parent, so without this a missing drive would loop forever.
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  return folder;
}

}  // namespace selvor::shell
