/*
 * Holds a C stream with one owner at a time, where a null file_ marks a stream already closed or
 * moved away; write() needs one that is still open.
 */
#include "net/output_file.h"

#include <utility>

#include "platform/platform.h"

namespace selvor::net {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  std::FILE* file = platform::create_file_for_writing(path);
  if (file == nullptr) return Error{platform::last_os_error_text()};
  return OutputFile(file);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

Status OutputFile::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return Error{platform::last_os_error_text()};
  }
  return {};
}

Status OutputFile::close() {
  if (file_ == nullptr) return {};
  // file_ is emptied before the result is known: fclose gives the stream up even when it fails, so
  // the destructor must not close it again.
  const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
  if (!closed) return Error{platform::last_os_error_text()};
  return {};
}

}  // namespace selvor::net
