#include "zip/zip_archive.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zip/byte_order.h"
#include "zip/entry_name.h"
#include "zip/extra_field.h"

namespace selvor::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxCommentSize = 65535;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
// Bit 0: encrypted; bit 6: strong encryption. No password is ever given.
constexpr std::uint16_t kEncryptionFlags = (1u << 0) | (1u << 6);
constexpr std::uint8_t kUnixHost = 3;

// Where the central directory lies, from the end record (or its Zip64 form).
struct DirectoryLocation {
  std::uint64_t entry_count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

Result<DirectoryLocation> read_zip64_end(const ArchiveSource& file, std::uint64_t locator_offset) {
  std::array<std::uint8_t, kZip64LocatorSize> locator{};
  if (auto read = file.read_at(locator_offset, locator); !read) return read.failure();
  const std::uint64_t end_offset = le64(locator, 8);
  if (le32(locator, 4) != 0 || le32(locator, 16) > 1) {
    return Error{"archives split over several disks are not supported"};
  }
  if (locator_offset < kZip64EndSize || end_offset > locator_offset - kZip64EndSize) {
    return Error{"the Zip64 end of central directory record lies outside the file"};
  }
  std::array<std::uint8_t, kZip64EndSize> end{};
  if (auto read = file.read_at(end_offset, end); !read) return read.failure();
  if (le32(end, 0) != kZip64EndSignature)
    return Error{"the Zip64 end of central directory record is missing"};
  if (le32(end, 16) != 0 || le32(end, 20) != 0)
    return Error{"archives split over several disks are not supported"};
  DirectoryLocation location{le64(end, 32), le64(end, 48), le64(end, 40)};
  if (location.offset > end_offset || location.size > end_offset - location.offset) {
    return Error{"the central directory lies outside the file"};
  }
  return location;
}

// Searching backwards, the end record is the first signature whose comment reaches exactly to
// the end of the file; so a signature that happens to sit inside a comment is not taken for it.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> tail) {
  for (std::size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
    if (le32(tail, pos) == kEndSignature && pos + kEndSize + le16(tail, pos + 20) == tail.size()) {
      return pos;
    }
  }
  return std::nullopt;
}

Result<DirectoryLocation> find_directory(const ArchiveSource& file) {
  const std::uint64_t file_size = file.size();
  if (file_size < kEndSize) return Error{"not a ZIP archive (no end of central directory record)"};
  // Most archives have no comment, or a short one: their end lies in the last few kilobytes, which
  // is all a remote archive then has to fetch. Only when it is not there is the longest possible
  // comment read.
  constexpr std::uint64_t kShortTail = 4096;
  std::vector<std::uint8_t> tail;
  std::optional<std::size_t> found;
  for (const std::uint64_t longest : {kShortTail, std::uint64_t{kEndSize + kMaxCommentSize}}) {
    const auto tail_size = static_cast<std::size_t>(std::min(file_size, longest));
    if (tail_size <= tail.size()) break;  // the whole file has been searched already
    tail.resize(tail_size);
    if (auto read = file.read_at(file_size - tail_size, tail); !read) return read.failure();
    found = find_end_record(tail);
    if (found) break;
  }
  if (!found) return Error{"not a ZIP archive (no end of central directory record)"};
  const std::size_t tail_size = tail.size();
  const std::span<const std::uint8_t> end =
      std::span<const std::uint8_t>(tail).subspan(*found, kEndSize);
  const std::uint64_t end_offset = file_size - tail_size + *found;

  // A Zip64 locator right before the end record means the Zip64 record holds the real values.
  if (end_offset >= kZip64LocatorSize) {
    std::array<std::uint8_t, 4> signature{};
    if (auto read = file.read_at(end_offset - kZip64LocatorSize, signature); !read)
      return read.failure();
    if (le32(signature, 0) == kZip64LocatorSignature)
      return read_zip64_end(file, end_offset - kZip64LocatorSize);
  }
  if (le16(end, 4) != 0 || le16(end, 6) != 0)
    return Error{"archives split over several disks are not supported"};
  DirectoryLocation location{le16(end, 10), le32(end, 16), le32(end, 12)};
  if (location.offset > end_offset || location.size > end_offset - location.offset) {
    return Error{"the central directory lies outside the file"};
  }
  return location;
}

// Reads the central directory front to back through a buffer of fixed size.
class DirectoryReader {
 public:
  DirectoryReader(const ArchiveSource& file, const DirectoryLocation& location)
      : file_(file),
        offset_(location.offset),
        end_(location.offset + location.size),
        buffer_(kBufferSize) {}

  // The next `count` bytes, valid until the next call.
  Result<std::span<const std::uint8_t>> take(std::size_t count) {
    if (filled_ - begin_ < count) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, filled_ - begin_);
      filled_ -= begin_;
      begin_ = 0;
      if (buffer_.size() < count) buffer_.resize(count);
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer_.size() - filled_, end_ - offset_));
      if (filled_ + want < count) return Error{"the central directory ends early"};
      if (auto read = file_.read_at(offset_, std::span(buffer_).subspan(filled_, want)); !read) {
        return read.failure();
      }
      offset_ += want;
      filled_ += want;
    }
    const std::span<const std::uint8_t> bytes(buffer_.data() + begin_, count);
    begin_ += count;
    return bytes;
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} << 10;

  const ArchiveSource& file_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t filled_ = 0;
};

