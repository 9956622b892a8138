#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace selvor::zip {

// The archive on disk, read at explicit offsets: the directory sits at the end, the entries'
// data before it. Opened so that the file may be deleted while it is open.
class ArchiveFile {
 public:
  // Fails with the operating system's message.
  static Result<ArchiveFile> open(const std::filesystem::path& path);

  ArchiveFile(ArchiveFile&& other) noexcept;
  ArchiveFile& operator=(ArchiveFile&& other) noexcept;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile();

  std::uint64_t size() const { return size_; }

  // Fills all of `buffer` from `offset`. Fails with the operating system's message, or when the
  // file ends first.
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

 private:
  ArchiveFile(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}

  std::intptr_t handle_;  // file descriptor or HANDLE; -1 once moved from
  std::uint64_t size_;
};

}  // namespace selvor::zip
