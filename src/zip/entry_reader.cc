/*
 * Reads one entry's data and checks it against the archive's declared size and CRC-32. Compressed
 * bytes come from a FileRangeSource, either piece by piece from the file or from bytes already
 * held, and the decoder pulls them as EntryReader::read() asks for output. Size and CRC-32 are
 * tracked over the decoded bytes, and the final verdict falls when the decoder reports the end.
 */
#include "zip/entry_reader.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "zip/crc32.h"
#include "zip/zip_archive.h"

namespace selvor::zip {

// An entry's compressed bytes, a range of the archive file read a piece at a time.
class FileRangeSource final : public ByteSource {
 public:
  static constexpr std::size_t kPieceSize = std::size_t{256} << 10;

  FileRangeSource(const ArchiveSource& file, std::uint64_t offset, std::uint64_t length)
      : file_(file),
        offset_(offset),
        remaining_(length),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPieceSize))),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}

  // The whole range, read already.
  FileRangeSource(const ArchiveSource& file, std::vector<std::uint8_t> held)
      : file_(file),
        offset_(0),
        remaining_(0),
        capacity_(0),
        held_(std::move(held)),
        unread_(held_) {}

  // A non-empty held_ selects the in-memory mode: the first call returns everything, later ones an
  // empty span.
  Result<std::span<const std::uint8_t>> next() override {
    // Once handed out, the end of the range: empty, but never a null pointer.
    if (!held_.empty()) return std::exchange(unread_, unread_.last(0));
    // A 600 KiB range comes as pieces of 256, 256 and 88 KiB; then remaining_ is 0 and the empty
    // piece marks the end.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, capacity_));
    const std::span<std::uint8_t> piece(buffer_.get(), count);
    if (auto read = file_.read_at(offset_, piece); !read) return read.failure();
    offset_ += count;
    remaining_ -= count;
    return std::span<const std::uint8_t>(piece);
  }

 private:
  const ArchiveSource& file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  // Must stay declared before buffer_, whose allocation uses it; likewise held_ before unread_,
  // which views it.
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::vector<std::uint8_t> held_;  // the range, when it was read together with its header
  std::span<const std::uint8_t> unread_;
};

namespace {

std::string hex32(std::uint32_t value) {
  // "0x", eight digits and the terminating null make exactly 11.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

Result<EntryReader> EntryReader::open(const ArchiveSource& file, const ZipEntry& entry,
                                      std::uint64_t data_offset, std::vector<std::uint8_t> held) {
  // An entry with no compressed bytes also takes the file branch, where its first piece is already
  // empty.
  auto source = held.empty()
                    ? std::make_unique<FileRangeSource>(file, data_offset, entry.compressed_size)
                    : std::make_unique<FileRangeSource>(file, std::move(held));
  EntryReader reader(std::move(source), entry.uncompressed_size, entry.crc32);
  // The decoder keeps a reference to the source, which is on the heap, so moving the reader leaves
  // that reference valid.
  auto decoder = make_decoder(entry, *reader.source_);
  if (!decoder) return decoder.failure();
  reader.decoder_ = std::move(*decoder);
  return reader;
}

EntryReader::EntryReader(std::unique_ptr<FileRangeSource> source, std::uint64_t declared_size,
                         std::uint32_t declared_crc32)
    : source_(std::move(source)), declared_size_(declared_size), declared_crc32_(declared_crc32) {}

// Defaulted here because the header only forward-declares FileRangeSource, and destroying its
// unique_ptr needs the complete type.
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<std::size_t> EntryReader::read(std::span<std::uint8_t> buffer) {
  if (verified_) return std::size_t{0};
  auto count = decoder_->read(buffer);
  if (!count) return count.failure();
  // A count of 0 is taken as the end of the data, so callers must pass a buffer with room.
  if (*count == 0) {
    if (produced_ != declared_size_) {
      return Error{"the data has " + std::to_string(produced_) + " bytes, not the declared " +
                   std::to_string(declared_size_)};
    }
    if (crc32_ != declared_crc32_) {
      return Error{"CRC-32 mismatch: the data has " + hex32(crc32_) + ", the archive declares " +
                   hex32(declared_crc32_)};
    }
    verified_ = true;
    return std::size_t{0};
  }
  // produced_ never exceeds declared_size_, so the subtraction cannot wrap, whereas a sum could
  // overflow. With 100 declared and 90 produced, a count of 20 exceeds the 10 left and fails; the
  // excess bytes are already in the buffer and must not be used.
  if (*count > declared_size_ - produced_) {
    return Error{"the data is longer than the declared " + std::to_string(declared_size_) +
                 " bytes"};
  }
  crc32_ = crc32(crc32_, std::span(buffer.data(), *count));
  produced_ += *count;
  return *count;
}

}  // namespace selvor::zip