// Replaces the 32-bit values that say "see the Zip64 field" by the field's 64-bit ones, which come
// in this order and only for the values that need them.
Status apply_zip64_field(ZipEntry& entry, std::span<const std::uint8_t> extra) {
  const bool needs_field = entry.uncompressed_size == kZip64Marker ||
                           entry.compressed_size == kZip64Marker ||
                           entry.local_header_offset == kZip64Marker;
  if (!needs_field) return {};
  const auto field = find_extra_field(extra, kZip64Field);
  if (!field) return {};  // then the values are what they say
  std::size_t pos = 0;
  for (std::uint64_t* value :
       {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
    if (*value != kZip64Marker) continue;
    if (field->size() - pos < 8) return Error{"its Zip64 extra field is too short"};
    *value = le64(*field, pos);
    pos += 8;
  }
  return {};
}

Result<ZipEntry> read_entry(DirectoryReader& reader) {
  auto header = reader.take(kCentralHeaderSize);
  if (!header) return header.failure();
  if (le32(*header, 0) != kCentralSignature) return Error{"its signature is wrong"};
  ZipEntry entry;
  entry.version_made_by = le16(*header, 4);
  entry.flags = le16(*header, 8);
  entry.method = le16(*header, 10);
  entry.crc32 = le32(*header, 16);
  entry.compressed_size = le32(*header, 20);
  entry.uncompressed_size = le32(*header, 24);
  const std::size_t name_size = le16(*header, 28);
  const std::size_t extra_size = le16(*header, 30);
  const std::size_t comment_size = le16(*header, 32);
  entry.external_attributes = le32(*header, 38);
  entry.local_header_offset = le32(*header, 42);

  auto name = reader.take(name_size);
  if (!name) return name.failure();
  const std::vector<std::uint8_t> stored_name(name->begin(), name->end());
  auto extra = reader.take(extra_size);
  if (!extra) return extra.failure();
  if (auto applied = apply_zip64_field(entry, *extra); !applied) return applied.failure();
  entry.name = decode_entry_name(stored_name, entry.flags, *extra);
  if (auto comment = reader.take(comment_size); !comment) return comment.failure();
  return entry;
}

}  // namespace

std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  if ((version_made_by >> 8) != kUnixHost) return std::nullopt;
  return external_attributes >> 16;
}

Result<ZipArchive> ZipArchive::open(const ArchiveSource& file, const DirectoryLimits& limits) {
  auto location = find_directory(file);
  if (!location) return location.failure();
  if (location->entry_count > limits.entries) {
    return Error{"the central directory claims " + std::to_string(location->entry_count) +
                 " entries, more than " + std::to_string(limits.entries)};
  }
  if (location->size > limits.bytes) {
    return Error{"the central directory claims " + std::to_string(location->size) +
                 " bytes, more than " + std::to_string(limits.bytes)};
  }
  // Every entry takes at least a fixed header: a count larger than the directory can hold is a lie.
  if (location->entry_count > location->size / kCentralHeaderSize) {
    return Error{"the central directory is too small for " + std::to_string(location->entry_count) +
                 " entries"};
  }
  file.will_read(location->offset, location->size);
  DirectoryReader reader(file, *location);
  std::vector<ZipEntry> entries;
  for (std::uint64_t index = 0; index < location->entry_count; ++index) {
    auto entry = read_entry(reader);
    if (!entry)
      return Error{"invalid central directory entry " + std::to_string(index) + ": " +
                   entry.error()};
    entries.push_back(std::move(*entry));
  }
  return ZipArchive(file, std::move(entries), location->offset);
}

std::uint64_t entry_read_ahead(const ZipEntry& entry) {
  // A small entry's data is read together with its local header: one read per file, not two.
  // The room left for the header's name and extra field is a guess; when they take more, the data
  // is read on its own.
  constexpr std::uint64_t kReadTogether = std::uint64_t{64} << 10;
  constexpr std::uint64_t kNameAndExtraRoom = 1024;
  if (entry.compressed_size > kReadTogether - kLocalHeaderSize - kNameAndExtraRoom) {
    return kLocalHeaderSize;
  }
  return kLocalHeaderSize + kNameAndExtraRoom + entry.compressed_size;
}

Result<EntryReader> ZipArchive::open_entry(std::size_t index) const {
  const ZipEntry& entry = entries_[index];
  if ((entry.flags & kEncryptionFlags) != 0) return Error{"the entry is encrypted"};
  const std::uint64_t file_size = file_->size();
  if (entry.local_header_offset > file_size ||
      file_size - entry.local_header_offset < kLocalHeaderSize) {
    return Error{"the entry's local header lies outside the file"};
  }
  const std::uint64_t length =
      std::min(entry_read_ahead(entry), file_size - entry.local_header_offset);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (auto read = file_->read_at(entry.local_header_offset, bytes); !read) return read.failure();
  const std::span<const std::uint8_t> header(bytes);
  if (le32(header, 0) != kLocalSignature) return Error{"the entry's local header is missing"};
  // The local header has name and extra lengths of its own; its sizes may be zero (a data
  // descriptor follows the data) and are not used: the directory's are.
  const std::uint64_t data_start = kLocalHeaderSize + le16(header, 26) + le16(header, 28);
  const std::uint64_t data_offset = entry.local_header_offset + data_start;
  if (data_offset > file_size || entry.compressed_size > file_size - data_offset) {
    return Error{"the entry's data lies outside the file"};
  }
  if (entry.compressed_size == 0 || data_start + entry.compressed_size > bytes.size()) {
    return EntryReader::open(*file_, entry, data_offset);
  }
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(data_start));
  bytes.resize(static_cast<std::size_t>(entry.compressed_size));
  return EntryReader::open(*file_, entry, data_offset, std::move(bytes));
}

}  // namespace selvor::zip
