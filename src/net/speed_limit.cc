#include "net/speed_limit.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace selvor::net {
namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices of this length, each followed by a look at the limit and the cancel
// flag: the client cannot ask either while its write callback waits.
constexpr auto kSlice = std::chrono::milliseconds(100);
// How much of the budget left unused by a slow stretch can be made up afterwards.
constexpr auto kCatchUp = std::chrono::milliseconds(250);

// The budget all limited downloads share: the time at which the line is free again, had every byte
// so far come at the limit.
struct Budget {
  std::mutex mutex;
  std::uint64_t limit = 0;  // the limit the time below was reckoned with
  Clock::time_point free_at{};
};

Budget& shared_budget() {
  static Budget budget;
  return budget;
}

// When the download may go on after `bytes` more at `limit`.
Clock::time_point reserve(std::size_t bytes, std::uint64_t limit) {
  Budget& budget = shared_budget();
  const std::lock_guard lock(budget.mutex);
  const Clock::time_point now = Clock::now();
  // A new limit is reckoned from now on; what the old one still owed is forgiven.
  if (budget.limit != limit) {
    budget.limit = limit;
    budget.free_at = now;
  }
  budget.free_at = std::max(budget.free_at, now - kCatchUp) +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                       static_cast<double>(bytes) / static_cast<double>(limit)));
  return budget.free_at;
}

// A download that stops waiting early (cancelled, or the limit changed) gives back the time it
// had reserved, unless another one reserved after it.
void give_back(Clock::time_point until) {
  Budget& budget = shared_budget();
  const std::lock_guard lock(budget.mutex);
  if (budget.free_at == until) budget.free_at = std::min(until, Clock::now());
}

}  // namespace

void hold_to_speed_limit(std::size_t bytes, const TransferOptions& options) {
  if (options.max_bytes_per_second == nullptr) return;
  const std::uint64_t limit = options.max_bytes_per_second->load();
  if (limit == 0) return;
  const Clock::time_point until = reserve(bytes, limit);
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    if ((options.cancelled != nullptr && options.cancelled->load()) ||
        options.max_bytes_per_second->load() != limit) {
      give_back(until);
      return;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kSlice));
  }
}

}  // namespace selvor::net
