#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "zip/archive_source.h"
#include "zip/entry_reader.h"

namespace selvor::zip {

// One entry as the archive's central directory describes it; sizes and offsets already taken from
// Zip64 fields where the directory holds them.
struct ZipEntry {
  std::string name;  // as stored, as UTF-8
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;  // general-purpose bits
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;

  // Folder entries end in a separator; they carry no data.
  bool is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  // The Unix file mode when the entry was made on a Unix system.
  std::optional<std::uint32_t> unix_mode() const;
};

// How many bytes from an entry's local header ZipArchive::open_entry reads in one go (at most: the
// archive may end first). A source that holds single entries must hold at least these, besides
// the header and data themselves.
std::uint64_t entry_read_ahead(const ZipEntry& entry);

// How large a central directory may be before it is read. The directory's bytes are unsigned
// until the signature's verdict, and its end record could claim tens of millions of entries: each
// costs memory and, once unpacked, a file. The defaults lie far above any real game (a few
// thousand files, their directory a few hundred kilobytes); a caller that knows the archive's
// entries from a signed list passes that bound instead.
struct DirectoryLimits {
  std::uint64_t entries = 1'000'000;
  std::uint64_t bytes = std::uint64_t{256} << 20;
};

// A ZIP archive's directory, read once; entries in directory order.
class ZipArchive {
 public:
  // Reads the end record (Zip64 too) and the whole central directory of `file`, which must
  // outlive the archive; the directory's place is announced to `file` (will_read) before it is
  // read. Fails with a description when it is not a readable ZIP archive, or when its end record
  // claims more entries or directory bytes than `limits` allow (then before the directory is
  // announced or read). Memory for the entries grows with what is read, never with the claim.
  static Result<ZipArchive> open(const ArchiveSource& file, const DirectoryLimits& limits = {});

  std::size_t size() const { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_[index]; }
  // Where the central directory begins: the entries' headers and data lie before it.
  std::uint64_t directory_offset() const { return directory_offset_; }

  // Prepares the reading of entry `index`'s data: checks its local header and that its data lies
  // in the file, refuses encryption and unknown methods.
  Result<EntryReader> open_entry(std::size_t index) const;

 private:
  ZipArchive(const ArchiveSource& file, std::vector<ZipEntry> entries,
             std::uint64_t directory_offset)
      : file_(&file), entries_(std::move(entries)), directory_offset_(directory_offset) {}

  const ArchiveSource* file_;
  std::vector<ZipEntry> entries_;
  std::uint64_t directory_offset_;
};

}  // namespace selvor::zip
