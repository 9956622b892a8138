/*
 * Serves an archive through a POSIX descriptor that one object owns at a time: opening accepts
 * only regular files, moving hands the descriptor on, and a read fills the whole buffer or fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "zip/archive_file.h"

namespace selvor::zip {

Result<ArchiveFile> ArchiveFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // never wait on a FIFO
  if (fd < 0) return Error{platform::last_os_error_text()};
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // The text is taken before close(), which may overwrite errno.
    Error error{platform::last_os_error_text()};
    ::close(fd);
    return error;
  }
  // A directory can be opened read-only without an error, so it is turned away only here.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{platform::os_error_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)};
  }
  return ArchiveFile(fd, static_cast<std::uint64_t>(info.st_size));
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    // The -1 left in the source keeps its destructor from closing the descriptor a second time.
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
  }
  return *this;
}

ArchiveFile::~ArchiveFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status ArchiveFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  while (!buffer.empty()) {
    // pread leaves the descriptor's file position alone, so concurrent reads do not disturb each
    // other.
    const ssize_t got =
        pread(static_cast<int>(handle_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{platform::last_os_error_text()};
    }
    if (got == 0) return Error{"the archive ends early"};
    // A read may stop short: after 60 of 100 bytes, the next round asks for 40 at offset + 60.
    buffer = buffer.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

}  // namespace selvor::zip
