// Windows side of the platform layer: known folders, process creation, the system's error texts,
// files. Paths are wide-character throughout; UTF-8 text is converted at this boundary only.

#include <windows.h>
// After windows.h, which they need:
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwctype>

#include "core/launcher_log.h"
#include "platform/file.h"
#include "platform/files_win32.h"
#include "platform/held_program.h"
#include "platform/platform.h"
#include "platform/utf16_win32.h"

namespace selvor::platform {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') path.emplace(folder);
  CoTaskMemFree(folder);  // also after a failure, and a no-op on null
  return path;
}

// A name no other writer in this or another process picks at the same moment; CREATE_NEW turns
// the rare clash into a retry rather than a shared file.
std::wstring unique_suffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
         std::to_wstring(counter.fetch_add(1));
}

// The command line the C runtime of the started program splits back into exactly `arg`.
void append_quoted(std::wstring& command_line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command_line += arg;
    return;
  }
  command_line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quotation mark, which itself gets one.
    command_line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    command_line += c;
  }
  command_line.append(backslashes * 2, L'\\');  // before the closing quotation mark
  command_line += L'"';
}

// The user's temporary folder. GetTempPath2W (newer systems) gives a folder that only the
// current user can enter even for a service; older systems have only GetTempPathW.
std::filesystem::path temp_folder() {
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto get_temp_path_2 = reinterpret_cast<GetTempPath2>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = get_temp_path_2 != nullptr ? get_temp_path_2(MAX_PATH + 1, buffer)
                                                  : GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return {};
  return std::filesystem::path(std::wstring(buffer, length));
}

// The Windows error for the errno values that the C runtime under <filesystem> reports.
DWORD windows_error_for(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EBUSY:
      return ERROR_BUSY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return 0;
  }
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir(std::string_view app_identifier) {
  auto roaming = known_folder(FOLDERID_RoamingAppData);
  if (!roaming) return std::nullopt;
  return *roaming / to_utf16(app_identifier);
}

std::string documents_or_home_dir() {
  auto base = known_folder(FOLDERID_Documents);
  if (!base) base = known_folder(FOLDERID_Profile);
  if (!base) return ".";
  return to_utf8(base->native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(to_utf16(text));
}

char path_separator() { return '\\'; }

std::string join_path(std::string_view folder, std::string_view name) {
  const bool bare_drive =
      folder.size() == 2 && folder[1] == ':' &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
  std::string joined(folder);
  if (!folder.empty() && !bare_drive && folder.back() != '/' && folder.back() != '\\') {
    joined += path_separator();
  }
  joined += name;
  return joined;
}

bool is_local_absolute_path(std::string_view text) {
  const bool drive = text.size() >= 3 &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
                     text[1] == ':' && (text[2] == '\\' || text[2] == '/');
  if (!drive) return false;
  // A second colon would name a stream of a file, not a folder.
  return std::none_of(text.begin() + 2, text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view(":*?\"<>|").find(c) != std::string_view::npos;
  });
}

std::string_view game_executable_name() { return "SelvorLite.exe"; }

std::string os_error_text(int code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(message, length) : std::wstring(L"Unknown error");
  LocalFree(message);
  // The system's messages end in a period and a line break.
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  return to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

std::string error_code_text(const std::error_code& code) {
  if (code.category() == std::system_category()) return os_error_text(code.value());
  if (code.category() == std::generic_category()) {
    if (const DWORD windows_error = windows_error_for(code.value()); windows_error != 0) {
      return os_error_text(static_cast<int>(windows_error));
    }
  }
  return code.message();
}

bool path_exists(const std::filesystem::path& path) {
  if (path.empty() || path.native().find(L'\0') != std::wstring::npos) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link: it counts only when its target can be reached. No access is asked for, so a file
  // that another program holds exclusively still counts.
  const HANDLE target =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  CloseHandle(target);
  return true;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // Same folder as the target, so that the move never crosses volumes and replaces in one step.
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target.native() + L"." + unique_suffix() + L".tmp";
    handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) return Error{last_os_error_text()};
  File file = File::adopt(reinterpret_cast<std::intptr_t>(handle));
  Status written = file.write_all(bytes);
  if (written) written = file.sync();
  if (written) written = file.close();
  if (written && !MoveFileExW(temporary.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = Error{last_os_error_text()};
  }
  if (!written) {
    (void)file.close();  // before deleting: an open file cannot be deleted
    DeleteFileW(temporary.c_str());
  }
  return written;
}

Status start_detached_process(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
  // The program path is always quoted: it may hold blanks, and a path cannot hold a quotation
  // mark. Arguments are quoted only where they need it ("/S" stays bare).
  std::wstring command_line = L"\"" + program.native() + L"\"";
  for (const std::string& arg : args) {
    if (holds_nul(arg)) return Error{os_error_text(ERROR_INVALID_PARAMETER)};
    command_line += L' ';
    append_quoted(command_line, to_utf16(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handle is inherited: a file the launcher has open (the archive, a download) must not stay
  // open, and so locked, for as long as the game runs. The environment and the working folder
  // are the launcher's.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return Error{last_os_error_text()};
  }
  // Nothing waits for the program or watches it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

Result<std::filesystem::path> make_private_temp_dir() {
  const std::filesystem::path base = temp_folder();
  if (base.empty()) return Error{last_os_error_text()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not the temporary folder's rights, which a shared one gives to other users too: another user
    // must not be able to swap what is put in here.
    std::filesystem::path folder = base / (L"selvor-" + unique_suffix());
    if (create_private_directory(folder.native())) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return Error{last_os_error_text()};
}

Result<HeldProgram> HeldProgram::open(const std::filesystem::path& program) {
  const HANDLE handle =
      CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error{last_os_error_text()};
  return HeldProgram(File::adopt(reinterpret_cast<std::intptr_t>(handle)), program);
}

Status HeldProgram::start_detached(const std::vector<std::string>& args) {
  // The system opens the program for reading and running, which the held handle's sharing allows.
  Status started = start_detached_process(path_, args);
  (void)file_.close();
  return started;
}

Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Error{last_os_error_text()};
  }
  return {};
}

void lower_thread_priority() {
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

void exit_now(int code) {
  close_log();
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace selvor::platform
