// Any bytes as a ZIP archive: the directory is read, every entry opened, its name made safe and its
// data decoded (whatever the method) and checked. Nothing may crash, leak or allocate beyond the
// decoders' fixed limits.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/archive_file.h"
#include "zip/safe_path.h"
#include "zip/zip_archive.h"

namespace {

// Decoding stops here: a small input may legitimately declare gigabytes, and the reader's limit is
// the declared size, which the fuzzer need not wait for.
constexpr std::size_t kOutputLimit = std::size_t{16} << 20;

void read_entries(const selvor::zip::ZipArchive& archive) {
  std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
  for (std::size_t index = 0; index < archive.size(); ++index) {
    (void)selvor::zip::safe_relative_path(archive.entry(index).name);
    auto reader = archive.open_entry(index);
    if (!reader) continue;
    std::size_t total = 0;
    while (total < kOutputLimit) {
      auto count = reader->read(buffer);
      if (!count || *count == 0) break;
      total += *count;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader works on a file; an in-memory one keeps the disk out of it.
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = write(fd, data + written, size - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  if (written == size) {
    auto file = selvor::zip::ArchiveFile::open("/proc/self/fd/" + std::to_string(fd));
    if (file) {
      if (auto archive = selvor::zip::ZipArchive::open(*file)) read_entries(*archive);
    }
  }
  close(fd);
  return 0;
}
