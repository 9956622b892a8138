#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/ranged_fetch.h"
#include "net/transfer_options.h"
#include "zip/archive_source.h"

namespace selvor {

// The game archive on the update server, read as far as parts of it have been fetched: so the ZIP
// reader reads its directory and single entries without the whole archive. Small parts (the end
// records, the directory) are fetched into memory on demand; entries are fetched into files by the
// caller and added with add_file. Safe to read from several threads.
class RemoteArchive final : public zip::ArchiveSource {
 public:
  // The archive at `url`, which must be `length` bytes long.
  RemoteArchive(std::string url, std::uint64_t length, net::TransferOptions options);

  std::uint64_t size() const override { return length_; }
  // From the parts held; bytes not held are fetched into memory first, with the fetch's error
  // texts (net::fetch_range) on failure.
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
  void will_read(std::uint64_t offset, std::uint64_t length) const override;

  // Makes `range` of the archive, which `file` holds from its first byte on, readable.
  Status add_file(net::ByteRange range, const std::filesystem::path& file);

  // Whether `file` is as long as this archive and holds the same bytes as every part fetched into
  // memory, at the same places: then a ZIP reader finds the same directory in either.
  bool matches(const zip::ArchiveSource& file) const;

  // Bytes fetched into memory so far.
  std::uint64_t fetched_into_memory() const;

 private:
  struct Part;

  // The part that holds all of `range`, fetching it into memory when none does.
  Result<std::shared_ptr<const Part>> part_holding(net::ByteRange range) const;

  std::string url_;
  std::uint64_t length_;
  net::TransferOptions options_;
  mutable std::mutex mutex_;  // guards parts_ and fetched_
  mutable std::vector<std::shared_ptr<const Part>> parts_;
  mutable std::uint64_t fetched_ = 0;
};

}  // namespace selvor
