// What the file type and the whole-file helpers do alike on every platform; file_posix.cc and
// file_win32.cc hold the system calls.

#include "platform/file.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace selvor::platform {

// The source is left closed, so that its destructor does not close the handle a second time.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), write_position_(other.write_position_) {}

File& File::operator=(File&& other) noexcept {
  // Moving a file onto itself must not close it. Otherwise the handle held so far is closed first,
  // or it would leak.
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, kClosed);
    write_position_ = other.write_position_;
  }
  return *this;
}

File::~File() { (void)close(); }

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return file.failure();
  std::string content;
  std::uint8_t buffer[16384];
  for (;;) {
    // What has been read so far is also the next offset; 0 bytes mean the end of the file.
    auto count = file->read_at(content.size(), buffer);
    if (!count) return count.failure();
    if (*count == 0) break;
    content.append(reinterpret_cast<const char*>(buffer), *count);
  }
  return content;
}

Status make_owner_executable(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return file.failure();
  return file->make_owner_executable();
}

Status read_in_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                      const std::function<bool(std::span<const std::uint8_t>)>& consume) {
  auto file = File::open_for_reading(path);
  if (!file) return file.failure();
  // `piece_bytes` must be above 0: an empty buffer reads nothing, which would pass for the end of
  // the file.
  std::vector<std::uint8_t> buffer(piece_bytes);
  for (std::uint64_t offset = 0;;) {
    auto count = file->read_at(offset, buffer);
    if (!count) return count.failure();
    // A stop by `consume` counts as success, like the end of the file. The span points into the
    // reused buffer, so its bytes hold only until `consume` returns.
    if (*count == 0 || !consume(std::span(buffer).first(*count))) return {};
    offset += *count;
  }
}

}  // namespace selvor::platform
