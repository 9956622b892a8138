#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/file.h"

namespace selvor::platform {

// A program file held open from its check to its start, so that what was read and checked
// through the handle is what runs.
class HeldProgram {
 public:
  // Opens `program` for reading. On Windows nobody can write, rename or delete it while it is held
  // (its sharing allows reading only), and a reparse point in its place is opened as itself, which
  // holds no program. POSIX has no such lock; there it opens as File::open_for_reading opens.
  // Fails with the system's message.
  static Result<HeldProgram> open(const std::filesystem::path& program);

  // The held file, to read what is about to run.
  const File& file() const { return file_; }

  // Starts the program as start_detached_process does while it is still held, then lets it go.
  Status start_detached(const std::vector<std::string>& args);

 private:
  HeldProgram(File file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)) {}

  File file_;
  std::filesystem::path path_;
};

}  // namespace selvor::platform
