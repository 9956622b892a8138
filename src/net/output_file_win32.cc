#include <cstdio>
#include <utility>

#include "net/output_file.h"
#include "platform/platform.h"

namespace selvor::net {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  // The wide-character open, so that folder names outside the code page work; "N": not
  // inherited, so a game or installer started meanwhile does not hold the file open.
  std::FILE* file = _wfopen(path.c_str(), L"wbN");
  if (file == nullptr) return Error{platform::last_os_error_text()};
  // Unbuffered: every chunk goes to the system at once, so a failing write shows at that chunk.
  std::setvbuf(file, nullptr, _IONBF, 0);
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
  const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
  if (!closed) return Error{platform::last_os_error_text()};
  return {};
}

}  // namespace selvor::net
