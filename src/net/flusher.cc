/*
 * Each timed round loads the latest byte count, syncs the file and records that count, skipping
 * rounds with nothing new or with the transfer about to end.
 */
#include "net/flusher.h"

#include <utility>

namespace selvor::net {

Flusher::Flusher(std::function<Status()> sync, std::function<void(std::uint64_t)> record,
                 std::uint64_t first, std::uint64_t total, Clock::duration interval)
    : sync_(std::move(sync)),
      record_(std::move(record)),
      first_(first),
      total_(total),
      interval_(interval),
      written_(first) {}

Status Flusher::start() {
  return thread_.start([this](std::stop_token stop) { run(stop); });
}

bool Flusher::ends_before_next_round(std::uint64_t count) const {
  // Keeps total_ - count from wrapping; without new bytes there is no pace to judge by.
  if (total_ == 0 || count >= total_ || count <= first_) return false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = static_cast<double>(count - first_) / elapsed;
  const double interval = std::chrono::duration<double>(interval_).count();
  // At 95 of 100 MB after 10 s from byte 0, the pace is 9.5 MB/s: 5 MB remain, under one 1 s
  // interval, so the round is skipped.
  return static_cast<double>(total_ - count) < rate * interval;
}

void Flusher::run(std::stop_token stop) {
  std::uint64_t flushed = first_;
  std::unique_lock lock(mutex_);
  while (true) {
    // Only a stop ends a round's wait early.
    (void)stopped_.wait_for(lock, stop, interval_, [] { return false; });
    if (stop.stop_requested()) return;
    // Read before the sync, so bytes arriving during it are not vouched for.
    const std::uint64_t count = written_.load(std::memory_order_acquire);
    if (count == flushed || ends_before_next_round(count)) continue;
    lock.unlock();
    // On failure `flushed` stays put, so the next round retries even an unchanged count.
    if (sync_()) {
      record_(count);
      flushed = count;
    }
    lock.lock();
  }
}

}  // namespace selvor::net
