#include "install/move_into_place.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;

fs::file_type type_of(const fs::path& path, std::error_code& error) {
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::not_found) error.clear();
  return type;
}

}  // namespace

MoveIntoPlace::MoveIntoPlace(fs::path staged_root, fs::path install_folder, fs::path aside_root)
    : staged_root_(std::move(staged_root)),
      install_folder_(std::move(install_folder)),
      aside_root_(std::move(aside_root)) {}

Status MoveIntoPlace::move(const std::vector<fs::path>& entries) {
  for (const fs::path& relative : entries) {
    if (Status placed = place(relative); !placed) {
      undo();
      return placed;
    }
  }
  return {};
}

Status MoveIntoPlace::place(const fs::path& relative) {
  const fs::path source = staged_root_ / relative;
  const fs::path target = install_folder_ / relative;
  std::error_code error;
  const bool folder = type_of(source, error) == fs::file_type::directory;
  if (error) return Error{platform::error_code_text(error)};
  const fs::file_type existing = type_of(target, error);
  if (error) return Error{platform::error_code_text(error)};

  if (folder && existing == fs::file_type::directory) return {};
  // Renaming aside rather than over the old file: Windows refuses to replace a file that is open
  // or read-only, but lets it be renamed, and this way it can also be put back.
  const bool replaced =
      existing != fs::file_type::not_found && existing != fs::file_type::directory;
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
    std::error_code ignored;      // best effort: each step that can be undone is
    fs::remove(target, ignored);  // a created folder is empty again by now
    if (done->replaced) (void)platform::replace_file(aside_root_ / done->relative, target);
  }
  done_.clear();
}

}  // namespace selvor
