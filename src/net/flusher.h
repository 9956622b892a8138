#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/result.h"

namespace selvor::net {

// Flushes a file being written to the disk about once per interval on a thread of its own, so that
// the download never waits for the disk, and then records how many bytes are known to be there:
// the record only ever names bytes written before a flush that succeeded. A failed flush is left
// for the next round; the download goes on either way.
//
// A round is skipped when the transfer, at its pace so far, ends before the next one: a complete
// file needs no flush (its signature check reads every byte when a later run takes it up), and a
// flush then would only make the end of the download wait for the disk.
class Flusher {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kDefaultInterval = std::chrono::seconds(1);

  // `sync` waits until the file's written bytes are on the disk; `record` is told how many they
  // are. `first` bytes were there when the transfer started, of `total` (0 when unknown).
  Flusher(std::function<Status()> sync, std::function<void(std::uint64_t flushed)> record,
          std::uint64_t first, std::uint64_t total, Clock::duration interval = kDefaultInterval);
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;
  // Stops; a flush under way is waited for.
  ~Flusher();

  // Bytes handed to the file so far; the next flush vouches for them.
  void written(std::uint64_t count) { written_.store(count, std::memory_order_release); }

 private:
  void run();
  bool ends_before_next_round(std::uint64_t count) const;

  std::function<Status()> sync_;
  std::function<void(std::uint64_t)> record_;
  const std::uint64_t first_;
  const std::uint64_t total_;
  const Clock::duration interval_;
  const Clock::time_point start_ = Clock::now();
  std::atomic<std::uint64_t> written_;
  std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::optional<std::thread> thread_;  // last: it starts once everything it uses exists
};

}  // namespace selvor::net
