/*
 * Splits each path into folder and file name, leaving the walk and the creation to open_folders
 * and create_in, and reopens only when the folder differs from the last file's.
 */
#include "zip/install_tree.h"

#include <algorithm>

namespace selvor::zip {

Status InstallTree::create_folders(std::span<const std::string> parts,
                                   std::vector<std::filesystem::path>* created) const {
  auto folder = open_folders(root_, parts, created);
  if (!folder) return folder.failure();
  return {};
}

Result<platform::File> InstallTree::create_file(std::span<const std::string> parts,
                                                std::vector<std::filesystem::path>* created) {
  // No parts: the name resolves to the install folder itself, which cannot become a file.
  const std::string name = parts.empty() ? "." : parts.back();
  const auto folder_parts = parts.empty() ? parts : parts.first(parts.size() - 1);
  // Before the first file last_parts_ is empty and would equal the folder parts of {"a.txt"}, so
  // the null check is what makes the install folder get opened.
  if (!last_folder_ || !std::ranges::equal(folder_parts, last_parts_)) {
    auto folder = open_folders(root_, folder_parts, created);
    if (!folder) return folder.failure();
    // Replaced only after a successful open, so a failure leaves last_folder_ and last_parts_
    // still describing the same folder.
    last_folder_ = std::move(*folder);
    last_parts_.assign(folder_parts.begin(), folder_parts.end());
  }
  return create_in(*last_folder_, name);
}

}  // namespace selvor::zip
