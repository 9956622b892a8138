#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace selvor::net {

// A file written from its start: creating it replaces any earlier file of that name. Errors carry
// the operating system's message. The file is closed by close() or, at the latest, when destroyed.
class OutputFile {
 public:
  static Result<OutputFile> create(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes` or fails.
  Status write(std::string_view bytes);
  // Closes the file; what the system reports at closing is the last chance to see a failed write.
  Status close();

 private:
  explicit OutputFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace selvor::net
