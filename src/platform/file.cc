// What the file type and the whole-file helpers do alike on every platform; file_posix.cc and
// file_win32.cc hold the system calls.

#include "platform/file.h"

#include <string>
#include <utility>

#include "platform/platform.h"

namespace selvor::platform {

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), write_position_(other.write_position_) {}

File& File::operator=(File&& other) noexcept {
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

}  // namespace selvor::platform
