/*
 * Implements File on POSIX, with the descriptor kept as an integer handle. A successful open
 * yields a File with its starting write position; a failure carries the system's text or a message
 * of its own. Reads and writes name their offset in the call itself, so they neither use nor move
 * the descriptor's own position, and write_all alone advances write_position_.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/platform.h"

namespace selvor::platform {
namespace {

Error os_error() { return Error{last_os_error_text()}; }

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Fails unless `fd` is a regular file: a folder, a device or a pipe has no content to read or
// append to.
Status require_regular_file(int fd, struct stat& info) {
  if (fstat(fd, &info) != 0) return os_error();
  if (S_ISREG(info.st_mode)) return {};
  return Error{os_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
}

// Opens `path` and keeps it only when it is a regular file. Non-blocking, so that a pipe in the
// file's place is refused rather than waited on.
Result<int> open_regular_file(const std::filesystem::path& path, int access, struct stat& info) {
  // The flag can stay set on the descriptor that is kept, as it has no effect on regular files.
  const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error();
  if (Status regular = require_regular_file(fd, info); !regular) {
    ::close(fd);
    return regular.failure();
  }
  return fd;
}

}  // namespace

Result<File> File::open_for_reading(const std::filesystem::path& path) {
  struct stat info {};
  auto fd = open_regular_file(path, O_RDONLY, info);
  if (!fd) return fd.failure();
  return File(*fd, 0);
}

Result<File> File::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error();
  return File(fd, 0);
}

Result<File> File::open_for_appending(const std::filesystem::path& path, std::uint64_t length) {
  struct stat info {};
  auto fd = open_regular_file(path, O_RDWR, info);
  if (!fd) return fd.failure();
  File file(*fd, length);
  // Checked before the cut, because ftruncate would lengthen a shorter file with zeros: 60 bytes
  // on disk and a `length` of 100 must fail, not gain 40 zero bytes.
  if (static_cast<std::uint64_t>(info.st_size) < length) {
    return Error{"the file holds fewer than " + std::to_string(length) + " bytes"};
  }
  // Drops whatever follows the first `length` bytes, so that write_all, which starts at `length`,
  // continues right at the file's end.
  if (ftruncate(*fd, static_cast<off_t>(length)) != 0) return os_error();
  return file;
}

Result<std::uint64_t> File::size() const {
  struct stat info {};
  if (fstat(descriptor(handle_), &info) != 0) return os_error();
  return static_cast<std::uint64_t>(info.st_size);
}

// Goes on after short reads and interrupted calls, so a total below the buffer's size means the
// file ended there.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = pread(descriptor(handle_), buffer.data() + total, buffer.size() - total,
                              static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(descriptor(handle_), bytes.data(), bytes.size(),
                                   static_cast<off_t>(write_position_));
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    // Advanced after each partial write, so that after a failure the position still counts just
    // the bytes that were written.
    write_position_ += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status File::sync() {
  if (fsync(descriptor(handle_)) != 0) return os_error();
  return {};
}

Status File::make_owner_executable() {
  struct stat info {};
  if (fstat(descriptor(handle_), &info) != 0) return os_error();
  // The mask keeps the permission bits and drops the file type that st_mode also holds: 0644
  // becomes 0744.
  if (fchmod(descriptor(handle_), (info.st_mode & 07777) | S_IXUSR) != 0) return os_error();
  return {};
}

Status File::close() {
  // The handle is given up before the system call, so a second close succeeds without closing a
  // descriptor number that may since belong to another file.
  const std::intptr_t handle = std::exchange(handle_, kClosed);
  if (handle == kClosed) return {};
  if (::close(descriptor(handle)) != 0) return os_error();
  return {};
}

}  // namespace selvor::platform
