// POSIX side of file_tree.h: lstat and the library's removal, which never follows a symbolic link.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_tree.h"
#include "platform/platform.h"

namespace selvor::platform {

namespace fs = std::filesystem;

Result<EntryKind> entry_kind(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    return Error{last_os_error_text()};
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::link;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

Status remove_entry(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) return Error{error_code_text(error)};
  return {};
}

Status remove_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (!error) return {};
  // A folder without write permission keeps its entries; it gets it back for the second try.
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, error);
  if (error) return Error{error_code_text(error)};
  return {};
}

Status create_private_folder(const fs::path& path) {
  if (mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != EEXIST) return Error{last_os_error_text()};
  auto kind = entry_kind(path);
  if (!kind) return kind.failure();
  if (*kind != EntryKind::folder) return Error{os_error_text(EEXIST)};
  return {};
}

}  // namespace selvor::platform
