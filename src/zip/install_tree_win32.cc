#include <windows.h>

#include <utility>

#include "platform/platform.h"
#include "platform/utf16_win32.h"
#include "zip/install_tree.h"

namespace selvor::zip {
namespace {

Error os_error() { return Error{platform::last_os_error_text()}; }

// Owns one open folder. While it is open, the folder cannot be renamed, moved or deleted (it is
// opened without delete sharing), so a path through a chain of open folders reaches the folders
// that were checked, not something swapped in after the check.
class Folder {
 public:
  explicit Folder(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  Folder(Folder&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)),
        path_(std::move(other.path_)) {}
  Folder& operator=(Folder&&) = delete;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  const std::wstring& path() const { return path_; }
  std::wstring child(const std::string& name) const {
    return path_ + (path_.ends_with(L'\\') || path_.ends_with(L'/') ? L"" : L"\\") +
           platform::to_utf16(name);
  }

 private:
  HANDLE handle_;
  std::wstring path_;
};

constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the folder at `path`; with `refuse_links`, a link or junction there fails as not found.
Result<Folder> open_folder(const std::wstring& path, bool refuse_links) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (refuse_links ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Listing access, because an open with attribute access alone does not take part in sharing.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    kShareAllButDelete, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error();
  Folder folder(handle, path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return os_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Error{platform::os_error_text(ERROR_DIRECTORY)};
  }
  if (refuse_links && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Error{platform::os_error_text(ERROR_CANT_ACCESS_FILE)};
  }
  return folder;
}

Result<Folder> open_root(const std::filesystem::path& root) {
  if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::error_code ignored;  // when this fails, the open says why
    std::filesystem::create_directories(root, ignored);
  }
  return open_folder(root.native(), false);
}

// Walks down `parts` from the root, creating what is missing, and returns the open folders, the
// last one deepest; each stays open so that none of them can be swapped for a link meanwhile.
Result<std::vector<Folder>> open_folder_chain(const std::filesystem::path& root,
                                              std::span<const std::string> parts,
                                              std::vector<std::filesystem::path>* created) {
  std::vector<Folder> chain;
  auto top = open_root(root);
  if (!top) return top.failure();
  chain.push_back(std::move(*top));
  std::filesystem::path relative;
  for (const std::string& part : parts) {
    relative /= platform::to_utf16(part);
    const std::wstring path = chain.back().child(part);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      if (created != nullptr) created->push_back(relative);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return os_error();
    }
    auto next = open_folder(path, true);
    if (!next) return next.failure();
    chain.push_back(std::move(*next));
  }
  return chain;
}

// Removes what stands at `path` when writing into it could reach another file: a link or
// junction, or a file with further hard links. A plain file or a folder stays.
void remove_if_shared_or_link(const std::wstring& path) {
  const HANDLE handle = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return;
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (link && folder) {
    RemoveDirectoryW(path.c_str());  // removes the link to a folder, never its target
  } else if (link || (!folder && info.nNumberOfLinks > 1)) {
    DeleteFileW(path.c_str());
  }
}

}  // namespace

struct InstallTree::OpenFolder {
  std::vector<Folder> chain;  // from the install folder down, all held open
};

Result<std::shared_ptr<const InstallTree::OpenFolder>> InstallTree::open_folders(
    const std::filesystem::path& root, std::span<const std::string> parts,
    std::vector<std::filesystem::path>* created) {
  auto chain = open_folder_chain(root, parts, created);
  if (!chain) return chain.failure();
  return std::make_shared<const OpenFolder>(OpenFolder{std::move(*chain)});
}

Result<platform::File> InstallTree::create_in(const OpenFolder& open, const std::string& name) {
  const std::wstring path = open.chain.back().child(name);
  remove_if_shared_or_link(path);
  // Not inheritable, so a game started meanwhile does not hold the file open. A link planted
  // after the check above is opened as itself, never followed.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error();
  return platform::File::adopt(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace selvor::zip
