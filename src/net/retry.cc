/*
 * Decides whether a transfer is tried again and waits out the growing pauses; allows_another()
 * only judges, while wait_before_next() does the counting.
 */
#include "net/retry.h"

#include <algorithm>
#include <thread>

namespace selvor::net {
namespace {

// How often a pause looks whether the work is still wanted.
constexpr std::chrono::milliseconds kCancelCheck{100};

}  // namespace

RetryPolicy::RetryPolicy(int retries, const TransferOptions& options)
    : retries_(retries), options_(options) {}

bool RetryPolicy::allows_another(const Error& failure, std::uint64_t new_bytes) const {
  return failure.kind == ErrorKind::kBrokeOff && new_bytes > 0 && done_ < retries_ &&
         !work_is_cancelled(options_);
}

void RetryPolicy::wait_before_next() {
  // Taken before done_ grows, so the first pause has factor 1.
  const auto end = std::chrono::steady_clock::now() + options_.retry_pause * next_pause_factor();
  ++done_;
  while (!work_is_cancelled(options_)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    // The last slice is cut to fit: a pause of 250 ms sleeps about 100, 100 and 50.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, kCancelCheck));
  }
}

}  // namespace selvor::net
