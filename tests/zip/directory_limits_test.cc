// The central directory is read before anything vouches for it: its end record's claims are
// bounded before the reader sets out to read what they claim.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "tests/zip/claimed_directory.h"
#include "tests/zip/test_sources.h"
#include "zip/archive_file.h"
#include "zip/zip_archive.h"

namespace selvor::zip {
namespace {

using test::end_records_claiming;
using test::kFixtures;

// An archive of `length` bytes that holds `tail` at its end and zeros before, as a server can
// answer for any length; it keeps the furthest any read or announcement reached back.
class ClaimingSource final : public ArchiveSource {
 public:
  ClaimingSource(std::uint64_t length, std::string tail)
      : length_(length), tail_(std::move(tail)) {}

  std::uint64_t size() const override { return length_; }

  Status read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    if (offset > length_ || buffer.size() > length_ - offset) return Error{"beyond the end"};
    reached(offset);
    const std::uint64_t tail_start = length_ - tail_.size();
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::uint64_t at = offset + i;
      buffer[i] = at < tail_start ? 0 : static_cast<std::uint8_t>(tail_[at - tail_start]);
    }
    return {};
  }

  void will_read(std::uint64_t offset, std::uint64_t /*length*/) const override { reached(offset); }

  // How many bytes before the end the reader has asked for.
  std::uint64_t reach() const {
    const std::lock_guard lock(mutex_);
    return length_ - lowest_;
  }

 private:
  void reached(std::uint64_t offset) const {
    const std::lock_guard lock(mutex_);
    lowest_ = std::min(lowest_, offset);
  }

  std::uint64_t length_;
  std::string tail_;
  mutable std::mutex mutex_;
  mutable std::uint64_t lowest_ = UINT64_MAX;
};

TEST(DirectoryLimits, ADirectoryClaimingFiftyMillionEntriesIsRefusedBeforeItIsRead) {
  constexpr std::uint64_t kLength = 3'000'000'000;  // room for 50 million headers
  const ClaimingSource source(kLength, end_records_claiming(kLength, 50'000'000));

  const auto archive = ZipArchive::open(source);

  ASSERT_FALSE(archive.ok());
  EXPECT_EQ(archive.error(), "the central directory claims 50000000 entries, more than 1000000");
  // The end records were read, and nothing of the claimed directory.
  EXPECT_LE(source.reach(), std::uint64_t{64} << 10);
}

TEST(DirectoryLimits, AnArchiveIsReadUpToItsLimitsAndRefusedBeyond) {
  auto file = ArchiveFile::open(kFixtures / "method-stored.zip");
  ASSERT_TRUE(file.ok()) << file.error();
  const auto whole = ZipArchive::open(*file);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const std::uint64_t entries = whole->size();
  const std::uint64_t bytes = file->size() - whole->directory_offset() - 22;  // no comment

  struct Case {
    const char* what;
    DirectoryLimits limits;
    const char* refusal;  // null: read
  };
  const Case cases[] = {
      {"exactly its entries and bytes", {entries, bytes}, nullptr},
      {"one entry fewer", {entries - 1, bytes}, "entries, more than"},
      {"one byte fewer", {entries, bytes - 1}, "bytes, more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto archive = ZipArchive::open(*file, c.limits);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(archive.ok()) << archive.error();
      EXPECT_EQ(archive->size(), entries);
    } else {
      ASSERT_FALSE(archive.ok());
      EXPECT_NE(archive.error().find(c.refusal), std::string::npos) << archive.error();
    }
  }
}

}  // namespace
}  // namespace selvor::zip
