#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/background.h"
#include "core/result.h"
#include "net/transfer_options.h"
#include "net/write_observer.h"
#include "platform/file.h"
#include "zip/zip_archive.h"

namespace selvor {

class RemoteArchive;

// Unpacks a large game archive into the staging folder while it is downloaded, so that an
// installation takes about as long as the longer of the two instead of both one after the other.
// The archive's directory is read from the server with Range requests first; each entry is then
// unpacked from the file the download writes, as soon as the download has written it, so the
// bytes unpacked are the bytes the signature's hash sees.
//
// This is only a head start: whatever gets in its way (a small archive, a server without ranges,
// too little space, the download started anew from byte 0 or failing, an entry that fails to
// unpack) ends it quietly, and the installation unpacks the downloaded archive afterwards as it
// would have anyway. What it unpacked is used only when the downloaded file is as long as the
// archive read ahead and holds the same end records and directory, and only after the signature
// check (install_archive). Its thread is the one thing it cannot do without: when none is to be
// had, length_known() fails, and with it the download, as for any other work beside it.
class StreamedUnpacking final : public net::WriteObserver {
 public:
  // Below this length the requests for the directory cost more than the overlap saves.
  static constexpr std::uint64_t kMinimumLength = std::uint64_t{32} << 20;

  // For the download into `archive`, which lies in the install folder. The directory read from the
  // server, unsigned until the download's verdict, must lie within `limits` (the signed list's,
  // when there is one): one that claims more is not unpacked ahead.
  explicit StreamedUnpacking(std::filesystem::path archive, zip::DirectoryLimits limits = {});
  StreamedUnpacking(const StreamedUnpacking&) = delete;
  StreamedUnpacking& operator=(const StreamedUnpacking&) = delete;
  // Ends an unpacking still under way and clears what it unpacked.
  ~StreamedUnpacking() override;

  // The download knows the archive at `url` is `length` bytes long: starts unpacking on a thread
  // of its own, once per download and only for a large archive. Fails with kNoThreadText when no
  // thread is to be had.
  Status length_known(const std::string& url, std::uint64_t length,
                      const net::TransferOptions& options);

  // Once bytes were written, a file started anew cannot be trusted to match what was unpacked: the
  // unpacking ends.
  void restart() override;
  void written(std::uint64_t length) override;

  // Once the download is complete: waits for the unpacking and answers what it wrote below the
  // staging folder's new files, in archive order as zip::extract_archive records it, when it
  // unpacked the whole archive the download wrote; nullopt (the staging folder cleared) when
  // the archive must be unpacked after all.
  std::optional<std::vector<std::filesystem::path>> finish();

 private:
  class FollowedArchive;

  void run(std::string url, std::uint64_t length, net::TransferOptions options,
           std::stop_token stop);
  // Ends the unpacking and waits for its thread.
  void end();
  // Fills `buffer` from the downloaded file once the download has written that far.
  Status read_written(std::uint64_t offset, std::span<std::uint8_t> buffer);

  const std::filesystem::path archive_;
  const std::filesystem::path staging_;
  const zip::DirectoryLimits limits_;

  enum class State {
    waiting_for_length,  // nothing started yet
    reading_directory,   // the directory comes from the server
    unpacking,           // entries come from the downloaded file as it is written
    download_complete,   // the download has ended: nothing more is coming
    abandoned,           // the unpacking ends, its result is not used
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::waiting_for_length;
  std::uint64_t written_ = 0;
  static constexpr std::uint64_t kNothingWanted = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t wanted_ = kNothingWanted;  // the least length a waiting reader needs
  std::optional<platform::File> file_;     // the downloaded file, opened at the first read
  int reading_ = 0;                        // reads of file_ under way
  // Breaks the directory's requests off once the thread is asked to stop.
  std::atomic<bool> cancelled_{false};

  // Set by the thread before it ends.
  std::unique_ptr<RemoteArchive> remote_;
  std::optional<std::vector<std::filesystem::path>> unpacked_;

  BackgroundThread thread_;  // last: it stops before anything it uses goes
};

}  // namespace selvor
