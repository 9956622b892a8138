#include "zip/archive_file.h"

#include <utility>

namespace selvor::zip {

Result<ArchiveFile> ArchiveFile::open(const std::filesystem::path& path) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return Error{file.error()};
  auto size = file->size();
  if (!size) return Error{size.error()};
  return ArchiveFile(std::move(*file), *size);
}

Status ArchiveFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  auto count = file_.read_at(offset, buffer);
  if (!count) return Error{count.error()};
  if (*count < buffer.size()) return Error{"the archive ends early"};
  return {};
}

}  // namespace selvor::zip
