#include "net/content_pipe.h"

#include <system_error>
#include <utility>

namespace selvor::net {
namespace {

// Buffers are kept for reuse, as many as the queue can hold: a fresh one costs the system's time
// for mapping and touching its pages, once per batch.
constexpr std::size_t kSpareBuffers = ContentPipe::kMaxQueuedBytes / ContentPipe::kBatchBytes + 1;

}  // namespace

ContentPipe::ContentPipe(ContentListener& listener) : listener_(listener) {
  try {
    thread_.emplace([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the listener runs inline.
  }
}

ContentPipe::~ContentPipe() {
  if (!thread_) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_->join();
}

void ContentPipe::restart() {
  if (!thread_) return listener_.restart();
  {
    const std::lock_guard lock(mutex_);
    rethrow_pending();
    if (failed_) return;
    queue_.push_back(Item{.restart = true, .bytes = {}});
  }
  changed_.notify_all();
}

void ContentPipe::consume(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (!thread_) return listener_.consume(bytes);
  std::unique_lock lock(mutex_);
  // Below one batch nothing may be ready for the listener, so the chunk goes in whatever its size.
  changed_.wait(lock, [&] {
    return failed_ || queued_bytes_ < kBatchBytes ||
           queued_bytes_ + bytes.size() <= kMaxQueuedBytes;
  });
  rethrow_pending();
  if (failed_) return;
  if (queue_.empty() || queue_.back().restart || queue_.back().bytes.size() >= kBatchBytes) {
    Item item;
    if (!spare_.empty()) {
      item.bytes = std::move(spare_.back());
      spare_.pop_back();
      item.bytes.clear();
    } else {
      item.bytes.reserve(2 * kBatchBytes);
    }
    queue_.push_back(std::move(item));
  }
  std::vector<std::uint8_t>& batch = queue_.back().bytes;
  batch.insert(batch.end(), bytes.begin(), bytes.end());
  queued_bytes_ += bytes.size();
  const bool ready = batch.size() >= kBatchBytes;
  lock.unlock();
  if (ready) changed_.notify_all();
}

void ContentPipe::drain() {
  if (!thread_) return;
  std::unique_lock lock(mutex_);
  ++draining_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return failed_ || (queue_.empty() && !busy_); });
  --draining_;
  rethrow_pending();
}

void ContentPipe::rethrow_pending() {
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

// Whether the first item is for the listener now: anything but a partial batch that may still
// grow, unless someone waits for everything.
bool ContentPipe::has_work() const {
  if (queue_.empty()) return false;
  const Item& first = queue_.front();
  return queue_.size() > 1 || first.restart || first.bytes.size() >= kBatchBytes || draining_ > 0 ||
         stopping_;
}

void ContentPipe::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || has_work(); });
    if (queue_.empty()) return;  // stopping, and everything was taken
    Item item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      if (item.restart) {
        listener_.restart();
      } else {
        listener_.consume(item.bytes);
      }
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    queued_bytes_ -= item.bytes.size();
    if (thrown) {
      thrown_ = thrown;
      failed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    } else if (!item.bytes.empty() && spare_.size() < kSpareBuffers) {
      spare_.push_back(std::move(item.bytes));
    }
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
}

}  // namespace selvor::net
