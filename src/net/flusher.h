#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

#include "core/background.h"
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
  ~Flusher() = default;

  // Starts the rounds; fails with kNoThreadText when no thread is to be had.
  Status start();

  // Bytes handed to the file so far; the next flush vouches for them.
  void written(std::uint64_t count) { written_.store(count, std::memory_order_release); }

 private:
  void run(std::stop_token stop);
  bool ends_before_next_round(std::uint64_t count) const;

  std::function<Status()> sync_;
  std::function<void(std::uint64_t)> record_;
  const std::uint64_t first_;
  const std::uint64_t total_;
  const Clock::duration interval_;
  const Clock::time_point start_ = Clock::now();
  std::atomic<std::uint64_t> written_;
  std::mutex mutex_;                     // held by the rounds' wait alone
  std::condition_variable_any stopped_;  // wakes the rounds' wait when the flusher stops
  BackgroundThread thread_;              // last: it stops before anything it uses goes
};

}  // namespace selvor::net
