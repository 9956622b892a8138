#include "net/flusher.h"

#include <system_error>
#include <utility>

namespace selvor::net {

Flusher::Flusher(std::function<Status()> sync, std::function<void(std::uint64_t)> record,
                 std::uint64_t first, std::uint64_t total, Clock::duration interval)
    : sync_(std::move(sync)),
      record_(std::move(record)),
      first_(first),
      total_(total),
      interval_(interval),
      written_(first) {
  try {
    thread_.emplace([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the record then vouches for what it named when the transfer started,
    // and for everything once the transfer breaks off and flushes.
  }
}

Flusher::~Flusher() {
  if (!thread_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  thread_->join();
}

bool Flusher::ends_before_next_round(std::uint64_t count) const {
  if (total_ == 0 || count >= total_ || count <= first_) return false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double rate = static_cast<double>(count - first_) / elapsed;
  const double interval = std::chrono::duration<double>(interval_).count();
  return static_cast<double>(total_ - count) < rate * interval;
}

void Flusher::run() {
  std::uint64_t flushed = first_;
  std::unique_lock lock(mutex_);
  while (!stopping_changed_.wait_for(lock, interval_, [this] { return stopping_; })) {
    const std::uint64_t count = written_.load(std::memory_order_acquire);
    if (count == flushed || ends_before_next_round(count)) continue;
    lock.unlock();
    if (sync_()) {
      record_(count);
      flushed = count;
    }
    lock.lock();
  }
}

}  // namespace selvor::net
