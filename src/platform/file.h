#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/result.h"

namespace selvor::platform {

// One open file, the way the back end reads and writes every file. It is closed by close() or,
// at the latest, when destroyed, and never inherited by a program started meanwhile, so a game or
// an installer never holds it open. Failures carry the system's message (os_error_text form).
//
// Writes go to the write position, which starts at the beginning (create) or after the kept part
// (open_for_appending) and moves on with each write; reads name their offset and never move it,
// so a file can be read back while it is being written.
class File {
 public:
  // An existing file for reading; others may read, write, rename and delete it while it is open.
  // Only a regular file opens: a folder, a device or a pipe in its place fails at once.
  static Result<File> open_for_reading(const std::filesystem::path& path);

  // A new, empty file for writing, replacing any earlier file of that name.
  static Result<File> create(const std::filesystem::path& path);

  // An existing regular file for reading and writing on after its first `length` bytes, which
  // stay; whatever followed them is cut off. Fails when the file holds fewer than `length` bytes.
  static Result<File> open_for_appending(const std::filesystem::path& path, std::uint64_t length);

  // Takes over a descriptor (POSIX) or HANDLE (Windows) that the caller opened for writing, with
  // the write position at the start.
  static File adopt(std::intptr_t handle) { return File(handle, 0); }

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  Result<std::uint64_t> size() const;

  // Reads from `offset` until `buffer` is full or the file ends, and answers how many bytes came.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

  // Writes all of `bytes` at the write position.
  Status write_all(std::span<const std::uint8_t> bytes);
  Status write_all(std::string_view bytes) {
    return write_all({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }

  // Waits until what was written is on the disk.
  Status sync();

  // Makes the file executable by its owner; Windows has no such bit and needs nothing.
  Status make_owner_executable();

  // Closes the file now; what the system reports here is the last chance to see a failed write.
  Status close();

 private:
  File(std::intptr_t handle, std::uint64_t write_position)
      : handle_(handle), write_position_(write_position) {}

  // The descriptor or HANDLE; kClosed, which is also Windows' INVALID_HANDLE_VALUE, once closed
  // or moved from.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_;
  std::uint64_t write_position_;
};

// Hands the file at `path` to `consume` in order, in pieces of at most `piece_bytes`; `consume`
// answers false to stop early. Fails with the system's message when the file cannot be opened or
// read.
Status read_in_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                      const std::function<bool(std::span<const std::uint8_t>)>& consume);

}  // namespace selvor::platform
