#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/file.h"

namespace selvor::zip {

// The install folder as extraction writes into it. Everything is created strictly below it: a
// link found anywhere inside it is never followed, so a link planted in the folder cannot lead a
// write elsewhere. Paths are given as their components (see safe_relative_path).
//
// The folder that the last file went into stays open: the files of one folder usually follow each
// other, and they are then created in it without walking down from the install folder again.
// One thread at a time.
class InstallTree {
 public:
  explicit InstallTree(std::filesystem::path root) : root_(std::move(root)) {}

  // Creates the folder `parts` and its missing parents. Appends every folder it created to
  // `*created`. A failure leaves the rest undone.
  Status create_folders(std::span<const std::string> parts,
                        std::vector<std::filesystem::path>* created) const;

  // Creates the file `parts`, with its missing parents, for writing; an existing file is emptied
  // (an existing link or special file is replaced, a file with other hard links is replaced rather
  // than written through). Appends the folders it created to `*created`. Fails with the operating
  // system's message, e.g. when a parent is a file or a link, or `parts` names a folder.
  Result<platform::File> create_file(std::span<const std::string> parts,
                                     std::vector<std::filesystem::path>* created);

 private:
  struct OpenFolder;  // the platform's open folder, or chain of open folders

  // The platform's part. Walks down `parts` from `root`, creating what is missing (appended to
  // `*created`), and answers the last folder, held open.
  static Result<std::shared_ptr<const OpenFolder>> open_folders(
      const std::filesystem::path& root, std::span<const std::string> parts,
      std::vector<std::filesystem::path>* created);
  // Creates `name` in `folder` for writing, so that the write cannot reach another file.
  static Result<platform::File> create_in(const OpenFolder& folder, const std::string& name);

  std::filesystem::path root_;
  std::vector<std::string> last_parts_;  // where last_folder_ is
  // Shared only so that the platform alone needs to know what an open folder is.
  std::shared_ptr<const OpenFolder> last_folder_;
};

}  // namespace selvor::zip
