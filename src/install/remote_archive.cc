/*
 * Serves reads of an archive on a server from a growing list of parts, each a byte range held in
 * memory or in a file. read_at asks part_holding, which on a miss fetches exactly the wanted range
 * and keeps it as a new part. Parts are never removed or changed once listed, so read_at copies
 * from one after the lock is released.
 */
#include "install/remote_archive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "zip/archive_file.h"

namespace selvor {

// A fetched part: its place in the archive and its bytes, in memory or in a file.
struct RemoteArchive::Part {
  net::ByteRange range;
  std::vector<std::uint8_t> bytes;
  std::optional<zip::ArchiveFile> file;

  // One part must hold the whole range: with bytes 0 to 99 and 100 to 199 in two parts, a read of
  // 20 bytes at 90 fits neither and is fetched anew.
  bool holds(net::ByteRange wanted) const {
    return wanted.offset >= range.offset && wanted.end() <= range.end();
  }
};

RemoteArchive::RemoteArchive(std::string url, std::uint64_t length, net::TransferOptions options)
    : url_(std::move(url)), length_(length), options_(std::move(options)) {}

Result<std::shared_ptr<const RemoteArchive::Part>> RemoteArchive::part_holding(
    net::ByteRange range) const {
  // Held through the fetch too, so a second thread wanting the same range waits and then finds the
  // part instead of fetching it again.
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find_if(
      parts_, [range](const std::shared_ptr<const Part>& part) { return part->holds(range); });
  if (found != parts_.end()) return *found;
  // The second test catches an end that wraps past 64 bits and would look small enough for the
  // first.
  if (range.end() > length_ || range.end() < range.offset) {
    return Error{"Bereich außerhalb des Archivs"};
  }
  auto part = std::make_shared<Part>();
  part->range = range;
  // No room reserved for the length asked: it may come from an unsigned directory's claim, and
  // what the server actually sends is what takes memory.
  const Status fetched = net::fetch_range(
      url_, range, length_,
      [&part](std::string_view bytes) {
        part->bytes.insert(part->bytes.end(), bytes.begin(), bytes.end());
        return Status{};
      },
      options_);
  if (!fetched) return fetched.failure();
  fetched_ += range.length;
  parts_.push_back(part);
  return std::shared_ptr<const Part>(std::move(part));
}

Status RemoteArchive::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
  auto part = part_holding({offset, buffer.size()});
  if (!part) return part.failure();
  // A part may start before the read: offset 1050 in a part from 1000 on is its byte 50.
  const std::uint64_t inside = offset - (*part)->range.offset;
  if ((*part)->file) return (*part)->file->read_at(inside, buffer);
  std::memcpy(buffer.data(), (*part)->bytes.data() + inside, buffer.size());
  return {};
}

void RemoteArchive::will_read(std::uint64_t offset, std::uint64_t length) const {
  (void)part_holding({offset, length});
}

Status RemoteArchive::add_file(net::ByteRange range, const std::filesystem::path& file) {
  auto opened = zip::ArchiveFile::open(file);
  if (!opened) return opened.failure();
  if (opened->size() < range.length) return Error{"Teil des Archivs unvollständig"};
  auto part = std::make_shared<Part>();
  part->range = range;
  part->file.emplace(std::move(*opened));
  const std::lock_guard lock(mutex_);
  parts_.push_back(std::move(part));
  return {};
}

bool RemoteArchive::matches(const zip::ArchiveSource& file) const {
  if (file.size() != length_) return false;
  const std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> there;
  for (const std::shared_ptr<const Part>& part : parts_) {
    // Only memory parts are compared; with none held, equal length alone is a match.
    if (part->file) continue;
    there.resize(part->bytes.size());
    if (!file.read_at(part->range.offset, there) || there != part->bytes) return false;
  }
  return true;
}

std::uint64_t RemoteArchive::fetched_into_memory() const {
  const std::lock_guard lock(mutex_);
  return fetched_;
}

}  // namespace selvor
