#include <windows.h>

#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/platform.h"

namespace selvor::platform {
namespace {

Error os_error() { return Error{last_os_error_text()}; }

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Others may go on using the file, delete it above all: a download is removed right after
// extraction, and nothing must hold that up.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The offset a read or write goes to, carried by the call itself.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

DWORD chunk_of(std::size_t size) {
  constexpr std::size_t kMaxChunk = 1U << 30;
  return static_cast<DWORD>(size < kMaxChunk ? size : kMaxChunk);
}

// Opens the existing `path` and keeps it only when it is a file on disk: a device or a pipe in
// its place has no content to read or append to. Not inheritable (no security attributes).
Result<HANDLE> open_disk_file(const std::filesystem::path& path, DWORD access) {
  const HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error();
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Error{os_error_text(ERROR_INVALID_PARAMETER)};
  }
  return handle;
}

std::intptr_t as_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace

Result<File> File::open_for_reading(const std::filesystem::path& path) {
  auto handle = open_disk_file(path, GENERIC_READ);
  if (!handle) return handle.failure();
  return File(as_handle(*handle), 0);
}

Result<File> File::create(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return os_error();
  return File(as_handle(handle), 0);
}

Result<File> File::open_for_appending(const std::filesystem::path& path, std::uint64_t length) {
  auto handle = open_disk_file(path, GENERIC_READ | GENERIC_WRITE);
  if (!handle) return handle.failure();
  File file(as_handle(*handle), length);
  auto size = file.size();
  if (!size) return size.failure();
  if (*size < length) {
    return Error{"the file holds fewer than " + std::to_string(length) + " bytes"};
  }
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(*handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(*handle)) {
    return os_error();
  }
  return file;
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native(handle_), &size)) return os_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  std::size_t total = 0;
  while (total < buffer.size()) {
    OVERLAPPED position = at(offset + total);
    DWORD got = 0;
    if (!ReadFile(native(handle_), buffer.data() + total, chunk_of(buffer.size() - total), &got,
                  &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return os_error();
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    OVERLAPPED position = at(write_position_);
    DWORD written = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk_of(bytes.size()), &written, &position)) {
      return os_error();
    }
    bytes = bytes.subspan(written);
    write_position_ += written;
  }
  return {};
}

Status File::sync() {
  if (!FlushFileBuffers(native(handle_))) return os_error();
  return {};
}

// Windows has no execute bit: every file can be started.
Status File::make_owner_executable() { return {}; }

Status File::close() {
  const std::intptr_t handle = std::exchange(handle_, kClosed);
  if (handle == kClosed) return {};
  if (!CloseHandle(native(handle))) return os_error();
  return {};
}

}  // namespace selvor::platform
