// Windows side of file_tree.h. Every entry is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and
// judged by the attributes of that open handle, so a junction, a symbolic link or a mount point is
// never followed, and a folder is entered only while it is held open without delete sharing: it
// cannot be swapped for a reparse point between the check and the walk through it.

#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file_tree.h"
#include "platform/files_win32.h"
#include "platform/platform.h"

namespace selvor::platform {
namespace {

Error os_error() { return Error{last_os_error_text()}; }

bool means_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Owns one handle.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&&) = delete;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The entry at `path` itself, never what a reparse point leads to.
Handle open_entry(const std::wstring& path, DWORD access, DWORD sharing) {
  return Handle(CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

Result<EntryKind> kind_of(const Handle& entry) {
  // A reserved device name ("CON") opens the device: it holds no files and is no file.
  if (GetFileType(entry.get()) != FILE_TYPE_DISK) return EntryKind::other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(entry.get(), &info)) return os_error();
  return entry_kind_from_attributes(info.dwFileAttributes);
}

// FILE_DISPOSITION_INFO_EX (Windows 10), which MinGW's headers declare only for a later
// _WIN32_WINNT than Windows 10's: its class and the flags FILE_DISPOSITION_FLAG_DELETE and
// FILE_DISPOSITION_FLAG_POSIX_SEMANTICS.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDeleteAtOnce = 0x1 | 0x2;

// Marks the open entry for deletion. A read-only entry loses that attribute first, as Windows
// refuses to delete it otherwise.
Status delete_open_entry(const Handle& entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(entry.get(), &info)) return os_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(entry.get(), FileBasicInfo, &basic, sizeof basic)) {
      return os_error();
    }
  }
  // The name goes at once, even while another program (a virus scanner looking at a file just
  // written) still holds the entry: otherwise it would stay until that program lets go, and the
  // folder around it could not go meanwhile.
  DWORD at_once = kDeleteAtOnce;
  if (SetFileInformationByHandle(entry.get(), kDispositionInfoEx, &at_once, sizeof at_once)) {
    return {};
  }
  // Systems before Windows 10 and file systems other than NTFS only delete on the last close.
  const DWORD refused = GetLastError();
  if (refused != ERROR_INVALID_PARAMETER && refused != ERROR_NOT_SUPPORTED &&
      refused != ERROR_INVALID_FUNCTION) {
    return Error{os_error_text(static_cast<int>(refused))};
  }
  FILE_DISPOSITION_INFO on_close{};
  on_close.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &on_close, sizeof on_close)) {
    return os_error();
  }
  return {};
}

constexpr DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

bool same_entry(const Handle& a, const Handle& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return GetFileInformationByHandle(a.get(), &first) &&
         GetFileInformationByHandle(b.get(), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The names in the folder `held` at `path`, "." and ".." left out. Read through a handle of its
// own that shares deletion with the held one (the system's folder search does not, and would fail
// on a folder held for deletion), and that must be the held folder itself.
Result<std::vector<std::wstring>> names_in(const Handle& held, const std::wstring& path) {
  const Handle folder = open_entry(path, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!folder.valid()) return os_error();
  if (!same_entry(held, folder)) return Error{os_error_text(ERROR_CANT_ACCESS_FILE)};
  std::vector<std::wstring> names;
  std::vector<unsigned char> buffer(std::size_t{64} << 10);  // aligned as new aligns
  for (auto batch = FileFullDirectoryRestartInfo;; batch = FileFullDirectoryInfo) {
    if (!GetFileInformationByHandleEx(folder.get(), batch, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return names;
      return os_error();
    }
    for (std::size_t at = 0;;) {
      const auto* found = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(name);
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
  }
}

Status remove_tree_at(const std::wstring& path) {
  // Held without delete sharing while its content goes, so that it cannot be renamed and a
  // reparse point put in its place.
  const Handle entry = open_entry(path, kDeleteAccess, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!entry.valid()) return means_missing(GetLastError()) ? Status{} : os_error();
  auto kind = kind_of(entry);
  if (!kind) return kind.failure();
  if (*kind == EntryKind::folder) {
    auto names = names_in(entry, path);
    if (!names) return names.failure();
    for (const std::wstring& name : *names) {
      if (Status removed = remove_tree_at(path + L"\\" + name); !removed) return removed;
    }
  }
  return delete_open_entry(entry);
}

// The current user's security identifier as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

EntryKind entry_kind_from_attributes(std::uint32_t attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::file;
}

std::wstring private_folder_rules() {
  const std::wstring user = current_user_sid();
  if (user.empty()) return {};
  // Protected ("P"): nothing inherited from the parent; full access for the user alone, passed on
  // to everything made inside.
  return L"D:P(A;OICI;FA;;;" + user + L")";
}

bool create_private_directory(const std::wstring& path) {
  const std::wstring rules = private_folder_rules();
  if (rules.empty()) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const BOOL created = CreateDirectoryW(path.c_str(), &security);
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return created != FALSE;
}

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  const Handle entry = open_entry(path.native(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!entry.valid()) {
    if (means_missing(GetLastError())) return EntryKind::missing;
    return os_error();
  }
  return kind_of(entry);
}

Status remove_entry(const std::filesystem::path& path) {
  const Handle entry = open_entry(path.native(), kDeleteAccess,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!entry.valid()) return means_missing(GetLastError()) ? Status{} : os_error();
  return delete_open_entry(entry);
}

Status remove_tree(const std::filesystem::path& path) { return remove_tree_at(path.native()); }

Status create_private_folder(const std::filesystem::path& path) {
  if (create_private_directory(path.native())) return {};
  if (GetLastError() != ERROR_ALREADY_EXISTS) return os_error();
  auto kind = entry_kind(path);
  if (!kind) return kind.failure();
  if (*kind != EntryKind::folder) return Error{os_error_text(ERROR_ALREADY_EXISTS)};
  return {};
}

}  // namespace selvor::platform
