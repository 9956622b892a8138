#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "core/result.h"
#include "platform/file.h"
#include "zip/archive_source.h"

namespace selvor::zip {

// The archive on disk. The file may be deleted while it is open.
class ArchiveFile final : public ArchiveSource {
 public:
  // Fails with the operating system's message, also for anything but a regular file.
  static Result<ArchiveFile> open(const std::filesystem::path& path);

  std::uint64_t size() const override { return size_; }

  // Fails with the operating system's message, or when the file ends first.
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;

 private:
  ArchiveFile(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  platform::File file_;
  std::uint64_t size_;
};

}  // namespace selvor::zip
