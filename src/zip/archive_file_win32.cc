#include <windows.h>

#include <utility>

#include "platform/platform.h"
#include "zip/archive_file.h"

namespace selvor::zip {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Result<ArchiveFile> ArchiveFile::open(const std::filesystem::path& path) {
  // Others may read, write and above all delete the file while it is open: the temporary archive
  // is removed right after extraction, and nothing must hold that up.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error{platform::last_os_error_text()};
  // Only a file on disk: a device or a pipe in the archive's place has no size to read from.
  LARGE_INTEGER size{};
  const bool on_disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (!on_disk || !GetFileSizeEx(handle, &size)) {
    Error error{on_disk ? platform::last_os_error_text()
                        : platform::os_error_text(ERROR_INVALID_PARAMETER)};
    CloseHandle(handle);
    return error;
  }
  return ArchiveFile(reinterpret_cast<std::intptr_t>(handle),
                     static_cast<std::uint64_t>(size.QuadPart));
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
  }
  return *this;
}

ArchiveFile::~ArchiveFile() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

Status ArchiveFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  while (!buffer.empty()) {
    // The offset travels with each read, so no shared file position is involved.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    constexpr std::size_t kMaxChunk = 1U << 30;
    const DWORD wanted = static_cast<DWORD>(buffer.size() < kMaxChunk ? buffer.size() : kMaxChunk);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), buffer.data(), wanted, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return Error{"the archive ends early"};
      return Error{platform::last_os_error_text()};
    }
    if (got == 0) return Error{"the archive ends early"};
    buffer = buffer.subspan(got);
    offset += got;
  }
  return {};
}

}  // namespace selvor::zip
