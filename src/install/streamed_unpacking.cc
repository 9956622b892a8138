#include "install/streamed_unpacking.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <utility>

#include "install/remote_archive.h"
#include "install/space_check.h"
#include "install/staged_install.h"
#include "state/install_record.h"
#include "zip/archive_file.h"
#include "zip/archive_source.h"
#include "zip/extract_archive.h"
#include "zip/zip_archive.h"

namespace selvor {

namespace fs = std::filesystem;

// The archive as the unpacking reads it: its end records and directory from the server, until
// they are read; from then on the entries from the downloaded file, waiting for the download.
class StreamedUnpacking::FollowedArchive final : public zip::ArchiveSource {
 public:
  FollowedArchive(StreamedUnpacking& unpacking, const RemoteArchive& remote)
      : unpacking_(unpacking), remote_(remote) {}

  std::uint64_t size() const override { return remote_.size(); }

  Status read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
    if (!following_) return remote_.read_at(offset, buffer);
    return unpacking_.read_written(offset, buffer);
  }

  void will_read(std::uint64_t offset, std::uint64_t length) const override {
    if (!following_) remote_.will_read(offset, length);
  }

  // The directory is read: every read from now on is of the downloaded file.
  void follow_download() { following_ = true; }

 private:
  StreamedUnpacking& unpacking_;
  const RemoteArchive& remote_;
  std::atomic<bool> following_{false};
};

StreamedUnpacking::StreamedUnpacking(fs::path archive, zip::DirectoryLimits limits)
    : archive_(std::move(archive)),
      staging_(archive_.parent_path() / kStagingFolderName),
      limits_(limits) {}

StreamedUnpacking::~StreamedUnpacking() {
  if (!thread_.running()) return;
  end();
  end_staging(staging_);
}

Status StreamedUnpacking::length_known(const std::string& url, std::uint64_t length,
                                       const net::TransferOptions& options) {
  if (length < kMinimumLength) return {};
  {
    const std::lock_guard lock(mutex_);
    if (state_ != State::waiting_for_length) return {};
    state_ = State::reading_directory;
  }
  Status started = thread_.start(
      [this, url, length, options](std::stop_token stop) { run(url, length, options, stop); });
  if (!started) {
    const std::lock_guard lock(mutex_);
    state_ = State::abandoned;
  }
  return started;
}

void StreamedUnpacking::restart() {
  std::unique_lock lock(mutex_);
  if (written_ > 0) state_ = State::abandoned;
  written_ = 0;
  changed_.notify_all();
  changed_.wait(lock, [this] { return reading_ == 0; });
  file_.reset();
}

void StreamedUnpacking::written(std::uint64_t length) {
  {
    const std::lock_guard lock(mutex_);
    written_ = length;
    // The download writes in small chunks: readers wake only once one of them can go on.
    if (length < wanted_) return;
    wanted_ = kNothingWanted;
  }
  changed_.notify_all();
}

std::optional<std::vector<fs::path>> StreamedUnpacking::finish() {
  if (!thread_.running()) return std::nullopt;
  {
    const std::lock_guard lock(mutex_);
    // A server slow to answer for the directory must not hold the installation up: the archive
    // is here, and unpacking it now is as quick.
    if (state_ == State::unpacking) {
      state_ = State::download_complete;
    } else {
      state_ = State::abandoned;
    }
  }
  changed_.notify_all();
  thread_.stop();
  file_.reset();

  bool usable = state_ == State::download_complete && unpacked_ && remote_;
  if (usable) {
    auto downloaded = zip::ArchiveFile::open(archive_);
    usable = downloaded && remote_->matches(*downloaded);
  }
  if (!usable) {
    end_staging(staging_);
    return std::nullopt;
  }
  return std::move(unpacked_);
}

void StreamedUnpacking::end() {
  {
    const std::lock_guard lock(mutex_);
    state_ = State::abandoned;
  }
  changed_.notify_all();
  thread_.stop();
}

Status StreamedUnpacking::read_written(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  const std::uint64_t end = offset + buffer.size();
  std::unique_lock lock(mutex_);
  while (state_ == State::unpacking && written_ < end) {
    wanted_ = std::min(wanted_, end);
    changed_.wait(lock);
  }
  if (state_ == State::abandoned || written_ < end) return Error{"der Download endete vorher"};
  if (!file_) {
    auto opened = platform::File::open_for_reading(archive_);
    if (!opened) return opened.failure();
    file_.emplace(std::move(opened).value());
  }
  ++reading_;
  lock.unlock();
  Status read;
  for (std::size_t filled = 0; read && filled < buffer.size();) {
    auto count = file_->read_at(offset + filled, buffer.subspan(filled));
    if (!count) {
      read = count.failure();
    } else if (*count == 0) {
      read = Error{"die Datei endet vorher"};
    } else {
      filled += *count;
    }
  }
  lock.lock();
  --reading_;
  changed_.notify_all();
  return read;
}

void StreamedUnpacking::run(std::string url, std::uint64_t length, net::TransferOptions options,
                            std::stop_token stop) {
  // From the directory on, nothing is fetched from the server: only its requests need breaking off.
  const std::stop_callback cancel(stop, [this] { cancelled_ = true; });
  try {
    options.cancelled = &cancelled_;
    auto remote = std::make_unique<RemoteArchive>(std::move(url), length, std::move(options));
    FollowedArchive source(*this, *remote);
    auto zip = zip::ZipArchive::open(source, limits_);
    if (!zip) return;
    source.follow_download();
    std::uint64_t still_to_come = 0;
    {
      const std::lock_guard lock(mutex_);
      if (state_ != State::reading_directory) return;
      state_ = State::unpacking;
      still_to_come = length - std::min(written_, length);
    }
    // The unpacked files and the rest of the download share the disk from now on.
    if (!require_free_space(archive_.parent_path(), unpacked_size(*zip) + still_to_come)) return;
    const fs::path unpacked = staging_ / kStagedFilesFolder;
    std::error_code error;
    fs::create_directories(unpacked, error);
    if (error) return;
    std::vector<fs::path> written;
    if (!zip::extract_entries(*zip, unpacked, nullptr, &written)) return;
    remote_ = std::move(remote);
    unpacked_ = std::move(written);
  } catch (...) {
    // Whatever went wrong, the archive is unpacked after its download.
  }
}

}  // namespace selvor
