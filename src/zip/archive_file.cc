/*
 * Serves an archive from a file on disk, with its size taken once at opening.
 */
#include "zip/archive_file.h"

#include <utility>

namespace selvor::zip {

Result<ArchiveFile> ArchiveFile::open(const std::filesystem::path& path) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return file.failure();
  auto size = file->size();
  if (!size) return size.failure();
  return ArchiveFile(std::move(*file), *size);
}

Status ArchiveFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  auto count = file_.read_at(offset, buffer);
  if (!count) return count.failure();
  // A short count becomes a failure, so success means the whole buffer was filled.
  if (*count < buffer.size()) return Error{"the archive ends early"};
  return {};
}

}  // namespace selvor::zip
